#include "audio/mpegheader.h"

#include "audio/id3v2tag.h"
#include "audio/wfilestream.h"

#include <array>

namespace fardello {

namespace {

// Kilobits per second by [ID bit][layer index][bit-rate index]; ID 0 rows are those of
// the lower sampling frequencies (also used by MPEG 2.5).
constexpr qint16 kBitrates[2][3][16] = {
    {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    },
    {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    },
};

// Sample rates by [ID bit][index]. Index 3 is reserved and gives 1 (never a valid length).
constexpr qint32 kSampleRates[2][4] = {{22050, 24000, 16000, 1}, {44100, 48000, 32000, 1}};

// Frame duration in milliseconds by [layer index][sample-rate index], read in single
// precision. These hold for MPEG-1 and for MPEG-2 Layer III.
constexpr double kDurations[4][4] = {
    {8.707483, 8, 12, 0},
    {26.12245, 24, 36, 0},
    {26.12245, 24, 36, 0},
    {0, 0, 0, 0},
};

constexpr qint64 kMaxZeroSkip = 8192;

} // namespace

qint32 TMpegHeader::Bitrate() const
{
    const int layer = LayerIndex();
    if (layer > 2)
        return 0;
    return qint32(kBitrates[IdBit()][layer][BitrateIndex()]) * 1000;
}

qint32 TMpegHeader::SampleRate() const { return kSampleRates[IdBit()][SampleRateIndex()]; }

qint32 TMpegHeader::SamplesPerFrame() const
{
    switch (LayerIndex()) {
    case 0:
        return 384;
    case 1:
        return 1152;
    case 2:
        return IdBit() == 1 ? 1152 : 576;
    default:
        return 0;
    }
}

qint32 TMpegHeader::TrueSampleRate() const
{
    const qint32 rate = SampleRate();
    return IsTrueMpeg25() ? rate / 2 : rate;
}

bool TMpegHeader::IsTrueMpeg25() const { return IdBit() == 0 && IsMpeg25(); }

double TMpegHeader::DurationMs() const
{
    const int layer = LayerIndex();
    // Layer I and II frames of the lower sampling frequencies hold as many samples as
    // MPEG-1 frames at half the rate, so they last longer than the MPEG-1 table says;
    // MPEG 2.5 frames play at half the listed rate again.
    if ((IdBit() == 0 && (layer == 0 || layer == 1)) || IsTrueMpeg25()) {
        if (SampleRateIndex() == 3 || layer == 3)
            return 0;
        return SamplesPerFrame() * 1000.0 / TrueSampleRate();
    }
    return double(float(kDurations[layer][SampleRateIndex()]));
}

qint32 MpegFrameLength(quint32 word, qint32 bitrate, qint32 sampleRate)
{
    if (sampleRate <= 0)
        return 0;
    const int layer = 3 - int((word >> 17) & 3);
    const int padding = int((word >> 9) & 1);
    const qint64 b = bitrate;
    switch (layer) {
    case 0:
        return qint32((b * 12 / sampleRate + padding) * 4);
    case 1:
        return qint32(b * 144 / sampleRate + padding);
    case 2: {
        const bool mpeg1 = ((word >> 20) & 1) && ((word >> 19) & 1);
        return qint32(b * (mpeg1 ? 144 : 72) / sampleRate + padding);
    }
    default:
        return 0;
    }
}

void TMpegHeader::SetHeaderWord(quint32 word)
{
    FHeader = word;
    FFrameSize = 0;
    FMainDataSize = 0;
    const bool sync = (word & 0xFFE00000u) == 0xFFE00000u;
    if (!sync || LayerIndex() == 3 || SampleRate() == 0 || Bitrate() == 0) {
        FHeader = 0;
        return;
    }
    // MPEG 2.5 frames are as long as their true rate makes them. Measured at the listed
    // rate they would come out half as long, and the search for the next frame would
    // start inside the frame and stumble on false syncs in its data.
    const qint32 length = MpegFrameLength(word, Bitrate(), IsTrueMpeg25() ? TrueSampleRate() : SampleRate());
    if (length < 1 || length > 10000) {
        FHeader = 0;
        return;
    }
    qint32 main = length - 4;
    if (Protected())
        main -= 2;
    if (LayerIndex() == 2) {
        if (IdBit() == 1)
            main -= Channels() == 2 ? 32 : 17;
        else
            main -= Channels() == 2 ? 17 : 9;
    }
    FFrameSize = length;
    FMainDataSize = main;
}

bool TMpegHeader::ReadAt(TWFileStream& stream, qint64 offset)
{
    FOffset = offset;
    stream.Seek(offset, soBeginning);
    std::array<std::uint8_t, 4> b {};
    if (stream.Read(b.data(), 4) != 4) {
        SetHeaderWord(0);
        return false;
    }
    SetHeaderWord((quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]));
    if (IsValid() && Protected()) {
        std::array<std::uint8_t, 2> crc {};
        if (stream.Read(crc.data(), 2) == 2)
            FCrc = quint16((crc[0] << 8) | crc[1]);
    }
    return IsValid();
}

