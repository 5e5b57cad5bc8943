/*
 * Builds an AC-3 reader in a fixed order: it claims the process-wide decoder, reads tags, applies
 * default settings and finds the first frame, then derives the PCM size from the frame count.
 * g_slot marks which reader holds the claim. Release frees the decoder only for that reader, so
 * both the constructor's failure paths after the claim and the destructor go through it.
 */
#include "audio/ac3file.h"

#include "audio/ac3frame.h"
#include "audio/exceptions.h"
#include "audio/platform/ac3decoder.h"
#include "audio/wfilestream.h"

namespace fardello {

namespace {

// Example: 1536 samples × 2 bytes × 2 channels is 6144 PCM bytes per frame.
constexpr qint64 kSamplesPerFrame = 1536;

// The reader that holds the decoder.
TAc3File* g_slot = nullptr;

} // namespace

TAc3File::TAc3File(const QString& fileName) : TAbstractAudioFile(fileName)
{
    // While one reader lives, a second is refused before it opens its file.
    if (g_slot)
        throw Exception(QStringLiteral("AZID.DLL allow only one AC3 stream to be decoded at a time"));
    FStream = std::make_unique<TWFileStream>(fileName, kModeReadShareAll);
    if (ac3::Init() != 0) {
        // Init failed before the claim was made, so only the stream is dropped.
        FStream.reset();
        throw Exception(QStringLiteral("AZID.DLL initialization failed"));
    }
    g_slot = this;
    FTags << QStringLiteral("DECODER=") + QString::fromLatin1(ac3::Copyright());
    // ID3v2, else ID3v1, in place of the decoder line.
    ReadTags(ttId3v2);
    // The decoder line was added first. It stays in FTags when neither tag is found, because
    // ReadTags replaces FTags only when it finds a tag.
    if (FTagsFound == 0)
        ReadTags(ttId3v1);

    if (ac3::RegSettings(ac3::TAc3Settings {}) != 0) {
        Release();
        throw Exception(QStringLiteral("AZID.DLL send setting failed"));
    }
    FChannels = ac3::GetChannels();

    const std::optional<TAc3FrameHeader> first = FindFirstAc3Frame(*FStream);
    if (!first) {
        Release();
        throw Exception(QStringLiteral("Invalid AC3 file"));
    }
    FSampleRateCode = quint8(first->sampleRateCode);
    FFrameSizeCode = quint8(first->frameSizeCode);
    FFirstFrame = first->offset;
    FStream->Seek(FFirstFrame, soBeginning);
    // Example: sample-rate code 0 and frame-size code 8 give 128 words, which is 256 bytes.
    FFrameSize = Ac3FrameBytes(FFrameSizeCode, FSampleRateCode);
    // A trailing partial frame does not count.
    const qint64 frames = (FStream->Size() - FFirstFrame) / FFrameSize;
    FTotalBytes = kSamplesPerFrame * frames * 2 * FChannels;
}

TAc3File::~TAc3File()
{
    Release();
}

void TAc3File::Release()
{
    // The decoder and the slot are this reader's only while it holds them.
    if (g_slot == this) {
        ac3::Free();
        g_slot = nullptr;
    }
    FStream.reset();
}

qint32 TAc3File::GetBitrate() { return Ac3Bitrate(FFrameSizeCode) * 1000; }
qint32 TAc3File::GetChannels() { return FChannels; }
qint64 TAc3File::GetFileSize() { return FStream ? FStream->Size() : 0; }
qint64 TAc3File::GetPosition() { return FPosition; }
qint64 TAc3File::GetSize() { return FTotalBytes; }
qint32 TAc3File::GetSampleRate() { return Ac3SampleRate(FSampleRateCode); }
qint32 TAc3File::GetBitsPerSample() { return 16; }
quint8 TAc3File::GetFileType() { return aftAc3; }
bool TAc3File::CanSeek() { return true; }

void TAc3File::Seek(qint64 position)
{
    // To the frame holding the position; its samples would come from the decoder.
    const qint64 sampleBytes = 2 * qint64(FChannels);
    // A negative position, or a reader with no channels, leaves the position unchanged.
    if (position < 0 || sampleBytes <= 0)
        return;
    // Example: for stereo, position 10001 aligns down to 10000, which lies in frame 10000 / 6144 =
    // 1, so the stream moves to the second frame.
    const qint64 aligned = position / sampleBytes * sampleBytes;
    const qint64 frame = aligned / (kSamplesPerFrame * sampleBytes);
    FStream->Seek(FFirstFrame + frame * FFrameSize, soBeginning);
    FPosition = aligned;
}

bool TAc3File::Read(void* buffer, qint32& count)
{
    Q_UNUSED(buffer);
    count = 0;
    return false;
}

} // namespace fardello
