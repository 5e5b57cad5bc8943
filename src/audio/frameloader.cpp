/*
 * Keeps three parallel lists with one entry per frame found: offset, length, and rounded running
 * time in ms at the frame's end. Open indexes and loads the first frame. ScanToEnd then adds the
 * remaining frames through a second stream, or NextFrame adds them one at a time when playback
 * reaches the last indexed frame. Both add entries under FLock, and the scan ends by computing the
 * total sample count. A loaded frame's body after its 4-byte header is copied into a fixed
 * 8192-byte buffer that GetBits reads from.
 */
#include "audio/frameloader.h"

#include "audio/exceptions.h"
#include "audio/wfilestream.h"

#include <algorithm>
#include <cmath>

namespace fardello {

namespace {
// The index lists are sized once from the first frame's length; a file of tiny frames
// must not make that a huge allocation, so the hint is capped.
constexpr qint64 kMaxReserve = 1 << 16;
}

TFrameLoader::TFrameLoader(const QString& fileName, bool startScan)
    : FFrameData(std::make_unique<std::array<std::uint8_t, 8192>>())
{
    if (!Open(fileName))
        throw Exception(QStringLiteral("Invalid MPEG file %1").arg(fileName));
    if (startScan)
        ScanToEnd(true);
}

TFrameLoader::~TFrameLoader() = default;

void TFrameLoader::Close()
{
    FOpened = false;
    FScanComplete = false;
    FFrameCount = 0;
    FTotalMs = 0;
    FTotalSamples = 0;
    FFrameLoaded = false;
    FStream.reset();
    FOffsets.clear();
    FSizes.clear();
    FTimes.clear();
}

bool TFrameLoader::Open(const QString& fileName)
{
    // Closing first means a reopen starts from an empty index.
    Close();
    qint64 size = 0;
    try {
        FStream = std::make_unique<TWFileStream>(fileName, kModeReadShareAll);
        size = FStream->Size();
    } catch (const EStreamError&) {
        FStream.reset();
        return false;
    }
    FDataSize = size;
    FScannedEnd = 0;
    FFileName = fileName;
    FStream->Seek(0, soBeginning);
    if (!FFirstHeader.FindFrame(*FStream, false))
        return false;
    FOpened = true;
    FScanComplete = false;
    // Example: a 5,000,000-byte file with 418-byte frames reserves 11,961 entries. A frame size of
    // 0 counts as 1, and the reserve is capped at 65,536.
    const qint64 reserve = std::min<qint64>(size / std::max<qint32>(FFirstHeader.FrameSize(), 1), kMaxReserve);
    FOffsets.reserve(size_t(reserve));
    FSizes.reserve(size_t(reserve));
    FTimes.reserve(size_t(reserve));
    // Bytes before the first frame are left out of the timed data size.
    FDataSize -= FFirstHeader.Offset();
    AppendFrame(FFirstHeader);
    LoadFrame(0);
    return true;
}

void TFrameLoader::AppendFrame(const TMpegHeader& header)
{
    FOffsets.push_back(header.Offset());
    FSizes.push_back(header.FrameSize());
    FScannedEnd = header.Offset() + header.FrameSize();
    FTotalMs += header.DurationMs();
    // Times store the rounded running total; frames of 26.122 ms give 26, 52 and 78.
    FTimes.push_back(qint32(std::nearbyint(FTotalMs)));
    ++FFrameCount;
}

void TFrameLoader::FinishScan()
{
    // Samples are counted across channels as ms × rate × channels ÷ 1000, so 1000 ms at 44,100 Hz
    // stereo gives 88,200.
    FTotalSamples = qint64(std::nearbyint(FTotalMs * FFirstHeader.SampleRate() * FFirstHeader.Channels() / 1000.0));
    FScanComplete = true;
}

bool TFrameLoader::ScanToEnd(bool asynchronous)
{
    if (!FOpened)
        return false;
    if (FScanComplete)
        return true;
    if (asynchronous)
        return false;
    if (OnStart)
        OnStart(FFirstHeader);
    // The scan reads through its own stream so it does not move FStream, which LoadFrame seeks.
    TWFileStream stream(FFileName, kModeReadShareRead);
    TMpegHeader header;
    while (!FScanComplete) {
        // The lock is held for each step, so NextFrame, which extends the same lists, never sees
        // them half updated.
        std::lock_guard<std::mutex> hold(FLock);
        // The search continues after the newest indexed frame.
        header.SetPlace(FOffsets.back(), FSizes.back());
        if (header.FindFrame(stream, true)) {
            AppendFrame(header);
            if (OnFrame)
                OnFrame(FFrameCount);
        } else {
            FinishScan();
        }
    }
    if (OnScanDone)
        OnScanDone(FFrameCount, FTotalSamples, FTotalMs / 86400000.0);
    return false;
}

bool TFrameLoader::LoadFrame(int index)
{
    if (index < 0 || index >= FFrameCount)
        return false;
    // If no header can be read at the stored offset, the current frame and its buffer stay as they
    // were.
    if (FCurrentHeader.ReadAt(*FStream, FOffsets[size_t(index)])) {
        FCurrentFrame = index;
        // The body is clamped to the buffer: 0 for a frame shorter than 4 bytes and at most 8192
        // bytes.
        const qint32 body = std::clamp<qint32>(FCurrentHeader.FrameSize() - 4, 0, qint32(FFrameData->size()));
        FStream->Seek(FOffsets[size_t(index)] + 4, soBeginning);
        FFrameDataLength = qint32(FStream->Read(FFrameData->data(), body));
        FBitPos = 0;
        FFrameLoaded = true;
    }
    return true;
}

bool TFrameLoader::NextFrame()
{
    {
        std::lock_guard<std::mutex> hold(FLock);
        // One more frame is searched on FStream only when the scan is unfinished and the current
        // frame is the last one indexed; a failed search completes the scan.
        if (!FScanComplete && FCurrentFrame == FFrameCount - 1) {
            TMpegHeader header;
            header.SetPlace(FOffsets.back(), FSizes.back());
            if (header.FindFrame(*FStream, true))
                AppendFrame(header);
            else
                FinishScan();
        }
    }
    // Past the last indexed frame, LoadFrame answers false.
    return LoadFrame(FCurrentFrame + 1);
}

quint32 TFrameLoader::GetBits(int count)
{
    quint32 value = 0;
    for (int i = 0; i < count; ++i) {
        const qint64 byte = FBitPos >> 3;
        quint32 bit = 0;
        // Bits beyond the bytes actually read count as 0.
        if (byte < FFrameDataLength)
            bit = ((*FFrameData)[size_t(byte)] >> (7 - (FBitPos & 7))) & 1;
        value = (value << 1) | bit;
        ++FBitPos;
    }
    return value;
}

} // namespace fardello
