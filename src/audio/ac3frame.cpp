#include "audio/ac3frame.h"

#include "audio/wfilestream.h"

#include <vector>

namespace fardello {

namespace {

constexpr qint32 kSampleRates[4] = {48000, 44100, 32000, 0};

// kbit/s by frame-size code div 2.
constexpr qint32 kBitrates[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

// 16-bit words per frame by frame-size code, in the columns 32 kHz, 44.1 kHz, 48 kHz.
constexpr qint16 kFrameWords[38][3] = {
    {96, 69, 64},       {96, 70, 64},       {120, 87, 80},      {120, 88, 80},      {144, 104, 96},
    {144, 105, 96},     {168, 121, 112},    {168, 122, 112},    {192, 139, 128},    {192, 140, 128},
    {240, 174, 160},    {240, 175, 160},    {288, 208, 192},    {288, 209, 192},    {336, 243, 224},
    {336, 244, 224},    {384, 278, 256},    {384, 279, 256},    {480, 348, 320},    {480, 349, 320},
    {576, 417, 384},    {576, 418, 384},    {672, 487, 448},    {672, 488, 448},    {768, 557, 512},
    {768, 558, 512},    {960, 696, 640},    {960, 697, 640},    {1152, 835, 768},   {1152, 836, 768},
    {1344, 975, 896},   {1344, 976, 896},   {1536, 1114, 1024}, {1536, 1115, 1024}, {1728, 1253, 1152},
    {1728, 1254, 1152}, {1920, 1393, 1280}, {1920, 1394, 1280},
};

constexpr qint64 kScanChunk = 64 * 1024;

} // namespace

qint32 Ac3SampleRate(int sampleRateCode)
{
    return sampleRateCode >= 0 && sampleRateCode < 4 ? kSampleRates[sampleRateCode] : 0;
}

qint32 Ac3Bitrate(int frameSizeCode)
{
    return frameSizeCode >= 0 && frameSizeCode < 38 ? kBitrates[frameSizeCode / 2] : 0;
}

qint32 Ac3FrameBytes(int frameSizeCode, int sampleRateCode)
{
    if (frameSizeCode < 0 || frameSizeCode >= 38 || sampleRateCode < 0 || sampleRateCode > 2)
        return 0;
    return kFrameWords[frameSizeCode][2 - sampleRateCode] * 2;
}

std::optional<TAc3FrameHeader> FindFirstAc3Frame(TWFileStream& stream)
{
    // Sync word (16 bits), CRC (16 bits), then sample-rate code (2 bits) and frame-size code
    // (6 bits). The file is read in large pieces; the last four bytes of a piece are read again
    // with the next so that a header across the border is seen whole.
    std::vector<unsigned char> chunk(static_cast<size_t>(kScanChunk));
    qint64 base = 0;
    for (;;) {
        stream.Seek(base, soBeginning);
        const qint64 got = stream.Read(chunk.data(), kScanChunk);
        if (got < 2)
            return std::nullopt;
        qint64 i = 0;
        for (; i + 1 < got; i += 2) {
            if (chunk[size_t(i)] != 0x0B || chunk[size_t(i + 1)] != 0x77)
                continue;
            if (i + 5 > got) {
                if (got < kScanChunk)
                    return std::nullopt; // the file ends inside this header
                break; // read this header again at the start of the next piece
            }
            const int codes = chunk[size_t(i + 4)];
            TAc3FrameHeader h {base + i, codes >> 6, codes & 0x3F};
            if (Ac3FrameBytes(h.frameSizeCode, h.sampleRateCode) > 0)
                return h;
        }
        if (got < kScanChunk)
            return std::nullopt;
        base += i;
    }
}

} // namespace fardello
