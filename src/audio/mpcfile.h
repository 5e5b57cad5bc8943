#pragma once

// Reader for Musepack files (stream versions 7 and 8): the playing time is the total sample
// count over the sample rate, from the stream header. Nothing is decoded; Read delivers no data.

#include "audio/abstractaudiofile.h"
#include "audio/platform/mpcdecoder.h"

namespace fardello {

class TMpcFile : public TAbstractAudioFile {
public:
    explicit TMpcFile(const QString& fileName);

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

    const TMpcBasicData& BasicData() const { return FBasicData; }

private:
    TMpcBasicData FBasicData;
    qint64 FTotalBytes = 0;
};

} // namespace fardello
