#include "audio/platform/mpcdecoder.h"

#include "audio/bytes.h"
#include "audio/streamstart.h"
#include "audio/wfilestream.h"

#include <array>
#include <vector>

namespace fardello {

namespace {

constexpr qint32 kSampleRates[4] = {44100, 48000, 37800, 32000};
constexpr qint64 kFrameLength = 1152;
constexpr qint64 kSynthDelay = 481;
constexpr int kNotMusepack = 1;

// Stream version 7: "MP+", the version byte (low nibble 7), then 32-bit little-endian words:
// the frame count; intensity stereo (1 bit), mid/side (1), max band (6), profile (4), link (2),
// sample rate index (2), max level (16); title and album gain and peak (two words); true
// gapless (1 bit) and the samples of the last frame (11 bits) at the top of the next word.
int ReadSv7(bytes::View h, TMpcBasicData& data)
{
    if (!bytes::Has(h, 0, 24) || (h[3] & 0x0F) != 7)
        return kNotMusepack;
    const qint64 frames = bytes::LE32(h, 4);
    const quint32 flags = bytes::LE32(h, 8);
    const quint32 gapless = bytes::LE32(h, 20);
    data.streamVersion = 7;
    data.channels = 2;
    data.sampleRate = kSampleRates[(flags >> 16) & 0x03];
    qint64 samples = frames * kFrameLength;
    if (gapless >> 31)
        samples -= kFrameLength - ((gapless >> 20) & 0x07FF);
    else
        samples -= kSynthDelay;
    data.totalSamples = qMax<qint64>(samples, 0);
    return 0;
}

// Stream version 8 sizes: 7 bits a byte, high bit set on every byte but the last. Answers
// false past the view or past 63 bits.
bool ReadSize(bytes::View v, std::size_t& at, qint64& value)
{
    value = 0;
    for (int n = 0; n < 9; ++n) {
        if (!bytes::Has(v, at, 1))
            return false;
        const std::uint8_t b = v[at++];
        value = (value << 7) | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

// The stream header packet "SH": CRC (32 bits), stream version (8), sample count and leading
// silence (sizes), then sample rate index (3 bits), max band (5), channels - 1 (4), mid/side
// (1), frames per block (3).
int ReadSv8StreamHeader(bytes::View p, TMpcBasicData& data)
{
    std::size_t at = 4;
    qint64 samples = 0;
    qint64 silence = 0;
    if (!bytes::Has(p, 0, 5) || p[at++] != 8 || !ReadSize(p, at, samples) || !ReadSize(p, at, silence)
        || !bytes::Has(p, at, 2))
        return kNotMusepack;
    const int rateIndex = p[at] >> 5;
    if (rateIndex > 3)
        return kNotMusepack;
    data.streamVersion = 8;
    data.sampleRate = kSampleRates[rateIndex];
    data.channels = (p[at + 1] >> 4) + 1;
    data.totalSamples = qMax<qint64>(samples - silence, 0);
    return 0;
}

// Version 8 packets after "MPCK": a two-letter key, the packet's size (key and size field
// included) and the payload. The stream header comes before the first audio packet.
int ReadSv8(TWFileStream& stream, qint64 start, TMpcBasicData& data)
{
    qint64 at = start + 4;
    const qint64 end = stream.Size();
    while (at < end) {
        std::array<std::uint8_t, 11> head {};
        stream.Seek(at, soBeginning);
        const qint64 got = stream.Read(head.data(), qint64(head.size()));
        const bytes::View h(head.data(), size_t(got));
        std::size_t pos = 2;
        qint64 size = 0;
        if (got < 3 || head[0] < 'A' || head[0] > 'Z' || head[1] < 'A' || head[1] > 'Z' || !ReadSize(h, pos, size)
            || size < qint64(pos) || size > end - at)
            return kNotMusepack;
        if (bytes::Equals(h, 0, "SH", 2)) {
            // The header packet is a few bytes; a larger one is read only as far as needed.
            std::vector<std::uint8_t> payload(size_t(qMin<qint64>(size - qint64(pos), 64)));
            stream.Seek(at + qint64(pos), soBeginning);
            const qint64 read = stream.Read(payload.data(), qint64(payload.size()));
            return ReadSv8StreamHeader(bytes::View(payload.data(), size_t(read)), data);
        }
        if (bytes::Equals(h, 0, "AP", 2) || bytes::Equals(h, 0, "SE", 2))
            return kNotMusepack;
        at += size;
    }
    return kNotMusepack;
}

} // namespace

int MpcReadBasicData(TWFileStream& stream, TMpcBasicData& data)
{
    data = TMpcBasicData();
    data.fileSize = stream.Size();
    data.streamStart = SkipId3v2Tags(stream);
    std::array<std::uint8_t, 24> head {};
    const qint64 got = stream.Read(head.data(), qint64(head.size()));
    const bytes::View h(head.data(), size_t(got));
    int result = kNotMusepack;
    if (bytes::Equals(h, 0, "MP+", 3))
        result = ReadSv7(h, data);
    else if (bytes::Equals(h, 0, "MPCK", 4))
        result = ReadSv8(stream, data.streamStart, data);
    if (result != 0)
        return result;
    if (data.totalSamples > 0)
        data.bitrate = double(data.fileSize - data.streamStart) * 8.0 * data.sampleRate / double(data.totalSamples);
    return 0;
}

} // namespace fardello
