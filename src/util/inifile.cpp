/*
 * Reads an INI file into sections of raw byte lines and writes them back unchanged except for the
 * entries set in between. The constructor splits the file into sections, each keeping its lines, a
 * case-folded map from entry names to line positions, the names in order and its last non-blank
 * line; m_sectionIndex maps case-folded section names to their place. Reads parse the indexed line
 * again each time, and WriteString replaces that line, inserts after the last filled line or
 * appends a new section. UpdateFile joins every line with the line ending found on reading and
 * saves through WriteWholeFile, refusing when the file could not be read.
 */
#include "util/inifile.h"

#include "util/fileops.h"
#include "util/registry.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace fardello {

namespace {

// A settings file larger than the hive it is copied into is not ours; it is left alone rather
// than read whole.
constexpr qint64 MaxIniSize = MaxHiveSize;

QByteArray WithoutBom(const QByteArray& line)
{
    // Applied to every line before parsing, so the mark is dropped wherever it starts a line.
    return line.startsWith("\xEF\xBB\xBF") ? line.mid(3) : line;
}

bool HasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

IniFile::IniFile(const QString& path) : m_path(path)
{
    const QFileInfo info(path);
    // A missing path leaves the object empty but readable, so settings written to it can be saved
    // as a new file; a dangling link is not treated as missing and falls to the check below.
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(path);
    // A folder, an oversized file or one that cannot be opened marks the object unreadable, and
    // UpdateFile then refuses to overwrite it.
    if (!info.isFile() || info.size() > MaxIniSize || !file.open(QIODevice::ReadOnly)) {
        m_readable = false;
        return;
    }
    // As much as the file holds, not the cap: read() reserves what it is asked for.
    const QByteArray content = file.read(std::min<qint64>(file.size(), MaxIniSize) + 1);
    // One byte past the cap is asked for, so a file that grew past MaxIniSize after the size check
    // is still caught.
    if (content.size() > MaxIniSize) {
        m_readable = false;
        return;
    }
    // A single CRLF anywhere makes every line be written back with CRLF; otherwise LF is used.
    if (content.contains("\r\n"))
        m_lineEnd = "\r\n";
    // Example: "a=1\r\nb=2\r\n" splits into "a=1\r", "b=2\r" and an empty last piece, which is
    // dropped below.
    QList<QByteArray> lines = content.split('\n');
    // The final line break leaves one empty piece behind.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        Section section;
        section.hasHeader = SectionHeader(line, &section.name);
        // Lines before the first header go into one section without header, made for the very
        // first line; every header opens a new section, even a repeated one.
        if (section.hasHeader || m_sections.empty()) {
            // A name given twice means its first section, as a search from the top finds it.
            const QString folded = section.name.toCaseFolded();
            if (section.hasHeader && !m_sectionIndex.contains(folded))
                m_sectionIndex.insert(folded, m_sections.size());
            m_sections.push_back(std::move(section));
        }
        AddLine(m_sections.back(), line);
    }
}

void IniFile::AddLine(Section& section, const QByteArray& line)
{
    // at is the line's index within its section; index 0 of a section with header is the header
    // itself and is never an entry.
    const qsizetype at = section.lines.size();
    section.lines.append(line);
    // lastFilled marks the last non-blank line, where WriteString inserts a new entry.
    if (!line.trimmed().isEmpty())
        section.lastFilled = at;
    Entry entry;
    if (at == 0 && section.hasHeader)
        return;
    if (!EntryLine(line, &entry))
        return;
    const QString folded = entry.name.toCaseFolded();
    // A repeated entry name keeps its first line, as a search from the top would; the later line
    // stays in lines and is written back unchanged.
    if (section.entryLines.contains(folded))
        return;
    section.entryLines.insert(folded, at);
    section.names += entry.name;
}

IniFile::Section* IniFile::FindSection(const QString& section)
{
    const auto it = m_sectionIndex.constFind(section.toCaseFolded());
    // The answer points into m_sections, so it must not be held across a push_back that adds a
    // section.
    return it == m_sectionIndex.cend() ? nullptr : &m_sections[*it];
}

const IniFile::Section* IniFile::FindSection(const QString& section) const
{
    return const_cast<IniFile*>(this)->FindSection(section);
}

bool IniFile::SectionHeader(const QByteArray& line, QString* name)
{
    const QByteArray trimmed = WithoutBom(line).trimmed();
    if (!trimmed.startsWith('['))
        return false;
    // Text after the first ']' is ignored: "[Main] ; note" names the section "Main".
    const qsizetype close = trimmed.indexOf(']');
    if (close < 0)
        return false;
    *name = QString::fromUtf8(trimmed.mid(1, close - 1)).trimmed();
    return true;
}

