/*
 * Converts between byte strings and the texts xorriso reads and writes. XorrisoQuote encodes one
 * word for the command reader. DecodeXorrisoQuoted, with BackslashCode and HexValue, undoes the
 * quoting of printed paths, and the lsdl and report_lba readers reuse it. Each remaining parser
 * recognises one kind of output line and answers no value for any other line, so a caller can try
 * them in turn on every line. VolumeIdFor derives an image's volume id from a project path.
 */
#include "burner/xorrisotext.h"

#include "util/namecodec.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <limits>

namespace fardello {

namespace {

// A backslash and three octal digits, high to low: 0x0A gives "\012", 0xFF gives "\377".
void AppendOctal(QByteArray& out, unsigned char c)
{
    out += '\\';
    out += char('0' + (c >> 6));
    out += char('0' + ((c >> 3) & 7));
    out += char('0' + (c & 7));
}

} // namespace

QByteArray XorrisoQuote(const QByteArray& bytes)
{
    QByteArray out;
    // The reserve fits a word of plain bytes; each code of four bytes makes the array grow past
    // it.
    out.reserve(bytes.size() + 2);
    out += '"';
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        // Printable ASCII passes unchanged, except the quote, which would end the word, and the
        // backslash, which would start a code.
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += char(c);
            ++p;
        } else if (const int len = c >= 0x80 ? Utf8SequenceLength(p, end) : 0) {
            out.append(p, len);
            p += len;
        } else {
            AppendOctal(out, c);
            ++p;
        }
    }
    out += '"';
    return out;
}

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One backslash code at text[i] (the backslash); appends its byte and answers the index
// after it, or -1 when it is not a code xorriso writes.
qsizetype BackslashCode(const QByteArray& text, qsizetype i, QByteArray& out)
{
    // A backslash as the last byte is no code.
    if (i + 1 >= text.size())
        return -1;
    const char c = text[i + 1];
    switch (c) {
    case 'a':
        out += '\a';
        return i + 2;
    case 'b':
        out += '\b';
        return i + 2;
    case 'e':
        out += '\x1b';
        return i + 2;
    case 'f':
        out += '\f';
        return i + 2;
    case 'n':
        out += '\n';
        return i + 2;
    case 'r':
        out += '\r';
        return i + 2;
    case 't':
        out += '\t';
        return i + 2;
    case 'v':
        out += '\v';
        return i + 2;
    case '\\':
        out += '\\';
        return i + 2;
    case 'x':
        // \xHH needs exactly two hex digits of either case: "\x41" gives 'A', and the index moves
        // past four bytes.
        if (i + 3 < text.size() && HexValue(text[i + 2]) >= 0 && HexValue(text[i + 3]) >= 0) {
            out += char(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
            return i + 4;
        }
        return -1;
    case 'c':
        // \cX keeps the low five bits of the next byte, so "\cA" and "\ca" both give 0x01.
        if (i + 2 < text.size()) {
            out += char(text[i + 2] & 0x1F);
            return i + 3;
        }
        return -1;
    default:
        break;
    }
    // Three octal digits with the first from 0 to 3 stay within a byte: "\101" gives 0x41, and
    // "\400" is refused.
    if (i + 3 < text.size() && c >= '0' && c <= '3' && text[i + 2] >= '0' && text[i + 2] <= '7' &&
        text[i + 3] >= '0' && text[i + 3] <= '7') {
        out += char(((c - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
        return i + 4;
    }
    return -1;
}

} // namespace

std::optional<QByteArray> DecodeXorrisoQuoted(const QByteArray& text)
{
    QByteArray out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // An empty text is no quoted path, though '' decodes to an empty one.
    if (n == 0)
        return std::nullopt;
    // Quoted segments follow one another with nothing between, each closed by the quote that
    // opened it. So 'it'"'"'s' is three segments giving it's. Backslash codes are decoded inside
    // either kind of quote, and any byte outside quotes fails the whole text.
    while (i < n) {
        const char quote = text[i];
        if (quote != '\'' && quote != '"')
            return std::nullopt;
        ++i;
        while (i < n && text[i] != quote) {
            if (text[i] == '\\') {
                i = BackslashCode(text, i, out);
                if (i < 0)
                    return std::nullopt;
            } else {
                out += text[i++];
            }
        }
        if (i >= n)
            return std::nullopt; // an open quote
        ++i;
    }
    return out;
}

std::optional<XorrisoPacket> ParseXorrisoPacket(const QByteArray& line)
{
    // "C:n: text"; the digit tells whether the text ended with a line break.
    if (line.size() < 4 || line[1] != ':' || (line[2] != '0' && line[2] != '1') || line[3] != ':')
        return std::nullopt;
    // Only the result, info and mark channels are accepted.
    const char channel = line[0];
    if (channel != 'R' && channel != 'I' && channel != 'M')
        return std::nullopt;
    XorrisoPacket p;
    p.channel = channel;
    // One blank after the second colon is dropped when present: "R:1: abc" gives "abc", and "R:1:"
    // gives an empty text.
    p.text = line.mid(line.size() > 4 && line[4] == ' ' ? 5 : 4);
    return p;
}

std::optional<XorrisoEvent> ParseXorrisoEvent(const QByteArray& text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*(\\S+)\\s*:\\s*([A-Z]+)\\s*:\\s?(.*)$"));
    // The pattern takes a first word, an upper-case severity and the message after at most one
    // blank. A severity outside the list below is refused, so other text with two colons is not
    // taken for an event.
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(text));
    if (!m.hasMatch())
        return std::nullopt;
    static const QStringList known{"DEBUG",  "UPDATE", "NOTE",    "HINT",  "WARNING",
                                   "MISHAP", "SORRY",  "FAILURE", "FATAL", "ABORT"};
    if (!known.contains(m.captured(2)))
        return std::nullopt;
    return XorrisoEvent{m.captured(2).toLatin1(), m.captured(3).toUtf8()};
}

bool IsXorrisoProblem(const QByteArray& severity)
{
    return severity == "MISHAP" || severity == "SORRY" || severity == "FAILURE" ||
           severity == "FATAL" || severity == "ABORT";
}

std::optional<double> XorrisoWritingPercent(const QByteArray& text)
{
    static const QRegularExpression re(
        QStringLiteral("UPDATE\\s*:\\s*Writing:\\s*\\d+s\\s+([0-9.]+)%"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(text));
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = m.captured(1).toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

bool IsXorrisoFileAdded(const QByteArray& text)
{
    return text.startsWith("Added to ISO image: file ");
}

std::optional<qint64> XorrisoSectors(const QByteArray& text, const char* caption)
{
    if (!text.startsWith(caption))
        return std::nullopt;
    // With caption "Image size", the text "Image size   : 36s" leaves ": 36s", then "36s", then
    // 36. A value without the trailing s, not a number, or negative gives no value.
    QByteArray rest = text.mid(qstrlen(caption)).trimmed();
    if (!rest.startsWith(':'))
        return std::nullopt;
    rest = rest.mid(1).trimmed();
    if (!rest.endsWith('s'))
        return std::nullopt;
    rest.chop(1);
    bool ok = false;
    const qint64 v = rest.toLongLong(&ok);
    return ok && v >= 0 ? std::optional<qint64>(v) : std::nullopt;
}

std::optional<XorrisoListedEntry> ParseXorrisoLsdl(const QByteArray& text)
{
    // Mode, links, owner, group, size and three date words stand before the quoted path;
    // none of them holds a quote.
    const qsizetype quote = text.indexOf(" '");
    if (quote < 0 || text.isEmpty())
        return std::nullopt;
    // simplified folds runs of blanks, so the size is always the fifth word whatever the padding;
    // in the header's example it is 9.
    const QList<QByteArray> fields = text.left(quote).simplified().split(' ');
    if (fields.size() < 8)
        return std::nullopt;
    bool ok = false;
    XorrisoListedEntry e;
    e.size = fields[4].toLongLong(&ok);
    if (!ok || e.size < 0)
        return std::nullopt;
    // The kind comes from the first letter of the mode word.
    e.directory = text[0] == 'd';
    e.link = text[0] == 'l';
    QByteArray quoted = text.mid(quote + 1);
    if (e.link) {
        // "'/path' -> 'target'": the arrow stands between two quoted words.
        const qsizetype arrow = quoted.lastIndexOf("' -> ");
        // The target is what follows the last "' -> ". Truncating at arrow + 1 keeps the closing
        // quote of the path, so the path decodes on its own.
        if (arrow < 0)
            return std::nullopt;
        const std::optional<QByteArray> target = DecodeXorrisoQuoted(quoted.mid(arrow + 5));
        if (!target)
            return std::nullopt;
        e.linkTarget = *target;
        quoted.truncate(arrow + 1);
    }
    const std::optional<QByteArray> path = DecodeXorrisoQuoted(quoted);
    if (!path)
        return std::nullopt;
    e.path = *path;
    return e;
}

std::optional<XorrisoExtent> ParseXorrisoLba(const QByteArray& text)
{
    static const QByteArray caption = "File data lba:";
    if (!text.startsWith(caption))
        return std::nullopt;
    // Four numbers, each followed by " ,", then the quoted path.
    const QList<QByteArray> fields = text.mid(caption.size()).split(',');
    if (fields.size() < 5)
        return std::nullopt;
    qint64 numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = fields[i].trimmed().toLongLong(&ok);
        if (!ok || numbers[i] < 0)
            return std::nullopt;
    }
    qsizetype quoted = 0;
    for (int i = 0; i < 4; ++i)
        quoted = text.indexOf(',', quoted) + 1;
    const std::optional<QByteArray> path = DecodeXorrisoQuoted(text.mid(quoted).trimmed());
    // The first number becomes an int, so a value above the int maximum is refused. The third
    // number is checked but not kept: the header's example gives index 0, lba 2138 and bytes 1863.
    if (!path || numbers[0] > std::numeric_limits<int>::max())
        return std::nullopt;
    return XorrisoExtent{int(numbers[0]), numbers[1], numbers[3], *path};
}

std::optional<XorrisoDrive> ParseXorrisoDevice(const QByteArray& text)
{
    static const QRegularExpression re(
        QStringLiteral("^\\s*\\d+\\s+-dev\\s+'([^']+)'\\s+\\S+\\s*:\\s*(.*)$"));
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(text));
    if (!m.hasMatch())
        return std::nullopt;
    QString description = m.captured(2);
    description.remove(QLatin1Char('\''));
    return XorrisoDrive{m.captured(1), description.simplified()};
}

QByteArray VolumeIdFor(const QString& projectPath)
{
    const QString base = QFileInfo(projectPath).completeBaseName();
    QByteArray id;
    // Each character is upper-cased and kept only when it is A-Z or 0-9; anything else, letters of
    // other scripts too, becomes '_'. The loop stops at 32: "my disc.pwp" gives "MY_DISC". An
    // empty base name gives CDROM.
    for (const QChar c : base) {
        if (id.size() == 32)
            break;
        const char16_t u = c.toUpper().unicode();
        id += (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ? char(u) : '_';
    }
    return id.isEmpty() ? QByteArray("CDROM") : id;
}

} // namespace fardello
