// The links file fetched at every start: a value is used only when it is a web address.

#include "memoryfile.h"

#include "update/makersite.h"

#include <cstdlib>

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input;
    input.Load(data, size);
    for (const char* key : {"help", "shop", "drivers", "buy", "changelog", ""}) {
        const QString link = LinkFromLinksFile(input.Path(), QString::fromLatin1(key));
        // Never a file:, javascript: or any other kind of address.
        if (!link.isEmpty() && !IsWebAddress(link))
            std::abort();
    }
    return 0;
}
