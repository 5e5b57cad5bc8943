#pragma once

// An index of the frames of an MPEG audio file (offset, length, time at the frame's
// end), grown frame by frame, and the body of one loaded frame for a decoder.

#include "audio/mpegheader.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace fardello {

class TWFileStream;

class TFrameLoader {
public:
    // Opens the file and indexes its first frame; raises "Invalid MPEG file %s" when
    // there is none. An asynchronous scan is not offered (see ScanToEnd).
    TFrameLoader(const QString& fileName, bool startScan);
    ~TFrameLoader();
    TFrameLoader(const TFrameLoader&) = delete;
    TFrameLoader& operator=(const TFrameLoader&) = delete;

    bool Open(const QString& fileName);
    void Close();
    // Extends the index to the end of the file. Synchronous: always answers false, as
    // the walk has no result of its own. Asynchronous: nothing in the program asks for
    // a background scan, so none is started; answers false.
    bool ScanToEnd(bool asynchronous);
    bool LoadFrame(int index);
    bool NextFrame();
    qint64 GetTotalSamples() const { return FScanComplete ? FTotalSamples : 0; }

    bool Opened() const { return FOpened; }
    bool ScanComplete() const { return FScanComplete; }
    int FrameCount() const { return FFrameCount; }
    double TotalMs() const { return FTotalMs; }
    qint64 DataSize() const { return FDataSize; }
    qint64 ScannedEnd() const { return FScannedEnd; }
    const TMpegHeader& FirstHeader() const { return FFirstHeader; }
    const TMpegHeader& CurrentHeader() const { return FCurrentHeader; }
    int CurrentFrame() const { return FCurrentFrame; }
    bool FrameLoaded() const { return FFrameLoaded; }
    const std::vector<qint64>& Offsets() const { return FOffsets; }
    const std::vector<qint32>& Sizes() const { return FSizes; }
    const std::vector<qint32>& Times() const { return FTimes; }

    // Bit reading within the loaded frame's body, most significant bit first. Reads past
    // the body give zero bits.
    quint32 GetBits(int count);
    quint32 GetBit() { return GetBits(1); }
    quint8 GetByte() { return quint8(GetBits(8)); }

    std::function<void(const TMpegHeader&)> OnStart;
    std::function<void(int)> OnFrame;
    std::function<void(int, qint64, double)> OnScanDone;

private:
    void AppendFrame(const TMpegHeader& header);
    void FinishScan();

    QString FFileName;
    std::unique_ptr<TWFileStream> FStream;
    bool FOpened = false;
    bool FScanComplete = false;
    qint64 FDataSize = 0;
    qint64 FScannedEnd = 0;
    TMpegHeader FFirstHeader;
    TMpegHeader FCurrentHeader;
    std::vector<qint64> FOffsets;
    std::vector<qint32> FSizes;
    std::vector<qint32> FTimes;
    int FFrameCount = 0;
    double FTotalMs = 0;
    qint64 FTotalSamples = 0;
    std::unique_ptr<std::array<std::uint8_t, 8192>> FFrameData;
    qint32 FFrameDataLength = 0;
    qint64 FBitPos = 0;
    int FCurrentFrame = 0;
    bool FFrameLoaded = false;
    std::mutex FLock;
};

} // namespace fardello
