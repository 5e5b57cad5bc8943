#pragma once

// Reader for MPEG audio files, Layers I to III. Its playing time is the estimate of
// TFastMp3size until something has indexed every frame.

#include "audio/abstractaudiofile.h"

#include <memory>
#include <vector>

namespace fardello {

class TFrameLoader;
class TMpDec;

class TMpegAudioFile : public TAbstractAudioFile {
public:
    explicit TMpegAudioFile(const QString& fileName);
    ~TMpegAudioFile() override;

    qint32 GetBitrate() override;
    qint32 GetChannels() override;
    qint64 GetFileSize() override;
    qint64 GetPosition() override;
    qint64 GetSize() override;
    qint32 GetSampleRate() override;
    qint32 GetBitsPerSample() override;
    quint8 GetFileType() override;
    void Seek(qint64 position) override;
    TDateTime GetDuration() override;
    bool CanSeek() override;
    bool Read(void* buffer, qint32& count) override;

    TFrameLoader& Loader() { return *FLoader; }
    qint32 OutFrameSize() const { return FOutFrameSize; }

private:
    std::unique_ptr<TFrameLoader> FLoader;
    std::unique_ptr<TMpDec> FDecoder;
    std::vector<char> FOutBuffer;
    qint32 FOutFrameSize = 0;
    qint32 FOutLeft = 0;
    qint64 FFileSize = 0;
    qint64 FPosition = 0;
};

} // namespace fardello
