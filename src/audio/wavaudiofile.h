#pragma once

// Reader for RIFF WAVE files holding uncompressed PCM.

#include "audio/abstractaudiofile.h"

#include <array>
#include <memory>

namespace fardello {

class TWFileStream;

// One chunk header as read from the file.
class TWaveChunk {
public:
    enum Kind { ckNone = -1, ckRiff = 0, ckList = 1, ckFmt = 2, ckData = 3, ckFact = 4, ckDisp = 5, ckPad = 6 };

    // Reads the 8-byte header (and the form type of RIFF and LIST chunks); answers
    // whether the identifier is one of those above.
    bool ReadHeader(TWFileStream& stream);

    std::array<char, 4> Identifier {};
    quint32 Size = 0;
    std::array<char, 4> FormType {};
    qint64 DataStart = 0;
    int Kind = ckNone;
};

class TWavAudioFile : public TAbstractAudioFile {
public:
    explicit TWavAudioFile(const QString& fileName);
    ~TWavAudioFile() override;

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

    quint16 FormatTag() const { return FFormatTag; }
    quint16 ExtraSize() const { return FExtraSize; }
    qint64 StreamPosition() const;
    const TWaveChunk& Chunk() const { return *FChunk; }

private:
    [[noreturn]] void Fail(const char* message);

    std::unique_ptr<TWFileStream> FStream;
    // The first 18 bytes of the format chunk, in file order.
    quint16 FFormatTag = 0;
    quint16 FChannels = 0;
    quint32 FSampleRate = 0;
    quint32 FAvgBytesPerSec = 0;
    quint16 FBlockAlign = 0;
    quint16 FBitsPerSample = 0;
    quint16 FExtraSize = 0;
    std::unique_ptr<TWaveChunk> FChunk;
    // The data chunk's size, cut to what the file holds after the chunk's start.
    qint64 FDataSize = 0;
};

} // namespace fardello
