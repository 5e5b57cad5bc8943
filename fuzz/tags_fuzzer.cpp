// The three tag readers on one input: ID3v2 at the start, APEv2 and ID3v1 at the end.

#include "memoryfile.h"

#include "audio/apev2tag.h"
#include "audio/id3v1tag.h"
#include "audio/id3v2tag.h"

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input;
    input.Load(data, size);
    TId3V2Tag v2;
    v2.LoadFromFile(input.Path());
    if (v2.Found())
        v2.Tag(); // the bytes a rewrite would write
    TAPEV2Tag ape;
    ape.LoadFromFile(input.Path());
    if (ape.Found())
        ape.Tag();
    TId3V1Tag v1;
    v1.LoadFromFile(input.Path());
    if (v1.Found())
        v1.Block();
    return 0;
}