bool IniFile::EntryLine(const QByteArray& line, Entry* entry)
{
    const QByteArray trimmed = WithoutBom(line).trimmed();
    if (trimmed.startsWith(';') || trimmed.startsWith('#') || trimmed.startsWith('['))
        return false;
    const qsizetype eq = trimmed.indexOf('=');
    // A line without '=', or starting with it, is no entry; the name ends at the first '=', so a
    // value may contain '='.
    if (eq <= 0)
        return false;
    entry->name = QString::fromUtf8(trimmed.left(eq)).trimmed();
    QByteArray value = trimmed.mid(eq + 1).trimmed();
    // One pair of surrounding quotes protects leading and trailing blanks.
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    entry->value = QString::fromUtf8(value);
    return !entry->name.isEmpty();
}

QStringList IniFile::ReadSection(const QString& section) const
{
    const Section* found = FindSection(section);
    return found ? found->names : QStringList();
}

QString IniFile::ReadString(const QString& section, const QString& name,
                            const QString& defaultValue) const
{
    const Section* found = FindSection(section);
    if (!found)
        return defaultValue;
    const auto line = found->entryLines.constFind(name.toCaseFolded());
    Entry entry;
    // entryLines only says where the line is; the value is parsed from it on each read.
    if (line == found->entryLines.cend() || !EntryLine(found->lines[*line], &entry))
        return defaultValue;
    return entry.value;
}

int IniFile::ReadInteger(const QString& section, const QString& name, int defaultValue) const
{
    const QString text = ReadString(section, name, QString()).trimmed();
    bool ok = false;
    // Hexadecimal takes a "0x" or "$" prefix; values up to FFFFFFFF wrap into int, so "0xFFFFFFFF"
    // reads as -1, and anything larger gives the default.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ||
        text.startsWith(QLatin1Char('$'))) {
        const QString digits = text.mid(text.startsWith(QLatin1Char('$')) ? 1 : 2);
        const qulonglong value = digits.toULongLong(&ok, 16);
        if (!ok || value > 0xFFFFFFFFull)
            return defaultValue;
        return static_cast<int>(static_cast<quint32>(value));
    }
    // Anything else is read as decimal; a missing entry gives an empty text, which fails toInt and
    // so gives the default.
    const int value = text.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool IniFile::WriteString(const QString& section, const QString& name, const QString& value)
{
    // What one line cannot hold would come back as something else, or as another value.
    if (name.isEmpty() || name != name.trimmed() || name.contains(QLatin1Char('=')) ||
        HasLineBreak(name) || name.startsWith(QLatin1Char('[')) ||
        name.startsWith(QLatin1Char(';')) || name.startsWith(QLatin1Char('#')) ||
        HasLineBreak(value) || HasLineBreak(section) || section.contains(QLatin1Char(']')))
        return false;
    QString stored = value;
    // Blanks at either end, or a value already wrapped in quotes, get one more pair that EntryLine
    // strips on reading: the value "x" with its quotes is stored as ""x"" and comes back with its
    // quotes.
    if (value != value.trimmed() || (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
                                     value.endsWith(QLatin1Char('"'))))
        stored = QLatin1Char('"') + value + QLatin1Char('"');
    const QByteArray line = name.toUtf8() + '=' + stored.toUtf8();

    Section* found = FindSection(section);
    if (!found) {
        // A blank line separates the new section from a previous one that ends in text.
        if (!m_sections.empty() && !m_sections.back().lines.isEmpty() &&
            !m_sections.back().lines.back().trimmed().isEmpty())
            m_sections.back().lines.append(QByteArray());
        Section added;
        added.name = section;
        added.hasHeader = true;
        m_sectionIndex.insert(section.toCaseFolded(), m_sections.size());
        m_sections.push_back(std::move(added));
        found = &m_sections.back();
        // AddLine records the header at index 0 and the entry at index 1 of the new section, so
        // lastFilled and entryLines stay right.
        AddLine(*found, '[' + section.toUtf8() + ']');
        AddLine(*found, line);
        m_modified = true;
        return true;
    }
    const auto existing = found->entryLines.constFind(name.toCaseFolded());
    if (existing != found->entryLines.cend()) {
        QByteArray& old = found->lines[*existing];
        // Writing the same line again leaves m_modified unchanged.
        if (old != line) {
            old = line;
            m_modified = true;
        }
        return true;
    }
    // After the section's last filled line; only blank lines move, and no entry is blank.
    const qsizetype at = found->lastFilled + 1;
    found->lines.insert(at, line);
    found->lastFilled = at;
    found->entryLines.insert(name.toCaseFolded(), at);
    found->names += name;
    m_modified = true;
    return true;
}

bool IniFile::WriteInteger(const QString& section, const QString& name, int value)
{
    return WriteString(section, name, QString::number(value));
}

bool IniFile::UpdateFile()
{
    // An unreadable file is never overwritten.
    if (!m_readable)
        return false;
    QByteArray content;
    for (const Section& section : m_sections)
        for (const QByteArray& line : section.lines)
            content += line + m_lineEnd;
    if (!WriteWholeFile(m_path, content))
        return false;
    m_modified = false;
    return true;
}

} // namespace fardello
