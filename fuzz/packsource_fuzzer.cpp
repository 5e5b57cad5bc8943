// A translator's pack source, read and made into a pack (written nowhere).

#include "lang/langpack.h"
#include "lang/packsource.h"

#include <cstddef>
#include <cstdint>

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PackSource source;
    QString error;
    if (!ParsePackSource(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), source,
                         &error))
        return 0;
    LanguagePack pack;
    if (BuildPackFromSource(source, pack, &error))
        FormatPackSource(SourceFromPack(pack));
    return 0;
}
