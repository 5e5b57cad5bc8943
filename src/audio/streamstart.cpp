#include "audio/streamstart.h"

#include "audio/bytes.h"
#include "audio/wfilestream.h"

#include <array>

namespace fardello {

qint64 SkipId3v2Tags(TWFileStream& stream)
{
    qint64 at = 0;
    const qint64 size = stream.Size();
    for (;;) {
        std::array<std::uint8_t, 10> h {};
        stream.Seek(at, soBeginning);
        if (stream.Read(h.data(), 10) != 10)
            break;
        const bytes::View v(h.data(), h.size());
        if (!bytes::Equals(v, 0, "ID3", 3) || h[3] == 0xFF || h[4] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80))
            break;
        const qint64 body = (qint64(h[6]) << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
        const qint64 next = at + 10 + body + ((h[5] & 0x10) ? 10 : 0);
        if (next > size)
            break;
        at = next;
    }
    stream.Seek(at, soBeginning);
    return at;
}

} // namespace fardello
