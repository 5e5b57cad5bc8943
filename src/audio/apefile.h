#pragma once

// Reader for Monkey's Audio files over the decoder of audio/platform: the playing time is the
// total block count over the sample rate.

#include "audio/abstractaudiofile.h"

#include <memory>

namespace fardello {

class TApeDecompress;

class TApeFile : public TAbstractAudioFile {
public:
    explicit TApeFile(const QString& fileName);
    ~TApeFile() override;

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

private:
    qint64 BlockAlign() const;

    std::unique_ptr<TApeDecompress> FHandle;
};

} // namespace fardello
