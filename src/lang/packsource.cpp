/*
 * Converts between a language pack and the editable text source that translators work on.
 * ParsePackSource reads the text line by line into a PackSource, header keys first and then
 * bracketed entries with en and tr values decoded by Unescape. FormatPackSource writes that
 * structure out in the same format, escaping values with Escape. BuildPackFromSource groups
 * entries by component into pack groups, while SourceFromPack splits a pack's groups into one
 * entry per caption, hint and item line. CarryTranslations moves translations from an older source
 * into a new one when the English text is unchanged.
 */
#include "lang/packsource.h"

#include "lang/versioninfo.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <map>

namespace fardello {

namespace {

// Decodes the five escapes: the value \sHi\s becomes " Hi ". Any other letter after a backslash
// turns ok false. The partial text returned then is discarded by ParsePackSource.
QString Unescape(const QString& value, bool& ok)
{
    ok = true;
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // A backslash as the last character has nothing to escape, so it is an error rather than a
        // literal backslash.
        if (++i == value.size()) {
            ok = false;
            return out;
        }
        switch (value[i].unicode()) {
        case '\\':
            out += QLatin1Char('\\');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 's':
            out += QLatin1Char(' ');
            break;
        default:
            ok = false;
            return out;
        }
    }
    return out;
}

// Spaces are escaped only at either end, so inner spaces stay readable while edge spaces are
// visible in the file: " a b " becomes \sa b\s. A one-character value " " is escaped once.
QString Escape(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char(' ') && (i == 0 || i == value.size() - 1))
            out += QStringLiteral("\\s");
        else
            out += c;
    }
    return out;
}

// The part word for an entry header, in the form ParsePackSource's header pattern accepts. Any
// part value other than hint or items is written as caption.
QString PartName(const SourceEntry& entry)
{
    switch (entry.part) {
    case PartHint:
        return QStringLiteral("hint");
    case PartItems:
        return QStringLiteral("item %1").arg(entry.item);
    default:
        return QStringLiteral("caption");
    }
}

// Component, part and item line: what an entry is about.
using EntryKey = std::tuple<QString, qint32, int>;

// The source line is left out of the key, so two entries for the same part on different lines
// compare equal; duplicate detection and CarryTranslations both rely on this.
EntryKey KeyOf(const SourceEntry& entry)
{
    return {entry.component, entry.part, entry.item};
}

// Trims, converts in the given base and checks the inclusive range. With base 16, "0409" reads as
// 0x0409, and "10000" fails the 0xFFFF limit.
bool ParseNumber(const QString& text, int base, qint64 low, qint64 high, qint64& value)
{
    bool ok = false;
    value = text.trimmed().toLongLong(&ok, base);
    return ok && value >= low && value <= high;
}

// Applies one header line, or sets problem and returns false for an out-of-range number or an
// unknown key. A repeated text key overwrites the earlier value, except note, which appends each
// line. The flag's file name goes to flagFile, outside the header.
bool SetHeaderValue(LanguagePack& header, QString& flagFile, const QString& key,
                    const QString& value, QString& problem)
{
    qint64 number = 0;
    if (key == QLatin1String("language")) {
        if (!ParseNumber(value, 16, 0, 0xFFFF, number)) {
            problem = QStringLiteral("the language is a LANGID of four hexadecimal digits");
            return false;
        }
        header.langId = quint16(number);
    } else if (key == QLatin1String("revision")) {
        if (!ParseNumber(value, 10, 0, LatestPackRevision, number)) {
            problem = QStringLiteral("the revision is 0 to 4");
            return false;
        }
        header.revision = quint16(number);
    } else if (key == QLatin1String("charset")) {
        if (!ParseNumber(value, 10, 0, 255, number)) {
            problem = QStringLiteral("the charset is a number from 0 to 255");
            return false;
        }
        header.charset = quint8(number);
    } else if (key == QLatin1String("flag-byte")) {
        if (!ParseNumber(value, 10, 0, 255, number)) {
            problem = QStringLiteral("the flag byte is a number from 0 to 255");
            return false;
        }
        header.flagByte = quint8(number);
    } else if (key == QLatin1String("min-font-size")) {
        if (!ParseNumber(value, 10, 0, 1000, number)) {
            problem = QStringLiteral("the minimum font size is a number of points");
            return false;
        }
        header.minFontSize = qint32(number);
    } else if (key == QLatin1String("version")) {
        // An empty version means 0, and FormatPackSource writes 0 back as an empty value.
        header.version = value.isEmpty() ? 0 : PackVersionText(value);
    } else if (key == QLatin1String("name")) {
        header.listName = value;
    } else if (key == QLatin1String("title")) {
        header.title = value;
    } else if (key == QLatin1String("suffix")) {
        header.suffix = value;
    } else if (key == QLatin1String("note")) {
        header.notes << value;
    } else if (key == QLatin1String("font")) {
        header.fontName = value;
    } else if (key == QLatin1String("input-method")) {
        header.inputMethod = value;
    } else if (key == QLatin1String("extra-1")) {
        header.extraText1 = value;
    } else if (key == QLatin1String("extra-2")) {
        header.extraText2 = value;
    } else if (key == QLatin1String("flag")) {
        flagFile = value;
    } else {
        problem = QStringLiteral("unknown key \"%1\"").arg(key);
        return false;
    }
    return true;
}

} // namespace