bool TMpegHeader::FindFrame(TWFileStream& stream, bool next)
{
    FHeader = 0;
    FSkipped = false;
    qint64 offset;
    if (next)
        offset = stream.Seek(FOffset + FFrameSize, soBeginning);
    else
        offset = stream.Position();
    FFrameSize = 0;
    FMainDataSize = 0;
    if (offset < 0)
        return false;
    const qint64 size = stream.Size();

    // A leading ID3v2 tag and the zero bytes after it.
    if (offset == 0) {
        TId3V2Tag tag;
        if (tag.LoadFromStream(stream)) {
            stream.Seek(tag.Size(), soCurrent);
            std::uint8_t byte = 0;
            do {
                if (stream.Read(&byte, 1) != 1)
                    return false;
            } while (byte == 0);
            offset = stream.Seek(-1, soCurrent);
        }
    }
    // Leading zero bytes, up to 8 KiB of them.
    if (offset == 0) {
        std::array<std::uint8_t, 4> b {};
        const qint64 got = stream.Read(b.data(), 4);
        if (got == 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) {
            offset = 4;
            std::uint8_t byte = 0;
            do {
                if (stream.Read(&byte, 1) != 1)
                    return false;
                ++offset;
            } while (byte == 0 && offset < kMaxZeroSkip);
            --offset;
            stream.Seek(offset, soBeginning);
        } else {
            stream.Seek(0, soBeginning);
        }
    }

    // Slide a four-byte window over the file.
    std::array<std::uint8_t, 4> w {};
    stream.Seek(offset, soBeginning);
    stream.Read(w.data(), 4);
    while (offset < size - 4) {
        if (w[0] == 0xFF && (w[1] & 0xE0) == 0xE0) {
            SetHeaderWord((quint32(w[0]) << 24) | (quint32(w[1]) << 16) | (quint32(w[2]) << 8) | quint32(w[3]));
            if (IsValid()) {
                FOffset = offset;
                if (offset + FFrameSize <= size)
                    return true;
                // A frame cut off by the end of the file ends the search.
                SetHeaderWord(0);
                return false;
            }
            FSkipped = true;
            offset += 2;
            stream.Seek(offset, soBeginning);
            stream.Read(w.data(), 4);
        } else if (w[0] == 'T' && w[1] == 'A' && w[2] == 'G') {
            if (offset + 124 >= size)
                return false;
            offset += 128;
            stream.Seek(offset, soBeginning);
            stream.Read(w.data(), 4);
        } else {
            ++offset;
            w[0] = w[1];
            w[1] = w[2];
            w[2] = w[3];
            stream.Read(&w[3], 1);
            FSkipped = true;
        }
    }
    return false;
}

} // namespace fardello
