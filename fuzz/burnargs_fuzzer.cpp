// The burner's command line: the input split into words at NUL bytes.

#include "burner/burnargs.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QStringList args;
    for (const QByteArray& word : QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0'))
        args << QString::fromUtf8(word);
    QString error;
    ParseBurnArguments(args, error);
    return 0;
}
