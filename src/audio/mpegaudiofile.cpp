/*
 * Opens an MPEG audio file through a frame loader and a decoder that only reports the decoded
 * frame size. It picks the items to show from the APE, ID3v2 or ID3v1 tag. Size, bitrate and
 * playing time come from frame headers, not from decoded audio, and Read and Seek do nothing.
 */
#include "audio/mpegaudiofile.h"

#include "audio/apev2tag.h"
#include "audio/exceptions.h"
#include "audio/fastmp3size.h"
#include "audio/frameloader.h"
#include "audio/id3v1tag.h"
#include "audio/id3v2tag.h"
#include "audio/mpegdecoder.h"
#include "audio/wfilestream.h"
#include "util/fileops.h"

namespace fardello {

TMpegAudioFile::TMpegAudioFile(const QString& fileName) : TAbstractAudioFile(fileName)
{
    // By the name's own bytes: a name that is not UTF-8 would not survive toUtf8().
    FFileSize = FileSize64(fileName);
    FLoader = std::make_unique<TFrameLoader>(fileName, false);
    FDecoder = std::make_unique<TMpDec>();
    if (!FDecoder->Open(*FLoader)) {
        FDecoder.reset();
        FLoader.reset();
        throw Exception(QStringLiteral("Unable to open the MPEG decoder"));
    }
    FOutFrameSize = FDecoder->DecodedFrameSize();
    // Room for two decoded frames.
    FOutBuffer.resize(size_t(FOutFrameSize) * 2);
    FOutLeft = 0;

    TId3V2Tag v2;
    TId3V1Tag v1;
    TAPEV2Tag ape;
    v2.LoadFromFile(fileName);
    v1.LoadFromFile(fileName);
    ape.LoadFromFile(fileName);
    FTagsFound = (v1.Found() ? ttId3v1 : 0) | (v2.Found() ? ttId3v2 : 0) | (ape.Found() ? ttApeV2 : 0);
    // The audio starts right after the ID3v2 tag.
    if (v2.Found())
        FAudioOffset = v2.Size();
    bool final = false;
    // APE items win when they have an artist; otherwise ID3v2 items, then ID3v1 items, replace
    // them. An APE tag without an artist stays when neither other tag exists.
    if (ape.Found()) {
        FTags = ape.Items();
        final = !TagValue(FTags, QStringLiteral("artist")).isEmpty();
    }
    if (!final) {
        if (v2.Found())
            FTags = v2.Items();
        else if (v1.Found())
            FTags = v1.Items();
    }
}

TMpegAudioFile::~TMpegAudioFile() = default;

qint32 TMpegAudioFile::GetBitrate()
{
    // Constant bitrate shows within 53 frames; otherwise the mean over up to 3000.
    qint64 sum = FLoader->FirstHeader().Bitrate();
    const qint32 first = qint32(sum);
    qint64 taken = 1;
    bool same = true;
    // Example: if the first 53 headers all say 128, the answer is 128 at once. A 160 among them
    // keeps the loop going to 3000 more frames or the last frame, and the integer mean is
    // returned.
    for (int i = 0; i < 3000; ++i) {
        if (!FLoader->NextFrame())
            break;
        const qint32 rate = FLoader->CurrentHeader().Bitrate();
        sum += rate;
        ++taken;
        same = same && rate == first;
        if (same && taken == 53)
            return first;
    }
    return qint32(sum / taken);
}

qint32 TMpegAudioFile::GetChannels() { return FLoader->FirstHeader().Channels(); }
qint64 TMpegAudioFile::GetFileSize() { return FFileSize; }
qint64 TMpegAudioFile::GetPosition() { return FPosition; }

qint64 TMpegAudioFile::GetSize()
{
    FLoader->ScanToEnd(false);
    return FLoader->GetTotalSamples() * 2;
}

qint32 TMpegAudioFile::GetSampleRate() { return FLoader->FirstHeader().SampleRate(); }
qint32 TMpegAudioFile::GetBitsPerSample() { return 16; }
quint8 TMpegAudioFile::GetFileType() { return aftMpeg; }
bool TMpegAudioFile::CanSeek() { return true; }

void TMpegAudioFile::Seek(qint64 position)
{
    // Decoding is not built; positions stay at the start.
    Q_UNUSED(position);
}

bool TMpegAudioFile::Read(void* buffer, qint32& count)
{
    Q_UNUSED(buffer);
    count = 0;
    return false;
}

TDateTime TMpegAudioFile::GetDuration()
{
    if (FLoader->ScanComplete()) {
        // This is bytes per second at 16 bits per sample: 44100 Hz stereo gives 176400. Dividing
        // by 86400 turns seconds into a fraction of a day, so 60 seconds give 60 / 86400.
        const qint64 perSecond = qint64(GetChannels()) * 2 * GetSampleRate();
        return double(static_cast<long double>(GetSize()) / perSecond / 86400.0L);
    }
    // Until every frame has been indexed, the estimate is used, so this call does not scan the
    // file.
    TFastMp3size estimate(FFileName);
    return estimate.GetDuration();
}

} // namespace fardello
