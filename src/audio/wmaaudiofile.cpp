/*
 * Wraps the Windows Media synchronous reader as an audio file. The constructor opens the reader,
 * insists on exactly one output that carries audio, turns every file-level attribute into a tag
 * line, and selects that output's stream for reading samples. Positions are PCM byte offsets: Seek
 * converts them to the reader's 100 ns units through the average byte rate, and Read hands out the
 * bytes of one decoded sample at a time from FSampleBuffer. Tags are never written back.
 */
#include "audio/wmaaudiofile.h"

#include "audio/bytes.h"
#include "audio/exceptions.h"
#include "audio/wfilestream.h"

#include <algorithm>
#include <cstring>

namespace fardello {

using namespace wm;

// Maps attribute names to tag names for TagNameOf; BannerImageData has an empty tag name, so its
// line holds the value text alone.
const TWMAAttrRec kWMAAttributes[42] = {
    {"Title", "TITLE"},
    {"Author", "ARTIST"},
    {"Description", "DESCRIPTION"},
    {"Rating", "RATING"},
    {"Copyright", "COPYRIGHT"},
    {"Duration", "DURATION"},
    {"Bitrate", "BITRATE"},
    {"Seekable", "SEEKABLE"},
    {"Stridable", "STRIDABLE"},
    {"Broadcast", "BROADCAST"},
    {"Use_DRM", "USEDRM"},
    {"DRM_Flags", "DRMFLAGS"},
    {"DRM_Level", "DRMLEVEL"},
    {"Is_Protected", "PROTECTED"},
    {"Is_Trusted", "TRUSTED"},
    {"Signature_Name", "SIGNATURE"},
    {"HasAudio", "HASAUDIO"},
    {"HasImage", "HASIMAGE"},
    {"HasScript", "HASSCRIPT"},
    {"HasVideo", "HASVIDEO"},
    {"CurrentBitrate", "BITRATE"},
    {"OptimalBitrate", "OPTIMALBITRATE"},
    {"WM/AlbumTitle", "ALBUM"},
    {"WM/Composer", "COMPOSER"},
    {"WM/Lyrics", "WRITER"},
    {"WM/Track", "TRACK"},
    {"WM/TrackNumber", "TRACKNUMBER"},
    {"WM/PromotionURL", "WEB"},
    {"WM/AlbumCoverURL", "COVERWEB"},
    {"WM/Genre", "GENRE"},
    {"WM/Year", "YEAR"},
    {"WM/GenreID", "GENREID"},
    {"WM/MCDI", "MCDI"},
    {"BannerImageType", "BANNERIMAGETYPE"},
    {"BannerImageData", ""},
    {"BannerImageURL", "BANNERIMAGEWEB"},
    {"CopyrightURL", "COPYRIGHTWEB"},
    {"NSC_Name", "RADIONAME"},
    {"NSC_Address", "RADIOADDRESS"},
    {"NSC_Phone", "RADIOPHONE"},
    {"NSC_Email", "RADIOEMAIL"},
    {"NSC_Description", "RADIODESCRIPTION"},
};

namespace {

QString Hex(HRESULT hr)
{
    // Eight upper-case hex digits padded with zeros, e.g. 255 gives 0x000000FF.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(hr, 8, 16, QLatin1Char('0')).toUpper();
}

// The tag name of an attribute: the last row of that name wins; unknown names stay as they are.
QString TagNameOf(const QString& name)
{
    // Compared without case, so "wm/genre" finds the WM/Genre row.
    for (int i = int(std::size(kWMAAttributes)) - 1; i >= 0; --i)
        if (name.compare(QLatin1String(kWMAAttributes[i].WMName), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(kWMAAttributes[i].TagName);
    return name;
}

bytes::View ViewOf(const QByteArray& b)
{
    return bytes::View(reinterpret_cast<const std::uint8_t*>(b.constData()), size_t(b.size()));
}

qint64 LE64(const QByteArray& b)
{
    const bytes::View v = ViewOf(b);
    // Two little-endian 32-bit halves, the low one first: bytes 01 00 00 00 00 00 00 00 give 1.
    return qint64(quint64(bytes::LE32(v, 0)) | (quint64(bytes::LE32(v, 4)) << 32));
}

// The text of a value by its data type, as the tag line shows it.
QString ValueText(const TAttribute& a)
{
    const bytes::View v = ViewOf(a.value);
    switch (a.type) {
    case WMT_TYPE_DWORD:
        return QStringLiteral("=%1").arg(bytes::LE32(v, 0));
    case WMT_TYPE_STRING: {
        // String values are UTF-16LE bytes: the size is halved, so an odd last byte is left out,
        // and the text is cut at the first NUL so the terminator the value carries is not shown.
        QString text(a.value.size() / 2, Qt::Uninitialized);
        std::memcpy(text.data(), a.value.constData(), size_t(text.size()) * 2);
        const qsizetype nul = text.indexOf(QChar(0));
        return QLatin1Char('=') + (nul < 0 ? text : text.left(nul));
    }
    case WMT_TYPE_BINARY:
        return QStringLiteral("= Binary of length(%1)").arg(a.value.size());
    case WMT_TYPE_BOOL:
        // A bool shows its first byte as a number, or 0 when the value is empty.
        return QStringLiteral("=%1").arg(a.value.isEmpty() ? 0 : quint8(a.value.at(0)));
    case WMT_TYPE_QWORD:
        return QStringLiteral("=%1").arg(LE64(a.value));
    case WMT_TYPE_WORD:
        return QStringLiteral("=%1").arg(bytes::LE16(v, 0));
    case WMT_TYPE_GUID:
        return QLatin1Char('=') + GuidText(a.value);
    default:
        return QStringLiteral("= Unknown data of length(%1)").arg(a.value.size());
    }
}

} // namespace

TWMAAudioFile::TWMAAudioFile(const QString& fileName) : TAbstractAudioFile(fileName)
{
    // Sized by a directory search on the name, apart from the reader, so the size does not depend
    // on Open.
    FFileSize = GetFileSizeByName(fileName.toUtf8());
    HRESULT hr = FSyncReader.Open(fileName);
    if (hr != S_OK)
        throw Exception(QStringLiteral("Failed to open the wm file - %1").arg(Hex(hr)));
    hr = FSyncReader.GetOutputCount(FOutputCount);
    if (hr != S_OK)
        Fail(QStringLiteral("Failed to get the raw output count - %1").arg(Hex(hr)));
    // Only a file with exactly one output is read; output 0 is the one used from here on.
    if (FOutputCount != 1)
        Fail(QStringLiteral("This Windows Media file contains too many outputs (%1)").arg(FOutputCount));
    hr = FSyncReader.GetOutputProps(0, FMediaType);
    if (hr != S_OK)
        Fail(QStringLiteral("Failed to get the props for output %1 - %2").arg(0).arg(Hex(hr)));
    if (FMediaType.majorType != TMajorType::Audio)
        Fail(QStringLiteral("WMA doesn't contains Audio data"));
    // This byte rate converts between PCM bytes and reader time, both in Seek and for the total
    // size.
    FAvgBytesPerSec = FMediaType.format.avgBytesPerSec;

    quint16 count = 0;
    hr = FSyncReader.GetAttributeCount(0, count);
    if (hr != S_OK)
        Fail(QStringLiteral("Failed to get WMA attribute count - %1").arg(Hex(hr)));
    // Attributes are read by index in order, so the tag lines keep that order.
    for (quint16 i = 0; i < count; ++i)
        ReadAttribute(i);

    // The samples of the output's own stream (the only one there is).
    hr = FSyncReader.GetStreamNumberForOutput(0, FStreamNumber);
    // Stream samples are asked for only when the stream number was found; either failure ends in
    // the same message.
    if (hr == S_OK)
        hr = FSyncReader.SetReadStreamSamples(FStreamNumber, false);
    if (hr != S_OK)
        Fail(QStringLiteral("Failed to set the output allocator - %1").arg(Hex(hr)));
    quint32 bufferSize = 0;
    hr = FSyncReader.GetMaxOutputSampleSize(0, bufferSize);
    if (hr != S_OK)
        Fail(QStringLiteral("Failed to set the output allocator - %1").arg(Hex(hr)));
    // Sized to the largest sample the output can produce; Read copies no more of a sample than
    // this.
    FSampleBuffer.resize(bufferSize);
    FPosition = 0;
    // The duration is in 100 ns units, 10,000,000 to the second; CheckedPcmSize derives the PCM
    // byte count from it and the byte rate.
    FTotalBytes = CheckedPcmSize(FDuration, FAvgBytesPerSec, 10000000);
}

TWMAAudioFile::~TWMAAudioFile()
{
    FSyncReader.Close();
}

void TWMAAudioFile::Fail(const QString& message)
{
    FSyncReader.Close();
    throw Exception(message);
}

void TWMAAudioFile::ReadAttribute(quint16 index)
{
    TAttribute a;
    if (FSyncReader.GetAttributeByIndex(index, 0, a) != S_OK)
        return; // skipped, as an attribute that cannot be read is
    if (a.name.compare(QLatin1String("duration"), Qt::CaseInsensitive) == 0)
        FDuration = qMax<qint64>(LE64(a.value), 0);
    else if (a.name.compare(QLatin1String("bitrate"), Qt::CaseInsensitive) == 0)
        FBitrate = qint32(bytes::LE32(ViewOf(a.value), 0));
    else if (a.name.compare(QLatin1String("seekable"), Qt::CaseInsensitive) == 0)
        FNotSeekable = a.value.isEmpty() || a.value.at(0) == 0;
    // Every readable attribute becomes a tag line, including those also kept in the fields above.
    FTags << TagNameOf(a.name) + ValueText(a);
}

qint32 TWMAAudioFile::GetBitrate() { return FBitrate; }
qint32 TWMAAudioFile::GetChannels() { return FMediaType.format.channels; }
qint64 TWMAAudioFile::GetFileSize() { return FFileSize; }
qint64 TWMAAudioFile::GetPosition() { return FPosition; }
qint64 TWMAAudioFile::GetSize() { return FTotalBytes; }
qint32 TWMAAudioFile::GetSampleRate() { return qint32(FMediaType.format.samplesPerSec); }
qint32 TWMAAudioFile::GetBitsPerSample() { return FMediaType.format.bitsPerSample; }
quint8 TWMAAudioFile::GetFileType() { return aftWma; }
bool TWMAAudioFile::CanSeek() { return true; }
bool TWMAAudioFile::RemoveTags(quint32) { return false; }
bool TWMAAudioFile::SaveTags(quint32) { return false; }

void TWMAAudioFile::Seek(qint64 position)
{
    // Negative positions are ignored, and so is any seek while the byte rate is 0, which would
    // divide by zero.
    if (position < 0 || FAvgBytesPerSec == 0)
        return;
    // Bytes to 100 ns units, with the product taken in 128 bits so a large position cannot
    // overflow: at 176400 bytes a second, position 352800 gives 20,000,000, that is 2 s.
    const qint64 start = qint64(static_cast<__int128>(position) * 10000000 / FAvgBytesPerSec);
    // The range runs from start to the end of the playing time, never negative. Only when the
    // reader accepts it do the position and the buffered sample change; the leftover sample is
    // dropped so the next Read fetches one from the new place.
    if (FSyncReader.SetRange(start, qMax<qint64>(FDuration - start, 0)) == S_OK) {
        FPosition = position;
        FSampleLength = 0;
        FSampleOffset = 0;
    }
}

bool TWMAAudioFile::Read(void* buffer, qint32& count)
{
    char* out = static_cast<char*>(buffer);
    const qint32 wanted = qMax(count, 0);
    // Serves what remains of the last sample first.
    qint32 done = std::min(wanted, FSampleLength - FSampleOffset);
    std::memcpy(out, FSampleBuffer.data() + FSampleOffset, size_t(done));
    FSampleOffset += done;
    if (done < wanted) {
        // At most one new sample per call.
        QByteArray sample;
        // When no sample comes, the bytes already copied are still reported through count, and
        // false tells the caller the stream is done.
        if (FSyncReader.GetNextSample(FStreamNumber, sample) != S_OK) {
            count = done;
            FPosition += done;
            return false;
        }
        // A sample larger than the buffer is cut to the buffer's size.
        FSampleLength = qint32(std::min<qsizetype>(sample.size(), qsizetype(FSampleBuffer.size())));
        std::memcpy(FSampleBuffer.data(), sample.constData(), size_t(FSampleLength));
        const qint32 more = std::min(wanted - done, FSampleLength);
        std::memcpy(out + done, FSampleBuffer.data(), size_t(more));
        // What this call did not take stays in the buffer from FSampleOffset on, for the next
        // Read.
        FSampleOffset = more;
        done += more;
    }
    // count may come back smaller than asked even on success: with 1000 bytes left and a new
    // sample of 3000 for a 4096 request, this answers 4000 and true.
    count = done;
    FPosition += done;
    return true;
}

} // namespace fardello
