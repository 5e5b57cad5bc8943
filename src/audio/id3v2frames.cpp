/*
 * Maps ID3v2 frame identifiers to item names and kinds, and converts frame bodies to and from
 * text. One table holds the three-letter identifiers of version 2.2, the other the four-letter
 * identifiers read for 2.3 and 2.4. The lookups scan a table in order, and ReadFrames23 hands the
 * second table to the writer, which emits frames in that order. DecodeFrameValue skips the
 * encoding byte and any language or description before decoding the value. EncodeText produces the
 * terminated strings the writer puts into frame bodies.
 */
#include "audio/id3v2frames.h"

#include <cstring>

namespace fardello::id3v2 {

namespace {

// Several identifiers share an item name (TT1 and TT2 both give TITLE), so a tag holding both
// yields two TITLE items.
const FrameInfo kFrames22[] = {
    {"COM", "COMMENTS", fkComment}, {"TAL", "ALBUM", fkText}, {"TBP", "BPM", fkText},
    {"TCM", "COMPOSER", fkText}, {"TCO", "GENRE", fkText}, {"TCR", "COPYRIGHT", fkText},
    {"TDA", "DATE", fkText}, {"TDY", "PLAYLISTDELAY", fkText}, {"TEN", "ENCODER", fkText},
    {"TFT", "FILETYPE", fkText}, {"TIM", "TIME", fkText}, {"TKE", "INITIALKEY", fkText},
    {"TLA", "LANGUAGE", fkText}, {"TLE", "LENGTH", fkText}, {"TMT", "MEDIATYPE", fkText},
    {"TOA", "ARTIST", fkText}, {"TOF", "FILENAME", fkText}, {"TOL", "WRITER", fkText},
    {"TOR", "YEAR", fkText}, {"TOT", "ALBUM", fkText}, {"TP1", "ARTIST", fkText},
    {"TP2", "BAND", fkText}, {"TP3", "PERFORMER", fkText}, {"TP4", "INTERPRETER", fkText},
    {"TPA", "PARTOF", fkText}, {"TPB", "PUBLISHER", fkText}, {"TRC", "ISRC", fkText},
    {"TRD", "RECORDDATE", fkText}, {"TRK", "TRACK", fkText}, {"TSI", "SIZE", fkText},
    {"TSS", "SETTINGS", fkText}, {"TT1", "TITLE", fkText}, {"TT2", "TITLE", fkText},
    {"TT3", "SUBTITLE", fkText}, {"TXT", "WRITER", fkText}, {"TXX", "USER", fkUserText},
    {"TYE", "YEAR", fkText}, {"WAF", "OFFICIALWEB", fkUrl}, {"WAR", "ARTISTWEB", fkUrl},
    {"WAS", "AUDIOWEB", fkUrl}, {"WCM", "COMMERCIALWEB", fkUrl}, {"WCP", "LEGALINFOWEB", fkUrl},
    {"WPB", "PUBLISHERWEB", fkUrl}, {"WXX", "WEB", fkUserUrl},
};

const FrameInfo kFrames23[] = {
    {"COMM", "COMMENTS", fkComment}, {"TALB", "ALBUM", fkText}, {"TBPM", "BPM", fkText},
    {"TCOM", "COMPOSER", fkText}, {"TCON", "GENRE", fkText}, {"TCOP", "COPYRIGHT", fkText},
    {"TDEN", "ENCODINGTIME", fkText}, {"TDLY", "PLAYLISTDELAY", fkText}, {"TDOR", "RELEASETIME", fkText},
    {"TDRC", "RECORDTIME", fkText}, {"TDRL", "RELEASETIME", fkText}, {"TDTG", "TAGGINGTIME", fkText},
    {"TENC", "ENCODER", fkText}, {"TEXT", "WRITER", fkText}, {"TFLT", "FILETYPE", fkText},
    {"TIPL", "INVOLVEDPEOPLE", fkText}, {"TIT1", "TITLE", fkText}, {"TIT2", "TITLE", fkText},
    {"TIT3", "SUBTITLE", fkText}, {"TKEY", "INITIALKEY", fkText}, {"TLAN", "LANGUAGE", fkText},
    {"TLEN", "LENGTH", fkText}, {"TMCL", "CREDITS", fkText}, {"TMED", "MEDIATYPE", fkText},
    {"TMOO", "MOOD", fkText}, {"TOAL", "TITLE", fkText}, {"TOFN", "FILENAME", fkText},
    {"TOLY", "WRITER", fkText}, {"TOPE", "ARTIST", fkText}, {"TOWN", "OWNER", fkText},
    {"TPE1", "ARTIST", fkText}, {"TPE2", "BAND", fkText}, {"TPE3", "PERFORMER", fkText},
    {"TPE4", "INTERPRETER", fkText}, {"TPOS", "PARTOF", fkText}, {"TPRO", "PRODUCER", fkText},
    {"TPUB", "PUBLISHER", fkText}, {"TRCK", "TRACK", fkText}, {"TRSN", "INETRADIO", fkText},
    {"TRSO", "INETRADIOOWNER", fkText}, {"TSOA", "SORTORDER", fkText}, {"TSOP", "PERFORMERSORTORDER", fkText},
    {"TSOT", "TITLESORTORDER", fkText}, {"TSRC", "ISRC", fkText}, {"TSSE", "SETTINGS", fkText},
    {"TSST", "SUBTITLE", fkText}, {"TXXX", "USER", fkUserText}, {"TYER", "YEAR", fkText},
    {"WCOM", "COMMERCIALWEB", fkUrl}, {"WCOP", "LEGALINFOWEB", fkUrl}, {"WOAF", "OFFICIALWEB", fkUrl},
    {"WOAR", "ARTISTWEB", fkUrl}, {"WOAS", "AUDIOWEB", fkUrl}, {"WORS", "INETRADIOWEB", fkUrl},
    {"WPAY", "PAYMENTWEB", fkUrl}, {"WPUB", "PUBLISHERWEB", fkUrl}, {"WXXX", "WEB", fkUserUrl},
};

template <std::size_t N>
const FrameInfo* Find(const FrameInfo (&table)[N], const char* id, std::size_t length)
{
    // Exactly `length` bytes are compared, so `id` must hold at least that many; the first
    // matching entry wins.
    for (const FrameInfo& f : table)
        if (std::memcmp(f.id, id, length) == 0)
            return &f;
    return nullptr;
}

bool WideEncoding(int encoding) { return encoding == 1 || encoding == 2; }

// Index just past the zero terminator of a text starting at `at` (two zero bytes on a
// character boundary for UTF-16); the end of the body when there is none.
std::size_t SkipTerminated(bytes::View v, std::size_t at, int encoding)
{
    // The UTF-16 search steps by two from `at`, so a zero high byte followed by the zero low byte
    // of the next character is not taken as a terminator. Example: at = 1 and bytes 01 41 00 00 00
    // 42 00 check pairs at 1 and 3 (skipping the 00 00 at 2) and give 5.
    if (WideEncoding(encoding)) {
        for (std::size_t i = at; i + 1 < v.size(); i += 2)
            if (v[i] == 0 && v[i + 1] == 0)
                return i + 2;
        return v.size();
    }
    for (std::size_t i = at; i < v.size(); ++i)
        if (v[i] == 0)
            return i + 1;
    return v.size();
}

// One character per byte, trailing zero bytes dropped.
QString ByteText(bytes::View v)
{
    std::size_t n = v.size();
    // Only trailing zeros come off; zeros inside the text stay in the string.
    while (n > 0 && v[n - 1] == 0)
        --n;
    return QString::fromLatin1(reinterpret_cast<const char*>(v.data()), qsizetype(n));
}

QString DecodeText(int encoding, bytes::View v)
{
    // Encoding 1 reads a byte-order mark FF FE (little-endian) or FE FF (big-endian); without a
    // mark the text starts at byte 0 and is read little-endian. Decoding stops at the first zero
    // unit, and an odd last byte is ignored.
    if (encoding == 1) {
        std::size_t i = 0;
        bool bigEndian = false;
        if (v.size() >= 2 && v[0] == 0xFF && v[1] == 0xFE) {
            i = 2;
        } else if (v.size() >= 2 && v[0] == 0xFE && v[1] == 0xFF) {
            i = 2;
            bigEndian = true;
        }
        QString text;
        for (; i + 1 < v.size(); i += 2) {
            const char16_t c = bigEndian ? char16_t((v[i] << 8) | v[i + 1]) : char16_t(v[i] | (v[i + 1] << 8));
            if (c == 0)
                break;
            text.append(QChar(c));
        }
        return text;
    }
    // Encoding 3 is UTF-8 up to the first zero byte. Every other encoding number falls through to
    // ByteText.
    if (encoding == 3) {
        std::size_t n = 0;
        while (n < v.size() && v[n] != 0)
            ++n;
        return QString::fromUtf8(reinterpret_cast<const char*>(v.data()), qsizetype(n));
    }
    return ByteText(v);
}

} // namespace

const FrameInfo* FindReadFrame22(const char id[3]) { return Find(kFrames22, id, 3); }
const FrameInfo* FindReadFrame23(const char id[4]) { return Find(kFrames23, id, 4); }

std::span<const FrameInfo> ReadFrames23() { return kFrames23; }

QByteArray EncodeText(int encoding, const QString& text)
{
    QByteArray out;
    // Example: "A" gives FF FE 41 00 00 00 in encoding 1, 00 41 00 00 in encoding 2 (big-endian,
    // no mark) and 41 00 in encoding 3.
    switch (encoding) {
    case 1:
    case 2: {
        if (encoding == 1)
            out.append('\xFF').append('\xFE');
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (encoding == 1)
                out.append(char(u & 0xFF)).append(char(u >> 8));
            else
                out.append(char(u >> 8)).append(char(u & 0xFF));
        }
        out.append('\0').append('\0');
        return out;
    }
    case 3:
        return text.toUtf8().append('\0');
    default:
        return text.toLatin1().append('\0');
    }
}

