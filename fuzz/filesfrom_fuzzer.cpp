// The packer's --files-from list, with line breaks and with NUL bytes ending the paths.

#include "memoryfile.h"

#include "cli/packextras.h"

#include <cstdlib>

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input;
    input.Load(data, size);
    for (const bool nul : {false, true}) {
        QString error;
        qsizetype bytes = 0;
        const bool read = ReadPathList(input.Path(), nul, [&](const QByteArray& entry) {
            if (entry.isEmpty() || entry.contains(nul ? '\0' : '\n'))
                std::abort(); // entries are whole and never empty
            bytes += entry.size();
        }, error);
        if (!read || bytes > qsizetype(size))
            std::abort(); // a readable file is always read, and no byte comes twice
    }
    // A name shown on a terminal carries no control character.
    QByteArray shown(reinterpret_cast<const char*>(data), qsizetype(size));
    EscapeControls(shown);
    for (const char c : shown)
        if ((uchar(c) < 0x20 || uchar(c) == 0x7F))
            std::abort();
    return 0;
}
