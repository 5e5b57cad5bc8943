// Texts read from the system: a desktop entry (is the program installed, under which name) and
// /etc/os-release with the kernel's release (the system line of the log).

#include "util/installstate.h"
#include "util/sysinfo.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    DesktopEntryName(text);
    // The same bytes as both files, and split between them at the first NUL.
    OsVersionText(text, text);
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        OsVersionText(text.left(nul), text.mid(nul + 1));
    return 0;
}