QString DecodeFrameValue(FrameKind kind, bytes::View body)
{
    // URL frames have no encoding byte, so the whole body is the Latin-1 text.
    if (kind == fkUrl)
        return ByteText(body);
    if (body.empty())
        return QString();
    // For every other kind, the first body byte is the text encoding.
    const int encoding = body[0];
    switch (kind) {
    case fkText:
        return DecodeText(encoding, body.subspan(1));
    case fkUserText: {
        // A user text frame holds the encoding byte, a terminated description and then the value;
        // the description is skipped, not returned.
        const std::size_t value = SkipTerminated(body, 1, encoding);
        return DecodeText(encoding, body.subspan(value));
    }
    case fkUserUrl: {
        const std::size_t value = SkipTerminated(body, 1, encoding);
        // A user URL's description is in the given encoding, but the URL after it is one byte per
        // character.
        return ByteText(body.subspan(value));
    }
    case fkComment: {
        // A comment frame holds the encoding byte, three language bytes, a terminated description
        // and then the text. Example: 00 'e' 'n' 'g' 'd' 00 'h' 'i' finds the terminator at 5,
        // starts the value at 6 and gives "hi".
        if (body.size() < 4)
            return QString();
        const std::size_t value = SkipTerminated(body, 4, encoding);
        return DecodeText(encoding, body.subspan(value));
    }
    case fkUrl:
        break;
    }
    return QString();
}

} // namespace fardello::id3v2
