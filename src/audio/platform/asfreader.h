#pragma once

// What the WMA/ASF reader asks of the Windows Media reader: open a file, its outputs with
// their media types, the file-level attributes with their data types. Written from the ASF
// container layout: the header object and, inside it, the file properties, the stream
// properties (also those carried by extended stream properties in the header extension), the
// content description and the extended content description. Decoding is not built: there
// are never samples to fetch.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <vector>

namespace fardello {

class TWFileStream;

namespace wm {

using HRESULT = quint32;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_INVALIDARG = 0x80070057u;
inline constexpr HRESULT E_UNEXPECTED = 0x8000FFFFu;
inline constexpr HRESULT E_FILE_NOT_FOUND = 0x80070002u; // the file cannot be opened
inline constexpr HRESULT NS_E_INVALID_INPUT_FORMAT = 0xC00D0BBDu;
inline constexpr HRESULT NS_E_NO_MORE_SAMPLES = 0xC00D0BCFu;

// Attribute data types.
enum TAttrType : quint16 {
    WMT_TYPE_DWORD = 0,
    WMT_TYPE_STRING = 1,
    WMT_TYPE_BINARY = 2,
    WMT_TYPE_BOOL = 3,
    WMT_TYPE_QWORD = 4,
    WMT_TYPE_WORD = 5,
    WMT_TYPE_GUID = 6,
    WMT_TYPE_UNKNOWN = 0xFFFF, // a descriptor of a type the container does not define
};

enum class TMajorType { Audio, Video, Script, Image, Other };

// WAVEFORMATEX of a decoded audio output.
struct TWaveFormat {
    quint16 formatTag = 1; // PCM
    quint16 channels = 0;
    quint32 samplesPerSec = 0;
    quint32 avgBytesPerSec = 0;
    quint16 blockAlign = 0;
    quint16 bitsPerSample = 0;
};

struct TMediaType {
    TMajorType majorType = TMajorType::Other;
    TWaveFormat format; // audio outputs only
};

struct TAttribute {
    QString name;
    quint16 type = WMT_TYPE_DWORD;
    QByteArray value; // little-endian, as the data type lays it out; strings UTF-16LE with a final NUL
};

// The registry form of a GUID held in its 16 file bytes: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
QString GuidText(const QByteArray& bytes);

class TSyncReader {
public:
    HRESULT Open(const QString& fileName);
    HRESULT Close();
    HRESULT GetOutputCount(quint32& count) const;
    HRESULT GetOutputProps(quint32 output, TMediaType& type) const;
    HRESULT GetStreamNumberForOutput(quint32 output, quint16& number) const;
    HRESULT GetAttributeCount(quint16 stream, quint16& count) const;
    HRESULT GetAttributeByIndex(quint16 index, quint16 stream, TAttribute& attribute) const;
    HRESULT SetReadStreamSamples(quint16 stream, bool compressed);
    HRESULT GetMaxOutputSampleSize(quint32 output, quint32& size) const;
    HRESULT GetNextSample(quint16 stream, QByteArray& sample);
    HRESULT SetRange(qint64 start, qint64 duration);

private:
    struct Stream {
        quint16 number = 0;
        TMediaType type;
    };
    HRESULT ParseHeader(TWFileStream& file);
    void ParseObjects(const QByteArray& header, qint64 from, qint64 to, int depth);
    void AddStream(const QByteArray& header, qint64 at, qint64 size);
    void BuildAttributes();

    bool m_open = false;
    std::vector<Stream> m_streams;
    std::vector<TAttribute> m_attributes;
    // File properties.
    quint64 m_playDuration = 0; // 100 ns
    quint64 m_preroll = 0;      // ms
    quint32 m_flags = 0;
    quint32 m_maxBitrate = 0;
    bool m_hasFileProperties = false;
    bool m_protected = false;
    QString m_contentDescription[5]; // title, author, copyright, description, rating
    bool m_hasContentDescription = false;
    std::vector<TAttribute> m_extendedContent; // while the header is parsed
};

} // namespace wm
} // namespace fardello