// Stops at the first bad line and reports "line N: message" through error when error is given.
// source is reset first, so on failure it holds what was parsed before the bad line.
bool ParsePackSource(const QByteArray& text, PackSource& source, QString* error)
{
    source = PackSource{};
    // Compiled once for all calls. The component may contain no spaces or brackets, and the item
    // number has at most six digits. "[main.ok item 3]" gives component main.ok, part PartItems,
    // item 3.
    static const QRegularExpression entryHeader(
        QStringLiteral("^\\[([^\\s\\[\\]]+)\\s+(caption|hint|item\\s+(\\d{1,6}))\\]\\s*$"));
    // The value group is optional, so "key:" alone gives an empty value. The single space after
    // the colon belongs to the separator, not to the value.
    static const QRegularExpression keyValue(QStringLiteral("^([a-z0-9-]+):(?: (.*))?$"));
    std::map<EntryKey, int> seen;
    // Splitting on LF and chopping a trailing CR below accepts both LF and CRLF files.
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    auto fail = [error](int line, const QString& message) {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(line).arg(message);
        return false;
    };
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const int number = n + 1;
        // Only a '#' in the first column starts a comment; an indented '#' line fails the key
        // pattern and is an error.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const QRegularExpressionMatch m = entryHeader.match(line);
            if (!m.hasMatch())
                return fail(number, QStringLiteral("an entry starts with [component caption], "
                                                   "[component hint] or [component item N]"));
            SourceEntry entry;
            entry.component = m.captured(1);
            const QString part = m.captured(2);
            entry.part = part == QLatin1String("caption") ? PartCaption
                         : part == QLatin1String("hint")  ? PartHint
                                                          : PartItems;
            entry.item = entry.part == PartItems ? m.captured(3).toInt() : 0;
            entry.line = number;
            // Each part of a component may appear once. The map keeps the first line number so
            // that the message can point to it.
            const auto [at, added] = seen.emplace(KeyOf(entry), number);
            if (!added)
                return fail(number, QStringLiteral("the same text as on line %1").arg(at->second));
            source.entries.push_back(std::move(entry));
            continue;
        }
        const QRegularExpressionMatch m = keyValue.match(line);
        if (!m.hasMatch())
            return fail(number, QStringLiteral("expected \"key: value\" or an [entry]"));
        bool ok = true;
        const QString value = Unescape(m.captured(2), ok);
        if (!ok)
            return fail(number, QStringLiteral("a backslash starts one of \\\\ \\n \\r \\t \\s"));
        const QString key = m.captured(1);
        // Key lines before the first entry belong to the header. Once an entry has begun, only en
        // and tr are accepted, so header keys cannot follow entries.
        if (source.entries.empty()) {
            QString problem;
            if (!SetHeaderValue(source.header, source.flagFile, key, value, problem))
                return fail(number, problem);
            continue;
        }
        SourceEntry& entry = source.entries.back();
        // Optionals keep "tr:" with nothing after it, an empty but present translation, apart from
        // an entry with no tr line.
        std::optional<QString>* slot = key == QLatin1String("en")   ? &entry.english
                                       : key == QLatin1String("tr") ? &entry.translation
                                                                    : nullptr;
        if (!slot)
            return fail(number, QStringLiteral("an entry holds \"en:\" and \"tr:\" lines"));
        if (slot->has_value())
            return fail(number, QStringLiteral("\"%1:\" given twice").arg(key));
        *slot = value;
    }
    return true;
}

