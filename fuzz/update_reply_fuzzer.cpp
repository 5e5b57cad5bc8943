// The update page's reply: a version number, compared with the running program's.

#include "update/zunoversion.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray reply(reinterpret_cast<const char*>(data), qsizetype(size));
    const TZunoVersion published(reply);
    // Whatever the reply, each number is one the page can publish.
    for (const qint32 part : {published.Major, published.Minor, published.Release, published.Build})
        if (part < 0 || part > 65535)
            std::abort();
    const TZunoVersion again(published.ToText());
    if (again.HighPart() != published.HighPart() || again.LowPart() != published.LowPart())
        std::abort();
    const TZunoVersion running(QByteArray("2.26.4.78"));
    if (published.IsNewerThan(running) && running.IsNewerThan(published))
        std::abort();
    return 0;
}
