#include "audio/vbrheader.h"

#include "audio/mpegheader.h"

namespace fardello {

std::optional<quint32> VbrFrameCount(const TMpegHeader& header, bytes::View frame)
{
    if (!header.IsValid() || header.LayerIndex() != 2)
        return std::nullopt;
    // Xing: after the side information, then a flags word whose bit 0 announces the frame
    // count that follows. In a protected frame the side information starts after the CRC
    // word, but lame writes the tag where it stands in an unprotected frame: both places
    // are looked at.
    const std::size_t sideInfo = header.IdBit() == 1 ? (header.Channels() == 2 ? 32 : 17) : (header.Channels() == 2 ? 17 : 9);
    const std::size_t places[] = {4 + sideInfo + (header.Protected() ? 2 : 0), 4 + sideInfo};
    for (const std::size_t xing : places) {
        if (bytes::Equals(frame, xing, "Xing", 4)) {
            const quint32 flags = bytes::BE32(frame, xing + 4);
            if ((flags & 1) && bytes::Has(frame, xing + 8, 4))
                return bytes::BE32(frame, xing + 8);
            return std::nullopt;
        }
    }
    // VBRI: always 32 bytes after the header; version, delay, quality, byte count, frame count.
    constexpr std::size_t vbri = 36;
    if (bytes::Equals(frame, vbri, "VBRI", 4) && bytes::Has(frame, vbri + 14, 4))
        return bytes::BE32(frame, vbri + 14);
    return std::nullopt;
}

} // namespace fardello
