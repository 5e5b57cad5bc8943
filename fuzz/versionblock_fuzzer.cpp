// The version block of a program file: ELF section headers, then the block's own records.

#include "memoryfile.h"

#include "util/versionblock.h"

#include <vector>

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input;
    input.Load(data, size);
    quint32 handle = 0;
    const quint32 blockSize = WideFileVersionInfoSize(input.Path(), handle);
    if (blockSize > 0 && blockSize <= 16 * 1024 * 1024) {
        std::vector<char> block(blockSize);
        WideFileVersionInfo(input.Path(), handle, blockSize, block.data());
    }
    FileVersionText(input.Path());
    return 0;
}
