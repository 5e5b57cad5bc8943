/*
 * Converts file-name bytes to QString and back without loss: each byte that is not part of valid
 * UTF-8 maps to a lone surrogate in U+DC80..U+DCFF, and that surrogate maps back to the same byte.
 * validSequence is the one UTF-8 check, shared by decoding and by Utf8SequenceLength.
 * AppendEncodedFileName does the encoding, and both EncodeFileName overloads wrap it. The
 * remaining helpers test a name for escaped bytes or for characters a tab-separated project line
 * cannot hold, and decode argv in the same way as names.
 */
#include "util/namecodec.h"

#include <cstring>

namespace fardello {

namespace {

// An invalid byte b becomes EscapeBase + b. ASCII bytes are always valid, so only 0x80..0xFF are
// ever escaped, which is exactly the range isEscape accepts.
constexpr char16_t EscapeBase = 0xDC00;

bool isEscape(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// Length of the valid UTF-8 sequence starting at p (at most end - p bytes) and its code
// point, or 0 when the bytes there are not valid UTF-8 (overlong forms, encoded
// surrogates and values past U+10FFFF included).
int validSequence(const unsigned char* p, const unsigned char* end, char32_t& cp)
{
    // Example: for C3 A9, the lead 0xC3 means two bytes with payload 0x03, and the tail adds 0x29.
    // That gives (0x03 << 6) | 0x29 = U+00E9 with length 2.
    const unsigned char b = p[0];
    int len;
    char32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4, cp = b & 0x07, min = 0x10000;
    } else {
        // These bytes cannot start a sequence: 0x80..0xBF are stray continuation bytes, C0 and C1
        // could only begin overlong two-byte forms, and F5..FF would lead past U+10FFFF.
        return 0;
    }
    if (end - p < len)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // E0 80 80 decodes to 0 and fails the 0x800 minimum as an overlong form. ED A0 80 decodes to
    // U+D800 and fails as a surrogate.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

} // namespace

// An empty range, where p is not before end, gives 0 without reading any byte.
int Utf8SequenceLength(const char* p, const char* end)
{
    char32_t cp = 0;
    return p < end ? validSequence(reinterpret_cast<const unsigned char*>(p),
                                   reinterpret_cast<const unsigned char*>(end), cp)
                   : 0;
}

QString DecodeFileName(const char* bytes, qsizetype size)
{
    // Every byte gives at most one UTF-16 unit (a 4-byte sequence gives two).
    QString out(size, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    char16_t* const begin = o;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    const auto* end = p + size;
    while (p < end) {
        // Runs of ASCII are the common case.
        if (*p < 0x80) {
            *o++ = char16_t(*p++);
            continue;
        }
        char32_t cp = 0;
        const int len = validSequence(p, end, cp);
        // An invalid byte takes one unit, and decoding resumes at the very next byte. For example,
        // "A\xFFB" gives "A", U+DCFF, "B".
        if (len == 0) {
            *o++ = char16_t(EscapeBase + *p++);
            continue;
        }
        // Example: U+1F600 gives v = 0xF600. The high unit is 0xD800 + 0x3D = U+D83D and the low
        // unit is 0xDC00 + 0x200 = U+DE00.
        if (cp >= 0x10000) {
            const char32_t v = cp - 0x10000;
            *o++ = char16_t(0xD800 + (v >> 10));
            *o++ = char16_t(0xDC00 + (v & 0x3FF));
        } else {
            *o++ = char16_t(cp);
        }
        p += len;
    }
    // Shrinks the string to the units actually written, which can be fewer than the byte count.
    out.truncate(o - begin);
    return out;
}

QString DecodeFileName(const QByteArray& bytes)
{
    return DecodeFileName(bytes.constData(), bytes.size());
}

void AppendEncodedFileName(QByteArray& out, QStringView name)
{
    // Every UTF-16 unit gives at most three bytes (a surrogate pair four).
    const qsizetype at = out.size();
    // The buffer is sized for the worst case, and the final truncate gives back whatever was not
    // used.
    out.resize(at + 3 * name.size());
    char* o = out.data() + at;
    auto put = [&o](char32_t cp) {
        if (cp < 0x80) {
            *o++ = char(cp);
        } else if (cp < 0x800) {
            *o++ = char(0xC0 | (cp >> 6));
            *o++ = char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = char(0xE0 | (cp >> 12));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        } else {
            *o++ = char(0xF0 | (cp >> 18));
            *o++ = char(0x80 | ((cp >> 12) & 0x3F));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        }
    };
    const char16_t* s = name.utf16();
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            *o++ = char(c);
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // A high surrogate followed by any low one, U+DC80..U+DCFF included, is read as a pair
            // first. An escape therefore counts only when it stands alone.
            put(0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
            ++i;
        } else if (isEscape(c)) {
            *o++ = char(c - EscapeBase);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Any other lone surrogate becomes the three bytes EF BF BD.
            put(0xFFFD);
        } else {
            put(c);
        }
    }
    out.truncate(o - out.constData());
}

QByteArray EncodeFileName(QStringView name)
{
    QByteArray out;
    AppendEncodedFileName(out, name);
    return out;
}

QByteArray EncodeFileName(const QString& name)
{
    return EncodeFileName(QStringView(name));
}

// Valid pairs are skipped as a whole. That way the low half of U+D83D U+DCA9 is not taken for the
// escape of byte 0xA9.
bool HasEscapedBytes(const QString& name)
{
    const char16_t* s = reinterpret_cast<const char16_t*>(name.utf16());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            ++i;
        else if (isEscape(s[i]))
            return true;
    }
    return false;
}

bool IsProjectLineBreak(char16_t c)
{
    // The range 0x0A..0x0D covers LF, VT, FF and CR.
    return (c >= 0x0A && c <= 0x0D) || c == 0x2028 || c == 0x2029;
}

bool FitsProjectLine(QStringView name)
{
    for (const QChar c : name)
        if (c == QLatin1Char('\t') || IsProjectLineBreak(c.unicode()))
            return false;
    return true;
}

bool FitsProjectLine(const char* bytes)
{
    // If p[1] is the terminator, the test fails on it before p[2] is read, so the check never
    // reads past the end of the string.
    for (const char* p = bytes; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\t' || IsProjectLineBreak(c))
            return false;
        // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
        if (c == 0xE2 && static_cast<unsigned char>(p[1]) == 0x80 &&
            (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9))
            return false;
    }
    return true;
}

QStringList DecodeArguments(int argc, const char* const* argv)
{
    QStringList args;
    args.reserve(argc);
    // Each argv[i] is decoded up to its terminating NUL, whose position comes from strlen.
    for (int i = 0; i < argc; ++i)
        args << DecodeFileName(argv[i], qsizetype(std::strlen(argv[i])));
    return args;
}

} // namespace fardello
