#include "audio/vbrheader.h"

#include "audio/mpegheader.h"

namespace fardello {

namespace {

// The size of a frame of this stream at another bitrate index, with or without padding.
qint64 FrameSizeAt(const TMpegHeader& header, quint32 bitrateIndex, bool padded)
{
    TMpegHeader other;
    other.SetHeaderWord((header.Word() & ~(0xFu << 12) & ~(1u << 9)) | (bitrateIndex << 12) | (padded ? 1u << 9 : 0u));
    return other.IsValid() ? other.FrameSize() : 0;
}

} // namespace

std::optional<VbrInfo> ReadVbrInfo(const TMpegHeader& header, bytes::View frame)
{
    if (!header.IsValid() || header.LayerIndex() != 2)
        return std::nullopt;
    // Xing: after the side information, then a flags word whose bit 0 announces the frame
    // count and bit 1 the byte count, in that order. In a protected frame the side
    // information starts after the CRC word, but lame writes the tag where it stands in an
    // unprotected frame: both places are looked at.
    const std::size_t sideInfo = header.IdBit() == 1 ? (header.Channels() == 2 ? 32 : 17) : (header.Channels() == 2 ? 17 : 9);
    const std::size_t places[] = {4 + sideInfo + (header.Protected() ? 2 : 0), 4 + sideInfo};
    for (const std::size_t xing : places) {
        if (bytes::Equals(frame, xing, "Xing", 4)) {
            const quint32 flags = bytes::BE32(frame, xing + 4);
            if (!(flags & 1) || !bytes::Has(frame, xing + 8, 4))
                return std::nullopt;
            VbrInfo info{bytes::BE32(frame, xing + 8), std::nullopt};
            if ((flags & 2) && bytes::Has(frame, xing + 12, 4))
                info.bytes = bytes::BE32(frame, xing + 12);
            return info;
        }
    }
    // VBRI: always 32 bytes after the header; version, delay, quality, byte count, frame count.
    constexpr std::size_t vbri = 36;
    if (bytes::Equals(frame, vbri, "VBRI", 4) && bytes::Has(frame, vbri + 14, 4))
        return VbrInfo{bytes::BE32(frame, vbri + 14), bytes::BE32(frame, vbri + 10)};
    return std::nullopt;
}

std::optional<quint32> VbrFrameCount(const TMpegHeader& header, bytes::View frame, qint64 dataSize)
{
    const std::optional<VbrInfo> info = ReadVbrInfo(header, frame);
    if (!info || info->frames == 0 || dataSize <= 0)
        return std::nullopt;
    const qint64 tolerance = dataSize / 10;
    // The count must fit: that many frames of the smallest size the stream allows.
    const qint64 smallest = FrameSizeAt(header, 1, false);
    if (smallest <= 0 || qint64(info->frames) * smallest > dataSize)
        return std::nullopt;
    if (info->bytes) {
        if (qAbs(qint64(*info->bytes) - dataSize) > tolerance)
            return std::nullopt;
    } else {
        // Without a byte count: that many frames of the largest size must reach the data.
        if (qint64(info->frames) * FrameSizeAt(header, 14, true) < dataSize - tolerance)
            return std::nullopt;
    }
    return info->frames;
}

} // namespace fardello
