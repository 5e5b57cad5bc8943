/*
 * Opens an Ogg Vorbis file through the vorbisfile library and serves it as 16-bit interleaved PCM
 * through the TAbstractAudioFile interface. The library gets four static callbacks that receive
 * this object as their source, so every read, seek and tell it makes goes to FStream, and
 * CloseCallback resets FStream. FDecoderOpen records whether ov_clear is still owed, and the
 * destructor makes that call. Sizes and positions are in bytes of decoded output, two per sample
 * and channel, converted to and from the library's sample counts.
 */
#include "audio/oggfile.h"

#include "audio/exceptions.h"
#include "audio/oggtag.h"
#include "audio/wfilestream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace fardello {

TOggFile::TOggFile(const QString& fileName, const TOggVorbisLibraries& libraries)
    : TAbstractAudioFile(fileName), FLibrary(libraries.vorbisfile)
{
    if (!FLibrary.Available())
        throw Exception(QStringLiteral("File %1 not found in the path. This file is needed to activate the ogg vorbis support")
                            .arg(FLibrary.FileName()));
    FStream = std::make_unique<TWFileStream>(fileName, kModeReadShareAll);
    // The fields follow the library's struct order: read, seek, close, tell.
    const ov_callbacks callbacks {&TOggFile::ReadCallback, &TOggFile::SeekCallback, &TOggFile::CloseCallback,
                                  &TOggFile::TellCallback};
    // On failure the library leaves the source open; FStream is freed with the reader.
    if (FLibrary.ov_open_callbacks(this, &FVorbisFile, nullptr, 0, callbacks) < 0)
        throw Exception(QStringLiteral("\"%1\" is not a Ogg bitstream").arg(fileName));
    // Set only once the open succeeded, so the destructor calls ov_clear just for a decoder that
    // exists.
    FDecoderOpen = true;
    FInfo = FLibrary.ov_info(&FVorbisFile, -1);
    FPcmTotal = FLibrary.ov_pcm_total(&FVorbisFile, -1);
    // A destructor does not run when a constructor throws, so each failure from here on clears the
    // decoder itself before throwing.
    if (!FInfo || FPcmTotal < 0 || FInfo->channels <= 0) {
        FLibrary.ov_clear(&FVorbisFile);
        FDecoderOpen = false;
        throw Exception(QStringLiteral("\"%1\" is not a Ogg bitstream").arg(fileName));
    }
    try {
        // Two bytes per sample and channel: 1,000,000 stereo samples make 4,000,000 bytes. The
        // catch clears the decoder, then passes the exception on.
        FTotalBytes = CheckedPcmSize(FPcmTotal, 2 * qint64(FInfo->channels));
    } catch (const Exception&) {
        FLibrary.ov_clear(&FVorbisFile);
        FDecoderOpen = false;
        throw;
    }

    // The comments are read in a second pass by TOggTag; a file whose comments cannot be read
    // still opens.
    TOggTag tag(fileName);
    FTagsFound = 0;
    if (tag.Read(libraries)) {
        FTagsFound = ttVorbis;
        FTags = tag.Comments();
    }
}

TOggFile::~TOggFile()
{
    if (FDecoderOpen)
        FLibrary.ov_clear(&FVorbisFile); // closes the source through CloseCallback
}

size_t TOggFile::ReadCallback(void* buffer, size_t size, size_t count, void* source)
{
    auto* self = static_cast<TOggFile*>(source);
    if (size == 0 || count == 0 || !self->FStream)
        return 0;
    // Caps the request so size × count fits qint32: with size 1 and a count of 3,000,000,000,
    // count drops to 2,147,483,647. The answer is in whole items, as fread answers.
    count = std::min(count, size_t(std::numeric_limits<qint32>::max()) / size);
    return size_t(self->FStream->Read(buffer, qint64(size * count))) / size;
}

int TOggFile::SeekCallback(void* source, ogg_int64_t offset, int whence)
{
    auto* self = static_cast<TOggFile*>(source);
    // An exception must not cross the library's C frames: an unknown origin is a failed seek.
    if (!self->FStream || whence < 0 || whence > 2)
        return -1;
    // Values 0 to 2 are cast straight to TSeekOrigin; the library expects 0 for success and -1 for
    // failure.
    return self->FStream->Seek(offset, TSeekOrigin(whence)) < 0 ? -1 : 0;
}

int TOggFile::CloseCallback(void* source)
{
    // After this, the other callbacks answer failure or end of data, and GetFileSize answers 0.
    static_cast<TOggFile*>(source)->FStream.reset();
    return 0;
}

long TOggFile::TellCallback(void* source)
{
    auto* self = static_cast<TOggFile*>(source);
    return self->FStream ? long(self->FStream->Position()) : -1;
}

qint32 TOggFile::GetBitrate() { return qint32(FInfo->bitrate_nominal); }
qint32 TOggFile::GetChannels() { return FInfo->channels; }
qint64 TOggFile::GetFileSize() { return FStream ? FStream->Size() : 0; }
// Sample position times two bytes times channels: sample 44,100 of a stereo stream is byte
// 176,400.
qint64 TOggFile::GetPosition() { return FLibrary.ov_pcm_tell(&FVorbisFile) * 2 * FInfo->channels; }
qint64 TOggFile::GetSize() { return FTotalBytes; }
qint32 TOggFile::GetSampleRate() { return qint32(FInfo->rate); }
qint32 TOggFile::GetBitsPerSample() { return 16; }
quint8 TOggFile::GetFileType() { return aftOgg; }
bool TOggFile::CanSeek() { return true; }

void TOggFile::Seek(qint64 position)
{
    // Bytes back to samples, rounding down: byte 10 of a stereo stream is sample 2.
    FLibrary.ov_pcm_seek(&FVorbisFile, position / (2 * qint64(FInfo->channels)));
}

bool TOggFile::Read(void* buffer, qint32& count)
{
    char* out = static_cast<char*>(buffer);
    const qint32 wanted = count;
    qint32 done = 0;
    while (done < wanted) {
        // Asks for little-endian (0), 16-bit (2), signed (1) samples. One call may deliver fewer
        // bytes than asked, so the loop runs until the buffer is full or the call answers 0 (end)
        // or a negative error.
        const long got = FLibrary.ov_read(&FVorbisFile, out + done, wanted - done, 0, 2, 1, &FBitstream);
        if (got <= 0)
            break;
        done += qint32(got);
    }
    // Pads the tail with silence so the whole buffer holds defined data; count then reports only
    // the decoded part.
    if (done < wanted)
        std::memset(out + done, 0, size_t(wanted - done));
    count = done;
    return done > 0;
}

bool TOggFile::RemoveTags(quint32 kinds)
{
    // Nothing is written: the answer is false only when the Vorbis kind is among those asked for.
    return (kinds & ttVorbis) == 0;
}

bool TOggFile::SaveTags(quint32 kinds)
{
    return (kinds & ttVorbis) == 0;
}

} // namespace fardello
