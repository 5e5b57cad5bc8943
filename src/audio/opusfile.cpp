/*
 * Opens an Ogg Opus file through the opusfile library and serves it as 16-bit stereo PCM at 48
 * kHz. The library reads through four static callbacks that get this object as their source and
 * act on FStream, and CloseCallback drops it. FOpusFile is non-null only while the library handle
 * still needs op_free, which the destructor performs. Sizes and positions are in output bytes,
 * four per stereo sample frame, converted from the library's per-channel sample counts.
 */
#include "audio/opusfile.h"

#include "audio/exceptions.h"
#include "audio/wfilestream.h"

#include <cstring>

namespace fardello {

namespace {
constexpr qint32 kOpusRate = 48000;
constexpr qint32 kOutputChannels = 2;
} // namespace

TOpusFile::TOpusFile(const QString& fileName, const TOpusFileLibrary& library) : TAbstractAudioFile(fileName), FLibrary(library)
{
    if (!FLibrary.Available())
        throw Exception(QStringLiteral("File %1 not found in the path. This file is needed to activate the Opus support")
                            .arg(FLibrary.FileName()));
    FStream = std::make_unique<TWFileStream>(fileName, kModeReadShareAll);
    // The fields follow the library's struct order: read, seek, tell, close.
    const OpusFileCallbacks callbacks {&TOpusFile::ReadCallback, &TOpusFile::SeekCallback, &TOpusFile::TellCallback,
                                       &TOpusFile::CloseCallback};
    // On failure the library leaves the source open; FStream is freed with the reader.
    FOpusFile = FLibrary.op_open_callbacks(this, &callbacks, nullptr, 0, nullptr);
    // Frees whatever handle exists and throws, so no code after a fail() call runs; the destructor
    // does not run for a throwing constructor, so this freeing is the only one.
    const auto fail = [&] {
        if (FOpusFile)
            FLibrary.op_free(FOpusFile);
        FOpusFile = nullptr;
        throw Exception(QStringLiteral("\"%1\" is not an Opus bitstream").arg(fileName));
    };
    if (!FOpusFile)
        fail();
    FPcmTotal = FLibrary.op_pcm_total(FOpusFile, -1);
    FStreamChannels = FLibrary.op_channel_count(FOpusFile, -1);
    // The stream's own channel count is only checked to be positive: the output is stereo whatever
    // the stream carries.
    if (FPcmTotal < 0 || FStreamChannels <= 0)
        fail();
    try {
        // Four output bytes per sample frame, whatever the stream's channels: 48,000 frames (one
        // second) make 192,000 bytes. The catch frees the handle, then passes the exception on.
        FTotalBytes = CheckedPcmSize(FPcmTotal, 2 * kOutputChannels);
    } catch (const Exception&) {
        FLibrary.op_free(FOpusFile);
        FOpusFile = nullptr;
        throw;
    }

    // op_tags may answer null; then no comments are taken and FTagsFound is left as it was.
    // Entries are taken by their stored length and decoded as UTF-8.
    if (const OpusTags* tags = FLibrary.op_tags(FOpusFile, -1)) {
        for (int i = 0; i < tags->comments; ++i)
            if (tags->user_comments[i] && tags->comment_lengths[i] >= 0)
                FTags << QString::fromUtf8(tags->user_comments[i], tags->comment_lengths[i]);
        FTagsFound = ttVorbis;
    }
}

TOpusFile::~TOpusFile()
{
    if (FOpusFile)
        FLibrary.op_free(FOpusFile); // closes the source through CloseCallback
}

int TOpusFile::ReadCallback(void* source, unsigned char* buffer, int count)
{
    auto* self = static_cast<TOpusFile*>(source);
    // A closed stream or a request of no bytes reads as end of data; otherwise the stream's byte
    // count is the answer.
    if (!self->FStream || count <= 0)
        return 0;
    return int(self->FStream->Read(buffer, count));
}

int TOpusFile::SeekCallback(void* source, opus_int64 offset, int whence)
{
    auto* self = static_cast<TOpusFile*>(source);
    if (!self->FStream || whence < 0 || whence > 2)
        return -1;
    // Values 0 to 2 are cast straight to TSeekOrigin; the library expects 0 for success and -1 for
    // failure.
    return self->FStream->Seek(offset, TSeekOrigin(whence)) < 0 ? -1 : 0;
}

opus_int64 TOpusFile::TellCallback(void* source)
{
    auto* self = static_cast<TOpusFile*>(source);
    return self->FStream ? self->FStream->Position() : -1;
}

int TOpusFile::CloseCallback(void* source)
{
    // After this, the other callbacks answer failure or end of data, and GetFileSize answers 0.
    static_cast<TOpusFile*>(source)->FStream.reset();
    return 0;
}

qint32 TOpusFile::GetBitrate() { return FLibrary.op_bitrate(FOpusFile, -1); }
qint32 TOpusFile::GetChannels() { return kOutputChannels; }
qint64 TOpusFile::GetFileSize() { return FStream ? FStream->Size() : 0; }
// op_pcm_tell counts sample frames; times four bytes gives the byte position, so frame 48,000 is
// byte 192,000.
qint64 TOpusFile::GetPosition() { return FLibrary.op_pcm_tell(FOpusFile) * 2 * kOutputChannels; }
qint64 TOpusFile::GetSize() { return FTotalBytes; }
qint32 TOpusFile::GetSampleRate() { return kOpusRate; }
qint32 TOpusFile::GetBitsPerSample() { return 16; }
quint8 TOpusFile::GetFileType() { return aftOpus; }
bool TOpusFile::CanSeek() { return true; }

void TOpusFile::Seek(qint64 position)
{
    // Negative positions are ignored; a byte position inside a frame rounds down, so byte 7 is
    // frame 1.
    if (position >= 0)
        FLibrary.op_pcm_seek(FOpusFile, position / (2 * kOutputChannels));
}

bool TOpusFile::Read(void* buffer, qint32& count)
{
    auto* out = static_cast<opus_int16*>(buffer);
    // Whole stereo frames only: the library counts in 16-bit values.
    const qint32 wantedValues = qMax(count, 0) / 4 * 2;
    qint32 doneValues = 0;
    while (doneValues < wantedValues) {
        // The answer is in sample frames, not values, hence the multiply by two. 0 (end of stream)
        // and negative errors both stop the loop.
        const int frames = FLibrary.op_read_stereo(FOpusFile, out + doneValues, wantedValues - doneValues);
        if (frames <= 0)
            break;
        doneValues += frames * kOutputChannels;
    }
    const qint32 doneBytes = doneValues * 2;
    // The bytes left unfilled, including the 1 to 3 cut off by the whole-frame rounding, are set
    // to silence. count then reports only the decoded bytes.
    if (doneBytes < count)
        std::memset(static_cast<char*>(buffer) + doneBytes, 0, size_t(count - doneBytes));
    count = doneBytes;
    return doneBytes > 0;
}

bool TOpusFile::RemoveTags(quint32 kinds)
{
    // Nothing is rewritten: the answer is false when the Vorbis kind is asked for, and true for
    // any other set of kinds.
    return (kinds & ttVorbis) == 0;
}

bool TOpusFile::SaveTags(quint32 kinds)
{
    return (kinds & ttVorbis) == 0;
}

} // namespace fardello
