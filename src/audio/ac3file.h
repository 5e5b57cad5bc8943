#pragma once

// Reader for AC-3 files: the first synchronisation frame gives the sample rate and the frame
// size; every frame is taken to be as long as the first, so the frame count is the file's
// length from there over that size, and each frame plays 1536 samples. The decoder is
// process-wide: one AC-3 reader at a time holds it. Nothing is decoded; Read delivers no data.

#include "audio/abstractaudiofile.h"

#include <memory>

namespace fardello {

class TWFileStream;

class TAc3File : public TAbstractAudioFile {
public:
    explicit TAc3File(const QString& fileName);
    ~TAc3File() override;

    qint32 GetBitrate() override;
    qint32 GetChannels() override;
    qint64 GetFileSize() override;
    qint64 GetPosition() override;
    qint64 GetSize() override;
    qint32 GetSampleRate() override;
    qint32 GetBitsPerSample() override;
    quint8 GetFileType() override;
    void Seek(qint64 position) override;
    bool CanSeek() override;
    bool Read(void* buffer, qint32& count) override;

    qint64 FirstFrame() const { return FFirstFrame; }
    qint32 FrameSize() const { return FFrameSize; }

private:
    void Release();

    std::unique_ptr<TWFileStream> FStream;
    qint32 FChannels = 0;
    qint64 FPosition = 0;
    quint8 FSampleRateCode = 0;
    quint8 FFrameSizeCode = 0;
    qint64 FTotalBytes = 0;
    qint32 FFrameSize = 0;
    qint64 FFirstFrame = 0;
};

} // namespace fardello