// Writes the header keys in a fixed order, leaving out flag-byte, the extra texts and flag when
// they are zero or empty. Each entry follows in source order, with a blank line before it.
QByteArray FormatPackSource(const PackSource& source)
{
    const LanguagePack& h = source.header;
    QString out;
    // An empty value is written as "key:" without the space, which ParsePackSource reads back as
    // an empty string.
    auto put = [&out](const char* key, const QString& value) {
        out += QLatin1String(key) + QLatin1Char(':');
        if (!value.isEmpty())
            out += QLatin1Char(' ') + Escape(value);
        out += QLatin1Char('\n');
    };
    out += QStringLiteral("# Fardello language source (UTF-8); the README tells its format.\n");
    // Four upper-case hex digits, zero-padded: 0xC0C becomes 0C0C.
    put("language", QStringLiteral("%1").arg(h.langId, 4, 16, QLatin1Char('0')).toUpper());
    put("revision", QString::number(h.revision));
    put("charset", QString::number(h.charset));
    put("name", h.listName);
    put("title", h.title);
    put("suffix", h.suffix);
    put("version", h.version ? VersionNumberText(h.version) : QString());
    put("font", h.fontName);
    put("input-method", h.inputMethod);
    put("min-font-size", QString::number(h.minFontSize));
    if (h.flagByte)
        put("flag-byte", QString::number(h.flagByte));
    if (!h.extraText1.isEmpty())
        put("extra-1", h.extraText1);
    if (!h.extraText2.isEmpty())
        put("extra-2", h.extraText2);
    if (!source.flagFile.isEmpty())
        put("flag", source.flagFile);
    for (const QString& note : h.notes)
        put("note", note);
    for (const SourceEntry& entry : source.entries) {
        out += QStringLiteral("\n[%1 %2]\n").arg(entry.component, PartName(entry));
        if (entry.english)
            put("en", *entry.english);
        if (entry.translation)
            put("tr", *entry.translation);
    }
    return out.toUtf8();
}

// Copies the header, then indexes each component's caption, hint and item entries by pointer into
// source, so source must stay alive for the call. A later entry for the same part would replace an
// earlier one; ParsePackSource rejects such duplicates.
bool BuildPackFromSource(const PackSource& source, LanguagePack& pack, QString* error)
{
    pack = source.header;
    pack.groups.clear();
    struct Parts {
        const SourceEntry* caption = nullptr;
        const SourceEntry* hint = nullptr;
        std::map<int, const SourceEntry*> items;
    };
    // QHash keeps no order, so this list records the order in which components first appear, and
    // groups are built in that order.
    QList<QString> order;
    QHash<QString, Parts> byComponent;
    for (const SourceEntry& entry : source.entries) {
        if (!byComponent.contains(entry.component))
            order << entry.component;
        Parts& parts = byComponent[entry.component];
        if (entry.part == PartCaption)
            parts.caption = &entry;
        else if (entry.part == PartHint)
            parts.hint = &entry;
        else
            parts.items[entry.item] = &entry;
    }
    // A translation wins over the English text and adds PartTranslated to the tag. A missing
    // entry, or one with neither text, leaves the part as PackPart constructs it.
    auto single = [](const SourceEntry* entry, qint32 tag) {
        PackPart part;
        if (!entry)
            return part;
        if (entry->translation) {
            part.tag = tag | PartTranslated;
            part.text = *entry->translation;
        } else if (entry->english) {
            part.tag = tag;
            part.text = *entry->english;
        }
        return part;
    };
    for (const QString& component : order) {
        const Parts& parts = byComponent[component];
        PackGroup group;
        group.name = component;
        group.caption = single(parts.caption, PartCaption);
        group.hint = single(parts.hint, PartHint | PartShowHint);
        if (!parts.items.empty()) {
            QStringList lines;
            bool translated = false;
            // Item lines are numbered from 0 and must have no gaps. Items 0 and 2 give count 3,
            // and the missing item 1 fails the whole build.
            const int count = parts.items.rbegin()->first + 1;
            for (int i = 0; i < count; ++i) {
                const auto it = parts.items.find(i);
                const SourceEntry* entry = it == parts.items.end() ? nullptr : it->second;
                // Each line takes its translation if given, else its English text. The block is
                // flagged translated when any one of its lines was.
                if (entry && entry->translation) {
                    lines << *entry->translation;
                    translated = true;
                } else if (entry && entry->english) {
                    lines << *entry->english;
                } else {
                    if (error)
                        *error = QStringLiteral("%1: item %2 has no text").arg(component).arg(i);
                    return false;
                }
            }
            group.items.tag = PartItems | (translated ? PartTranslated : 0);
            // The lines become one string, joined with CRLF.
            group.items.text = lines.join(QStringLiteral("\r\n"));
        }
        // Only revision 0 packs get a kind here; for other revisions the kind stays as PackGroup
        // initialises it.
        if (pack.revision == 0) {
            const bool text = group.caption.Present() || group.hint.Present();
            group.kind = !group.items.Present() ? 6 : text ? 11 : 12;
        }
        // Groups with no part present are left out of the pack.
        if (group.caption.Present() || group.hint.Present() || group.items.Present())
            pack.groups.push_back(std::move(group));
    }
    return true;
}

