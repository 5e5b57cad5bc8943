#pragma once

// Reader for Ogg Opus files through libopusfile. Opus always plays at 48 kHz; the playing
// time is the library's total sample count (pre-skip already taken off) over 48,000.
// The library decodes every link down- or up-mixed to stereo, so this reader delivers stereo.

#include "audio/abstractaudiofile.h"
#include "audio/platform/opusfilelibrary.h"

#include <memory>

namespace fardello {

class TWFileStream;

class TOpusFile : public TAbstractAudioFile {
public:
    explicit TOpusFile(const QString& fileName, const TOpusFileLibrary& library = TOpusFileLibrary::Instance());
    ~TOpusFile() override;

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
    // The comment header is the only tag of the format; rewriting it is not built.
    bool RemoveTags(quint32 kinds) override;
    bool SaveTags(quint32 kinds) override;

    qint64 PcmTotal() const { return FPcmTotal; }
    // Channels of the stream itself (the first link).
    qint32 StreamChannels() const { return FStreamChannels; }

private:
    static int ReadCallback(void* source, unsigned char* buffer, int count);
    static int SeekCallback(void* source, opus_int64 offset, int whence);
    static opus_int64 TellCallback(void* source);
    static int CloseCallback(void* source);

    const TOpusFileLibrary& FLibrary;
    std::unique_ptr<TWFileStream> FStream;
    OggOpusFile* FOpusFile = nullptr;
    qint64 FPcmTotal = 0;
    qint64 FTotalBytes = 0;
    qint32 FStreamChannels = 0;
};

} // namespace fardello
