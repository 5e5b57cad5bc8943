#pragma once

// Reader for Ogg Vorbis files. Parsing and decoding are libvorbisfile's; the playing time is
// its total sample count over the sample rate.

#include "audio/abstractaudiofile.h"
#include "audio/platform/vorbislibraries.h"

#include <memory>

namespace fardello {

class TWFileStream;

class TOggFile : public TAbstractAudioFile {
public:
    explicit TOggFile(const QString& fileName, const TOggVorbisLibraries& libraries = TOggVorbisLibraries::Instance());
    ~TOggFile() override;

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
    // Only the Vorbis comment belongs to this format, and rewriting it is not built (nothing
    // asks for it): asked for, it answers false; other kinds are left alone and answer true.
    bool RemoveTags(quint32 kinds) override;
    bool SaveTags(quint32 kinds) override;

    qint64 PcmTotal() const { return FPcmTotal; }

private:
    // The data source of libvorbisfile.
    static size_t ReadCallback(void* buffer, size_t size, size_t count, void* source);
    static int SeekCallback(void* source, ogg_int64_t offset, int whence);
    static int CloseCallback(void* source);
    static long TellCallback(void* source);

    const TVorbisFileLibrary& FLibrary;
    std::unique_ptr<TWFileStream> FStream;
    OggVorbis_File FVorbisFile {};
    bool FDecoderOpen = false;
    vorbis_info* FInfo = nullptr;
    qint64 FPcmTotal = 0;
    qint64 FTotalBytes = 0;
    int FBitstream = 0;
};

} // namespace fardello
