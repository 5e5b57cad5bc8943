#include "audio/platform/sharedlibrary.h"

#include <dlfcn.h>

namespace fardello {

TSharedLibrary::TSharedLibrary(const char* fileName) : m_fileName(QString::fromUtf8(fileName))
{
    // Searched the way the dynamic linker searches; a missing library is no error here.
    m_handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

TSharedLibrary::~TSharedLibrary()
{
    if (m_handle)
        ::dlclose(m_handle);
}

void* TSharedLibrary::Symbol(const char* name) const
{
    return m_handle ? ::dlsym(m_handle, name) : nullptr;
}

} // namespace fardello