// The flag picture and the groups are cleared from the copied header, and entries are rebuilt from
// the groups in their order. The whole item block shares one tag, so all of its lines become
// either English texts or translations together.
PackSource SourceFromPack(const LanguagePack& pack)
{
    PackSource source;
    source.header = pack;
    source.header.groups.clear();
    source.header.flag.clear();
    // Revision 0 knows no template: its texts are all translations.
    const bool allTranslated = pack.revision == 0;
    auto add = [&source, allTranslated](const QString& component, qint32 part, int item,
                                        const PackPart& from, const QString& text) {
        SourceEntry entry;
        entry.component = component;
        entry.part = part;
        entry.item = item;
        if (allTranslated || from.Applies())
            entry.translation = text;
        else
            entry.english = text;
        source.entries.push_back(std::move(entry));
    };
    for (const PackGroup& group : pack.groups) {
        if (group.caption.Present())
            add(group.name, PartCaption, 0, group.caption, group.caption.text);
        if (group.hint.Present())
            add(group.name, PartHint, 0, group.hint, group.hint.text);
        if (group.items.Present()) {
            // Each line from SplitPackLines becomes its own item entry, numbered from 0 as
            // BuildPackFromSource expects.
            const QStringList lines = SplitPackLines(group.items.text);
            for (int i = 0; i < lines.size(); ++i)
                add(group.name, PartItems, i, group.items, lines[i]);
        }
    }
    return source;
}

// The header and flag file come wholesale from earlier, replacing source's own. An entry takes a
// translation only when earlier has the same component, part and item, that entry is translated,
// and both English texts are equal, where absent equals absent. A changed English text therefore
// drops the old translation. A matching entry overwrites any translation source already held.
int CarryTranslations(PackSource& source, const PackSource& earlier)
{
    source.header = earlier.header;
    source.flagFile = earlier.flagFile;
    std::map<EntryKey, const SourceEntry*> known;
    // Keys are unique in a parsed source; otherwise the last entry with a key would be the one
    // used.
    for (const SourceEntry& entry : earlier.entries)
        known[KeyOf(entry)] = &entry;
    int carried = 0;
    for (SourceEntry& entry : source.entries) {
        const auto it = known.find(KeyOf(entry));
        if (it == known.end() || !it->second->translation || it->second->english != entry.english)
            continue;
        entry.translation = it->second->translation;
        ++carried;
    }
    // Counts only the entries that took a translation; unmatched entries keep their own
    // translations and are not counted.
    return carried;
}

} // namespace fardello
