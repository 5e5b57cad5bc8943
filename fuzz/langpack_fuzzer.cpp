// A language pack read whole, then shown as a translator's source and read back from it.

#include "memoryfile.h"

#include "lang/langpack.h"
#include "lang/packsource.h"

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input;
    input.Load(data, size);
    LanguagePack pack;
    if (ReadLanguagePack(input.Path(), pack) != PackStatus::Ok)
        return 0;
    LanguageDisplayName(pack);
    for (const PackGroup& group : pack.groups)
        SplitPackLines(group.items.text);
    PackSource source;
    QString error;
    if (ParsePackSource(FormatPackSource(SourceFromPack(pack)), source, &error))
        BuildPackFromSource(source, pack, &error);
    return 0;
}
