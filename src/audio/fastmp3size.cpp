/*
 * Estimates an MPEG file's playing time once and caches the result in FDuration. The first frame
 * found marks where the audio data starts. A frame count read from that frame is used when one is
 * present; otherwise time per byte is averaged over up to 256 frames.
 */
#include "audio/fastmp3size.h"

#include "audio/vbrheader.h"
#include "audio/wfilestream.h"

#include <array>

namespace fardello {

namespace {
constexpr int kEstimateFrames = 256;
} // namespace

TFastMp3size::TFastMp3size(const QString& fileName)
    : FStream(std::make_unique<TWFileStream>(fileName, kModeReadShareAll)),
      FFrameHeader(std::make_unique<TMpegHeader>())
{
    FDataSize = FStream->Size();
}

TFastMp3size::~TFastMp3size() = default;

TDateTime TFastMp3size::GetDuration()
{
    // A cached nonzero value is returned without reading. A file with no frame keeps 0 and is
    // searched again on the next call.
    if (FDuration != 0)
        return FDuration;
    FStream->Seek(0, soBeginning);
    if (!FFrameHeader->FindFrame(*FStream, false))
        return FDuration;
    FDataSize -= FFrameHeader->Offset();

    std::array<std::uint8_t, 64> first {};
    FStream->Seek(FFrameHeader->Offset(), soBeginning);
    const qint64 got = FStream->Read(first.data(), std::min<qint64>(FFrameHeader->FrameSize(), qint64(first.size())));
    // Only the first 64 bytes of the first frame go to the frame-count check.
    if (const auto frames = VbrFrameCount(*FFrameHeader, bytes::View(first.data(), size_t(got)), FDataSize)) {
        const long double seconds =
            static_cast<long double>(*frames) * FFrameHeader->SamplesPerFrame() / FFrameHeader->TrueSampleRate();
        FDuration = double(seconds / 86400.0L);
        return FDuration;
    }

    qint64 bytesRead = FFrameHeader->FrameSize();
    double ms = FFrameHeader->DurationMs();
    int frames = 1;
    while (frames < kEstimateFrames && FFrameHeader->FindFrame(*FStream, true)) {
        ++frames;
        ms += FFrameHeader->DurationMs();
        bytesRead += FFrameHeader->FrameSize();
    }
    // Example: 256 frames totalling 104,448 bytes and 6,687 ms, with 4,180,000 data bytes, give
    // about 267,613 ms; the next line turns that into days.
    FDuration = double(static_cast<long double>(FDataSize) / bytesRead * ms);
    FDuration = FDuration / 86400000.0;
    return FDuration;
}

} // namespace fardello
