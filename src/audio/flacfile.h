#pragma once

// Reader for FLAC files: the playing time is the STREAMINFO block's total sample count over
// its sample rate. Nothing is decoded; Read delivers no data.

#include "audio/abstractaudiofile.h"

namespace fardello {

// What the STREAMINFO block says.
struct TFlacStreamInfo {
    qint32 sampleRate = 0;
    qint32 channels = 0;
    qint32 bitsPerSample = 0;
    qint64 totalSamples = 0; // 0 when the encoder did not know it
};

class TFLACFile : public TAbstractAudioFile {
public:
    explicit TFLACFile(const QString& fileName);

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
    // The format's own comment block is not rewritten: only ID3v1 and ID3v2.
    bool RemoveTags(quint32 kinds) override;
    bool SaveTags(quint32 kinds) override;

    bool HasStreamInfo() const { return FHasStreamInfo; }
    const TFlacStreamInfo& StreamInfo() const { return FInfo; }

private:
    TFlacStreamInfo FInfo;
    bool FHasStreamInfo = false;
    qint64 FFileSize = 0;
};

} // namespace fardello
