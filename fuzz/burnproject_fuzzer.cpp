// A project file as the burner reads it: lines, target folders and what a disc can hold.

#include "memoryfile.h"

#include "burner/burnproject.h"

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input;
    input.Load(data, size);
    QString error;
    if (const auto project = ReadBurnProject(input.Path(), error))
        project->TotalBytes();
    return 0;
}
