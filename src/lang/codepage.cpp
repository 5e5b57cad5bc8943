#include "lang/codepage.h"

#include <cerrno>
#include <iconv.h>

namespace fardello {

namespace {

// One conversion, with the converter closed whatever way the scope is left.
class Converter {
  public:
    Converter(const char* to, const char* from) : m_cd(::iconv_open(to, from)) {}
    ~Converter()
    {
        if (Valid())
            ::iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts all of in; onBadInput is called at each position iconv refuses and answers how
    // many input bytes to skip and what to write in their place.
    template <typename BadInput> QByteArray Run(const QByteArray& in, BadInput onBadInput)
    {
        QByteArray out;
        out.reserve(in.size() * 2 + 16);
        char buffer[1024];
        char* src = const_cast<char*>(in.constData());
        size_t srcLeft = size_t(in.size());
        while (srcLeft > 0) {
            char* dst = buffer;
            size_t dstLeft = sizeof buffer;
            const size_t done = ::iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            const int error = errno;
            out.append(buffer, qsizetype(dst - buffer));
            if (done != size_t(-1) || error == E2BIG)
                continue;
            // EILSEQ or EINVAL (a sequence cut at the end): replace and go on.
            const auto [skip, replacement] = onBadInput(src, srcLeft);
            out.append(replacement);
            src += skip;
            srcLeft -= skip;
            ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        char* dst = buffer;
        size_t dstLeft = sizeof buffer;
        ::iconv(m_cd, nullptr, nullptr, &dst, &dstLeft);
        out.append(buffer, qsizetype(dst - buffer));
        return out;
    }

  private:
    iconv_t m_cd;
};

// The length of the UTF-8 sequence that starts with lead (1 for a byte that starts none).
size_t Utf8Length(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

} // namespace

const char* CodePageOfCharset(quint8 charset)
{
    switch (charset) {
    case 238:
        return "CP1250";
    case 204:
        return "CP1251";
    case 161:
        return "CP1253";
    case 162:
        return "CP1254";
    case 177:
        return "CP1255";
    case 178:
        return "CP1256";
    case 186:
        return "CP1257";
    case 163:
        return "CP1258";
    case 222:
        return "CP874";
    case 128:
        return "CP932";
    case 129:
        return "CP949";
    case 130:
        return "CP1361";
    case 134:
        return "CP936";
    case 136:
        return "CP950";
    default:
        return "CP1252";
    }
}

QString DecodeCharsetText(const QByteArray& bytes, quint8 charset)
{
    if (bytes.isEmpty())
        return {};
    Converter converter("UTF-8", CodePageOfCharset(charset));
    if (!converter.Valid())
        return QString::fromLatin1(bytes);
    const QByteArray utf8 = converter.Run(bytes, [](const char*, size_t) {
        return std::pair<size_t, QByteArray>(1, QByteArray("\xEF\xBF\xBD"));
    });
    return QString::fromUtf8(utf8);
}

bool EncodeCharsetText(const QString& text, quint8 charset, QByteArray& bytes)
{
    bytes.clear();
    if (text.isEmpty())
        return true;
    Converter converter(CodePageOfCharset(charset), "UTF-8");
    if (!converter.Valid()) {
        bytes = text.toLatin1();
        return false;
    }
    bool complete = true;
    bytes = converter.Run(text.toUtf8(), [&complete](const char* at, size_t left) {
        complete = false;
        const size_t length = qMin(Utf8Length(static_cast<unsigned char>(*at)), left);
        return std::pair<size_t, QByteArray>(length, QByteArray("?"));
    });
    return complete;
}

} // namespace fardello
