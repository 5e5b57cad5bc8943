// A record file with the language packs' signature, opened read-only and walked both ways.

#include "memoryfile.h"

#include "lang/storefile.h"

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input;
    input.Load(data, size);
    TStorefile file;
    file.setFilename(input.Path());
    file.setSignature(QByteArrayLiteral("QOR LANGUAGE FILE"));
    file.setReadOnly(true);
    try {
        file.Open();
        if (!file.IsOpen())
            return 0;
        QByteArray payload;
        qint32 wanted = -1;
        // Each step moves one record; the count bounds the walk whatever the file says.
        for (bool more = file.First(); more && file.RecordIndex() < file.RecordCount(); more = file.Next()) {
            wanted = -1;
            file.ReadData(payload, wanted, false);
        }
        for (bool more = file.Last(); more && file.RecordIndex() > 0; more = file.Prior())
            file.DataSize();
        file.GoTo(file.RecordCount() / 2);
        qint32 value = 0;
        file.ReadInteger(value, true);
        file.ReadString(payload, true);
    } catch (const EStorefileError&) {
    }
    return 0;
}
