#include "audio/platform/asfreader.h"

#include "audio/bytes.h"
#include "audio/exceptions.h"
#include "audio/wfilestream.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace fardello::wm {

namespace {

using Guid = std::array<std::uint8_t, 16>;

// A GUID as the file stores it: the first three fields little-endian, the last eight bytes as written.
constexpr Guid MakeGuid(quint32 d1, quint16 d2, quint16 d3, std::array<std::uint8_t, 8> d4)
{
    return {std::uint8_t(d1), std::uint8_t(d1 >> 8), std::uint8_t(d1 >> 16), std::uint8_t(d1 >> 24),
            std::uint8_t(d2), std::uint8_t(d2 >> 8), std::uint8_t(d3), std::uint8_t(d3 >> 8),
            d4[0], d4[1], d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]};
}

constexpr Guid kHeaderObject = MakeGuid(0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
constexpr Guid kFileProperties = MakeGuid(0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
constexpr Guid kStreamProperties = MakeGuid(0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
constexpr Guid kHeaderExtension = MakeGuid(0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
constexpr Guid kExtendedStreamProperties = MakeGuid(0x14E6A5CB, 0xC672, 0x4332, {0x83, 0x99, 0xA9, 0x69, 0x52, 0x06, 0x5B, 0x5A});
constexpr Guid kContentDescription = MakeGuid(0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
constexpr Guid kExtendedContentDescription = MakeGuid(0xD2D0A440, 0xE307, 0x11D2, {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50});
constexpr Guid kContentEncryption = MakeGuid(0x2211B3FB, 0xBD23, 0x11D2, {0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E});
constexpr Guid kExtendedContentEncryption = MakeGuid(0x298AE614, 0x2622, 0x4C17, {0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C});
constexpr Guid kAudioMedia = MakeGuid(0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
constexpr Guid kVideoMedia = MakeGuid(0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
constexpr Guid kCommandMedia = MakeGuid(0x59DACFC0, 0x59E6, 0x11D0, {0xA3, 0xAC, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6});
constexpr Guid kJfifMedia = MakeGuid(0xB61BE100, 0x5B4E, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
constexpr Guid kDegradableJpegMedia = MakeGuid(0x35907DE0, 0xE415, 0x11CF, {0xA9, 0x17, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});

// A header larger than this is damage, not cover art.
constexpr qint64 kMaxHeaderSize = 256 * 1024 * 1024;
// Outputs of more channels than this are not decoded by anything.
constexpr quint16 kMaxChannels = 32;
// Objects nest only inside the header extension (and a stream properties object inside
// extended stream properties).
constexpr int kMaxDepth = 2;

bytes::View ViewOf(const QByteArray& b)
{
    return bytes::View(reinterpret_cast<const std::uint8_t*>(b.constData()), size_t(b.size()));
}

bool GuidAt(bytes::View v, qint64 at, const Guid& guid)
{
    return at >= 0 && bytes::Has(v, size_t(at), 16) && std::equal(guid.begin(), guid.end(), v.begin() + at);
}

quint64 LE64(bytes::View v, qint64 at)
{
    return quint64(bytes::LE32(v, size_t(at))) | (quint64(bytes::LE32(v, size_t(at) + 4)) << 32);
}

// UTF-16LE text of `bytes` bytes, up to its first NUL.
QString Utf16Text(bytes::View v, qint64 at, qint64 count)
{
    if (at < 0 || count <= 0 || !bytes::Has(v, size_t(at), size_t(count)))
        return QString();
    // Copied, not cast: the text need not be aligned.
    QString text(qsizetype(count / 2), Qt::Uninitialized);
    std::memcpy(text.data(), v.data() + at, size_t(text.size()) * 2);
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

QByteArray Utf16Value(const QString& text)
{
    QByteArray value(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return value.append(2, '\0');
}

TAttribute Attribute(const char* name, quint16 type, const QByteArray& value)
{
    return TAttribute {QString::fromLatin1(name), type, value};
}
QByteArray LE32Value(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (8 * i));
    return b;
}
QByteArray LE64Value(quint64 v)
{
    return LE32Value(quint32(v)) + LE32Value(quint32(v >> 32));
}

} // namespace

QString GuidText(const QByteArray& bytes)
{
    if (bytes.size() < 16)
        return QString();
    const bytes::View v = ViewOf(bytes);
    QString text = QStringLiteral("{%1-%2-%3-")
                       .arg(bytes::LE32(v, 0), 8, 16, QLatin1Char('0'))
                       .arg(bytes::LE16(v, 4), 4, 16, QLatin1Char('0'))
                       .arg(bytes::LE16(v, 6), 4, 16, QLatin1Char('0'));
    for (int i = 8; i < 16; ++i) {
        if (i == 10)
            text += QLatin1Char('-');
        text += QStringLiteral("%1").arg(v[size_t(i)], 2, 16, QLatin1Char('0'));
    }
    return (text + QLatin1Char('}')).toUpper();
}

HRESULT TSyncReader::Open(const QString& fileName)
{
    Close();
    std::unique_ptr<TWFileStream> file;
    try {
        file = std::make_unique<TWFileStream>(fileName, kModeReadShareAll);
    } catch (const Exception&) {
        return E_FILE_NOT_FOUND;
    }
    const HRESULT result = ParseHeader(*file);
    if (result != S_OK) {
        Close();
        return result;
    }
    m_open = true;
    return S_OK;
}

HRESULT TSyncReader::Close()
{
    *this = TSyncReader();
    return S_OK;
}

// The header object: its GUID, its size (64 bits, itself included), the number of objects
// (32 bits) and two reserved bytes, then the objects, each a GUID and a 64-bit size.
HRESULT TSyncReader::ParseHeader(TWFileStream& file)
{
    std::array<std::uint8_t, 30> top {};
    if (file.Read(top.data(), 30) != 30)
        return NS_E_INVALID_INPUT_FORMAT;
    const bytes::View t(top.data(), top.size());
    const quint64 size = LE64(t, 16);
    if (!GuidAt(t, 0, kHeaderObject) || size < 30 || size > quint64(std::min(file.Size(), kMaxHeaderSize)))
        return NS_E_INVALID_INPUT_FORMAT;
    QByteArray header(qsizetype(size), '\0');
    file.Seek(0, soBeginning);
    if (file.Read(header.data(), qint64(size)) != qint64(size))
        return NS_E_INVALID_INPUT_FORMAT;
    ParseObjects(header, 30, qint64(size), 0);
    if (!m_hasFileProperties)
        return NS_E_INVALID_INPUT_FORMAT;
    for (const Stream& s : m_streams) {
        const TWaveFormat& f = s.type.format;
        if (s.type.majorType == TMajorType::Audio
            && (f.channels == 0 || f.channels > kMaxChannels || f.samplesPerSec == 0 || f.avgBytesPerSec == 0))
            return NS_E_INVALID_INPUT_FORMAT;
    }
    std::stable_sort(m_streams.begin(), m_streams.end(), [](const Stream& a, const Stream& b) { return a.number < b.number; });
    BuildAttributes();
    return S_OK;
}

// The file-level attributes as the reader reports them, then the descriptors in file order.
void TSyncReader::BuildAttributes()
{
    bool hasAudio = false, hasVideo = false, hasScript = false, hasImage = false;
    for (const Stream& s : m_streams) {
        hasAudio |= s.type.majorType == TMajorType::Audio;
        hasVideo |= s.type.majorType == TMajorType::Video;
        hasScript |= s.type.majorType == TMajorType::Script;
        hasImage |= s.type.majorType == TMajorType::Image;
    }
    // The playing time leaves out the preroll, the milliseconds of buffering that the play
    // duration counts in.
    const quint64 preroll = m_preroll > m_playDuration / 10000 ? m_playDuration : m_preroll * 10000;
    std::vector<TAttribute>& list = m_attributes;
    list.push_back(Attribute("Duration", WMT_TYPE_QWORD, LE64Value(m_playDuration - preroll)));
    list.push_back(Attribute("Bitrate", WMT_TYPE_DWORD, LE32Value(m_maxBitrate)));
    list.push_back(Attribute("Seekable", WMT_TYPE_BOOL, LE32Value((m_flags & 2) ? 1 : 0)));
    list.push_back(Attribute("Stridable", WMT_TYPE_BOOL, LE32Value(0)));
    list.push_back(Attribute("Broadcast", WMT_TYPE_BOOL, LE32Value(m_flags & 1)));
    list.push_back(Attribute("Is_Protected", WMT_TYPE_BOOL, LE32Value(m_protected ? 1 : 0)));
    list.push_back(Attribute("HasAudio", WMT_TYPE_BOOL, LE32Value(hasAudio)));
    list.push_back(Attribute("HasImage", WMT_TYPE_BOOL, LE32Value(hasImage)));
    list.push_back(Attribute("HasScript", WMT_TYPE_BOOL, LE32Value(hasScript)));
    list.push_back(Attribute("HasVideo", WMT_TYPE_BOOL, LE32Value(hasVideo)));
    if (m_hasContentDescription) {
        static const char* const kNames[5] = {"Title", "Author", "Copyright", "Description", "Rating"};
        for (int i = 0; i < 5; ++i)
            list.push_back(Attribute(kNames[i], WMT_TYPE_STRING, Utf16Value(m_contentDescription[i])));
    }
    list.insert(list.end(), m_extendedContent.begin(), m_extendedContent.end());
    m_extendedContent.clear();
}

HRESULT TSyncReader::GetStreamNumberForOutput(quint32 output, quint16& number) const
{
    if (!m_open)
        return E_UNEXPECTED;
    if (output >= m_streams.size())
        return E_INVALIDARG;
    number = m_streams[output].number;
    return S_OK;
}

void TSyncReader::ParseObjects(const QByteArray& header, qint64 from, qint64 to, int depth)
{
    const bytes::View v = ViewOf(header);
    for (qint64 at = from; at + 24 <= to;) {
        const quint64 size = LE64(v, at + 16);
        if (size < 24 || size > quint64(to - at))
            break; // the objects after a damaged size cannot be found
        const qint64 body = at + 24;
        const qint64 end = at + qint64(size);
        if (GuidAt(v, at, kFileProperties) && end - body >= 80) {
            // File ID (16), file size, creation date, data packets, play duration, send
            // duration, preroll (64 bits each), flags, min and max packet size, max bitrate (32 each).
            m_playDuration = LE64(v, body + 40);
            m_preroll = LE64(v, body + 56);
            m_flags = bytes::LE32(v, size_t(body + 64));
            m_maxBitrate = bytes::LE32(v, size_t(body + 76));
            m_hasFileProperties = true;
        } else if (GuidAt(v, at, kStreamProperties)) {
            AddStream(header, at, qint64(size));
        } else if (GuidAt(v, at, kContentDescription) && end - body >= 10) {
            // Five 16-bit lengths in bytes, then the five UTF-16 texts.
            qint64 text = body + 10;
            for (int i = 0; i < 5; ++i) {
                const qint64 length = bytes::LE16(v, size_t(body + 2 * i));
                m_contentDescription[i] = Utf16Text(v.first(size_t(end)), text, length);
                text += length;
            }
            m_hasContentDescription = true;
        } else if (GuidAt(v, at, kExtendedContentDescription) && end - body >= 2) {
            // A count, then per descriptor: name length, UTF-16 name, value type, value length, value.
            const bytes::View o = v.first(size_t(end));
            const int count = bytes::LE16(o, size_t(body));
            qint64 p = body + 2;
            for (int i = 0; i < count && p + 2 <= end; ++i) {
                const qint64 nameLength = bytes::LE16(o, size_t(p));
                const QString name = Utf16Text(o, p + 2, nameLength);
                p += 2 + nameLength;
                if (p + 4 > end)
                    break;
                const quint16 asfType = bytes::LE16(o, size_t(p));
                const qint64 valueLength = bytes::LE16(o, size_t(p + 2));
                p += 4;
                if (p + valueLength > end)
                    break;
                QByteArray value = header.mid(qsizetype(p), qsizetype(valueLength));
                p += valueLength;
                // The descriptor's types are numbered otherwise than the attributes': 0 text,
                // 1 bytes, 2 BOOL (32 bits), 3 DWORD, 4 QWORD, 5 WORD.
                static constexpr quint16 kTypeOf[] = {WMT_TYPE_STRING, WMT_TYPE_BINARY, WMT_TYPE_BOOL,
                                                      WMT_TYPE_DWORD, WMT_TYPE_QWORD, WMT_TYPE_WORD};
                const quint16 type = asfType < 6 ? kTypeOf[asfType] : quint16(WMT_TYPE_UNKNOWN);
                m_extendedContent.push_back(TAttribute {name, type, value});
            }
        } else if (GuidAt(v, at, kContentEncryption) || GuidAt(v, at, kExtendedContentEncryption)) {
            m_protected = true;
        } else if (GuidAt(v, at, kHeaderExtension) && depth == 0 && end - body >= 22) {
            // Reserved GUID, reserved WORD, data size, then objects.
            const qint64 dataSize = bytes::LE32(v, size_t(body + 18));
            ParseObjects(header, body + 22, std::min(end, body + 22 + dataSize), depth + 1);
        } else if (GuidAt(v, at, kExtendedStreamProperties) && depth < kMaxDepth && end - body >= 64) {
            // 64 bytes of fixed fields, stream names and payload extension systems, then an
            // optional stream properties object of its own.
            const bytes::View o = v.first(size_t(end));
            const int names = bytes::LE16(o, size_t(body + 60));
            const int systems = bytes::LE16(o, size_t(body + 62));
            qint64 p = body + 64;
            for (int i = 0; i < names && p + 4 <= end; ++i)
                p += 4 + bytes::LE16(o, size_t(p + 2));
            for (int i = 0; i < systems && p + 22 <= end; ++i)
                p += 22 + bytes::LE32(o, size_t(p + 18));
            if (p + 24 <= end && GuidAt(o, p, kStreamProperties))
                ParseObjects(header, p, end, depth + 1);
        }
        at = end;
    }
}

// Stream type (GUID), error correction type (GUID), time offset (64 bits), type-specific and
// error-correction data lengths (32 bits each), flags (16 bits: the stream number in the low
// seven), 32 reserved bits, then the type-specific data: for audio a WAVEFORMATEX.
void TSyncReader::AddStream(const QByteArray& header, qint64 at, qint64 size)
{
    const bytes::View v = ViewOf(header).subspan(size_t(at), size_t(size));
    if (v.size() < 24 + 54)
        return;
    Stream s;
    s.number = bytes::LE16(v, 24 + 48) & 0x7F;
    // A stream already announced elsewhere in the header is the same stream.
    for (const Stream& known : m_streams)
        if (known.number == s.number)
            return;
    if (GuidAt(v, 24, kAudioMedia)) {
        s.type.majorType = TMajorType::Audio;
        const qint64 specific = 24 + 54;
        const quint32 specificLength = bytes::LE32(v, 24 + 40);
        if (specificLength >= 16 && bytes::Has(v, size_t(specific), 16)) {
            // Decoded output: PCM of the stream's channels and rate, 16 bits unless the
            // stream carries 24 or 32.
            TWaveFormat& f = s.type.format;
            f.channels = bytes::LE16(v, size_t(specific + 2));
            f.samplesPerSec = bytes::LE32(v, size_t(specific + 4));
            const quint16 bits = bytes::LE16(v, size_t(specific + 14));
            f.bitsPerSample = (bits == 24 || bits == 32) ? bits : 16;
            const quint64 blockAlign = quint64(f.channels) * (f.bitsPerSample / 8);
            const quint64 byteRate = quint64(f.samplesPerSec) * blockAlign;
            // A layout whose sizes do not fit the format's own fields is no format (checked at open).
            if (blockAlign <= 0xFFFF && byteRate <= 0xFFFFFFFFu) {
                f.blockAlign = quint16(blockAlign);
                f.avgBytesPerSec = quint32(byteRate);
            }
        }
    } else if (GuidAt(v, 24, kVideoMedia)) {
        s.type.majorType = TMajorType::Video;
    } else if (GuidAt(v, 24, kCommandMedia)) {
        s.type.majorType = TMajorType::Script;
    } else if (GuidAt(v, 24, kJfifMedia) || GuidAt(v, 24, kDegradableJpegMedia)) {
        s.type.majorType = TMajorType::Image;
    }
    m_streams.push_back(s);
}

HRESULT TSyncReader::GetOutputCount(quint32& count) const
{
    if (!m_open)
        return E_UNEXPECTED;
    count = quint32(m_streams.size());
    return S_OK;
}

HRESULT TSyncReader::GetOutputProps(quint32 output, TMediaType& type) const
{
    if (!m_open)
        return E_UNEXPECTED;
    if (output >= m_streams.size())
        return E_INVALIDARG;
    type = m_streams[output].type;
    return S_OK;
}

HRESULT TSyncReader::GetAttributeCount(quint16 stream, quint16& count) const
{
    if (!m_open)
        return E_UNEXPECTED;
    count = stream == 0 ? quint16(std::min<size_t>(m_attributes.size(), 0xFFFF)) : 0;
    return S_OK;
}

HRESULT TSyncReader::GetAttributeByIndex(quint16 index, quint16 stream, TAttribute& attribute) const
{
    if (!m_open)
        return E_UNEXPECTED;
    if (stream != 0 || index >= m_attributes.size())
        return E_INVALIDARG;
    attribute = m_attributes[index];
    return S_OK;
}

HRESULT TSyncReader::SetReadStreamSamples(quint16 stream, bool compressed)
{
    if (!m_open)
        return E_UNEXPECTED;
    Q_UNUSED(compressed);
    const bool known = std::any_of(m_streams.begin(), m_streams.end(), [&](const Stream& s) { return s.number == stream; });
    return known ? S_OK : E_INVALIDARG;
}

HRESULT TSyncReader::GetMaxOutputSampleSize(quint32 output, quint32& size) const
{
    if (!m_open)
        return E_UNEXPECTED;
    if (output >= m_streams.size())
        return E_INVALIDARG;
    // Room for 4096 sample frames of the output.
    size = quint32(std::max<quint16>(m_streams[output].type.format.blockAlign, 1)) * 4096;
    return S_OK;
}

HRESULT TSyncReader::GetNextSample(quint16 stream, QByteArray& sample)
{
    Q_UNUSED(stream);
    sample.clear();
    return m_open ? NS_E_NO_MORE_SAMPLES : E_UNEXPECTED;
}

HRESULT TSyncReader::SetRange(qint64 start, qint64 duration)
{
    if (!m_open)
        return E_UNEXPECTED;
    return start < 0 || duration < 0 ? E_INVALIDARG : S_OK;
}

} // namespace fardello::wm
