// The project loader on one input, in both modes. The lines name files to add: the ones
// that exist on this machine are weighed as the program would weigh them.

#include "memoryfile.h"

#include "app/core/dispatchlist.h"
#include "app/core/projectloader.h"

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input;
    input.Load(data, size);
    DispatchList list;
    list.Start();
    LoadProject(list, input.Path());
    AppendProject(list, input.Path());
    return 0;
}
