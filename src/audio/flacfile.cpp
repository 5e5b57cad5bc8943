#include "audio/flacfile.h"

#include "audio/bytes.h"
#include "audio/exceptions.h"
#include "audio/streamstart.h"
#include "audio/wfilestream.h"

#include <QByteArray>

#include <array>
#include <cstring>
#include <vector>

namespace fardello {

namespace {

enum BlockType { kStreamInfo = 0, kVorbisComment = 4 };

// STREAMINFO, 34 bytes: min/max block size (16 bits each), min/max frame size (24 bits each),
// sample rate (20 bits), channels - 1 (3 bits), bits per sample - 1 (5 bits), total samples
// (36 bits), MD5 of the audio (128 bits).
bool ParseStreamInfo(bytes::View b, TFlacStreamInfo& info)
{
    if (b.size() < 34)
        return false;
    info.sampleRate = qint32(bytes::BE24(b, 10) >> 4);
    info.channels = ((b[12] >> 1) & 0x07) + 1;
    info.bitsPerSample = (((b[12] & 0x01) << 4) | (b[13] >> 4)) + 1;
    info.totalSamples = (qint64(b[13] & 0x0F) << 32) | bytes::BE32(b, 14);
    return true;
}

// A Vorbis comment block: vendor length and text, comment count, each length and text, all
// lengths little-endian 32 bits. Stops at the first comment that passes the block's end.
QStringList ParseVorbisComment(bytes::View b)
{
    QStringList lines;
    std::size_t at = 4 + std::size_t(bytes::LE32(b, 0));
    if (!bytes::Has(b, at, 4))
        return lines;
    const quint32 count = bytes::LE32(b, at);
    at += 4;
    for (quint32 i = 0; i < count && bytes::Has(b, at, 4); ++i) {
        const std::size_t length = bytes::LE32(b, at);
        at += 4;
        if (!bytes::Has(b, at, length))
            break;
        lines << QString::fromUtf8(reinterpret_cast<const char*>(b.data() + at), qsizetype(length));
        at += length;
    }
    return lines;
}

} // namespace

TFLACFile::TFLACFile(const QString& fileName) : TAbstractAudioFile(fileName)
{
    FAudioOffset = ReadTags(ttId3v1 | ttId3v2);

    TWFileStream stream(fileName, kModeReadShareAll);
    FFileSize = stream.Size();
    SkipId3v2Tags(stream);
    std::array<char, 4> magic {};
    if (stream.Read(magic.data(), 4) != 4 || std::memcmp(magic.data(), "fLaC", 4) != 0)
        throw Exception(QStringLiteral("\"%1\" is not a FLAC stream").arg(fileName));

    // The metadata blocks up to the one flagged last; a block cut short by the end of the
    // file ends the walk.
    QStringList comments;
    bool hasComments = false;
    for (;;) {
        std::array<std::uint8_t, 4> header {};
        if (stream.Read(header.data(), 4) != 4)
            break;
        const bool last = header[0] & 0x80;
        const int type = header[0] & 0x7F;
        const qint64 length = bytes::BE24(bytes::View(header.data(), header.size()), 1);
        const qint64 start = stream.Position();
        if (start + length > FFileSize)
            break;
        if (type == kStreamInfo || (type == kVorbisComment && !hasComments)) {
            std::vector<std::uint8_t> body(static_cast<size_t>(length));
            if (stream.Read(body.data(), length) != length)
                break;
            const bytes::View view(body.data(), body.size());
            if (type == kStreamInfo && !FHasStreamInfo) {
                FHasStreamInfo = ParseStreamInfo(view, FInfo);
                if (FHasStreamInfo && FInfo.sampleRate == 0)
                    throw Exception(QStringLiteral("\"%1\" has no valid FLAC stream information").arg(fileName));
            } else if (type == kVorbisComment) {
                comments = ParseVorbisComment(view);
                hasComments = true;
            }
        }
        if (last)
            break;
        stream.Seek(start + length, soBeginning);
    }
    // ID3 tags stay first, as the other readers keep them; the format's own comments fill in.
    if (hasComments) {
        FTagsFound |= ttVorbis;
        if ((FTagsFound & (ttId3v1 | ttId3v2)) == 0)
            FTags = comments;
    }
}

qint32 TFLACFile::GetBitrate()
{
    if (FInfo.totalSamples <= 0 || FInfo.sampleRate <= 0)
        return 0;
    const long double seconds = static_cast<long double>(FInfo.totalSamples) / FInfo.sampleRate;
    return qint32(qMin<long double>((FFileSize - FAudioOffset) * 8.0L / seconds, 2147483647.0L));
}

qint32 TFLACFile::GetChannels() { return FHasStreamInfo ? FInfo.channels : 2; }
qint64 TFLACFile::GetFileSize() { return FFileSize; }
qint64 TFLACFile::GetPosition() { return 0; }
// 36 bits of samples × 2 bytes × 8 channels stays far inside 64 bits.
qint64 TFLACFile::GetSize() { return FHasStreamInfo ? FInfo.totalSamples * 2 * FInfo.channels : 0; }
qint32 TFLACFile::GetSampleRate() { return FHasStreamInfo ? FInfo.sampleRate : 44100; }
qint32 TFLACFile::GetBitsPerSample() { return 16; }
quint8 TFLACFile::GetFileType() { return aftFlac; }
void TFLACFile::Seek(qint64) {}
bool TFLACFile::CanSeek() { return true; }

bool TFLACFile::Read(void* buffer, qint32& count)
{
    Q_UNUSED(buffer);
    count = 0;
    return false;
}

bool TFLACFile::RemoveTags(quint32 kinds) { return TAbstractAudioFile::RemoveTags(kinds & (ttId3v1 | ttId3v2)); }
bool TFLACFile::SaveTags(quint32 kinds) { return TAbstractAudioFile::SaveTags(kinds & (ttId3v1 | ttId3v2)); }

} // namespace fardello
