/*
 * Provides small byte-string helpers: matching that ignores ASCII letter case, counting fields,
 * percent-encoding and cutting a file name out of a path. equalAt underlies ContainsText,
 * StartsText and RemovePrefix, and bytes outside a-z are compared unchanged, so non-ASCII letters
 * of different case do not match.
 */
#include "util/textops.h"

namespace fardello {

namespace {

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool equalAt(const QByteArray& text, qsizetype at, const QByteArray& part)
{
    // Callers must ensure that at + part.size() <= text.size(); no bound is checked here.
    for (qsizetype i = 0; i < part.size(); ++i)
        if (upper(text[at + i]) != upper(part[i]))
            return false;
    return true;
}

} // namespace

bool ContainsText(const QByteArray& part, const QByteArray& text)
{
    // An empty part is reported as not contained, even in an empty text.
    if (part.isEmpty())
        return false;
    for (qsizetype at = 0; at + part.size() <= text.size(); ++at)
        if (equalAt(text, at, part))
            return true;
    return false;
}

bool StartsText(const QByteArray& text, const QByteArray& prefix)
{
    return prefix.size() <= text.size() && equalAt(text, 0, prefix);
}

QByteArray RemovePrefix(const QByteArray& text, const QByteArray& prefix)
{
    return StartsText(text, prefix) ? text.mid(prefix.size()) : text;
}

int CountFields(const QByteArray& text, const QByteArray& separators)
{
    if (text.isEmpty())
        return 0;
    // Fields are the separator count plus one, so "a,,b" with "," gives 3 because the empty field
    // counts; neighbouring separators are not merged.
    int count = 1;
    for (const char c : text)
        if (separators.contains(c))
            ++count;
    return count;
}

QByteArray UrlEncode(const QByteArray& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            byte == '-' || byte == '.' || byte == '_') {
            out += c;
        } else if (byte == ' ') {
            // A space becomes %20 and not '+'; every other byte outside letters, digits, '-', '.'
            // and '_' becomes two uppercase hex digits, e.g. '~' becomes %7E.
            out += "%20";
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

QByteArray FileNameWithoutExt(const QByteArray& path)
{
    qsizetype start = 0;
    // The last \, : or / ends the folder part, and then only the last dot is cut off: a/b.c.d
    // gives b.c, and .profile gives an empty name.
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (path[i] == '\\' || path[i] == ':' || path[i] == '/') {
            start = i + 1;
            break;
        }
    const QByteArray name = path.mid(start);
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? name : name.left(dot);
}

QByteArray BoolToYesNo(bool value)
{
    return value ? QByteArrayLiteral("Yes") : QByteArrayLiteral("No");
}

} // namespace fardello
