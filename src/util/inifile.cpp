#include "util/inifile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace fardello {

namespace {

// A settings file this large is not ours; it is left alone rather than read whole.
constexpr qint64 MaxIniSize = 16 * 1024 * 1024;

QByteArray WithoutBom(const QByteArray& line)
{
    return line.startsWith("\xEF\xBB\xBF") ? line.mid(3) : line;
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool HasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

IniFile::IniFile(const QString& path) : m_path(path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(path);
    if (!info.isFile() || info.size() > MaxIniSize || !file.open(QIODevice::ReadOnly)) {
        m_readable = false;
        return;
    }
    const QByteArray content = file.read(MaxIniSize + 1);
    if (content.size() > MaxIniSize) {
        m_readable = false;
        return;
    }
    if (content.contains("\r\n"))
        m_lineEnd = "\r\n";
    m_lines = content.split('\n');
    for (QByteArray& line : m_lines)
        if (line.endsWith('\r'))
            line.chop(1);
    // The final line break leaves one empty piece behind.
    if (!m_lines.isEmpty() && m_lines.back().isEmpty())
        m_lines.removeLast();
}

bool IniFile::SectionHeader(const QByteArray& line, QString* name)
{
    const QByteArray trimmed = WithoutBom(line).trimmed();
    if (!trimmed.startsWith('['))
        return false;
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

qsizetype IniFile::FindSection(const QString& section) const
{
    QString name;
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (SectionHeader(m_lines[i], &name) && SameName(name, section))
            return i;
    return -1;
}

qsizetype IniFile::SectionEnd(qsizetype header) const
{
    QString name;
    qsizetype i = header + 1;
    while (i < m_lines.size() && !SectionHeader(m_lines[i], &name))
        ++i;
    return i;
}

QStringList IniFile::ReadSection(const QString& section) const
{
    QStringList names;
    const qsizetype header = FindSection(section);
    if (header < 0)
        return names;
    const qsizetype end = SectionEnd(header);
    Entry entry;
    for (qsizetype i = header + 1; i < end; ++i)
        if (EntryLine(m_lines[i], &entry) && !names.contains(entry.name, Qt::CaseInsensitive))
            names += entry.name;
    return names;
}

QString IniFile::ReadString(const QString& section, const QString& name,
                            const QString& defaultValue) const
{
    const qsizetype header = FindSection(section);
    if (header < 0)
        return defaultValue;
    const qsizetype end = SectionEnd(header);
    Entry entry;
    for (qsizetype i = header + 1; i < end; ++i)
        if (EntryLine(m_lines[i], &entry) && SameName(entry.name, name))
            return entry.value;
    return defaultValue;
}

int IniFile::ReadInteger(const QString& section, const QString& name, int defaultValue) const
{
    const QString text = ReadString(section, name, QString()).trimmed();
    bool ok = false;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ||
        text.startsWith(QLatin1Char('$'))) {
        const QString digits = text.mid(text.startsWith(QLatin1Char('$')) ? 1 : 2);
        const qulonglong value = digits.toULongLong(&ok, 16);
        if (!ok || value > 0xFFFFFFFFull)
            return defaultValue;
        return static_cast<int>(static_cast<quint32>(value));
    }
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
    if (value != value.trimmed() || (value.size() >= 2 && value.startsWith(QLatin1Char('"')) &&
                                     value.endsWith(QLatin1Char('"'))))
        stored = QLatin1Char('"') + value + QLatin1Char('"');
    const QByteArray line = name.toUtf8() + '=' + stored.toUtf8();

    const qsizetype header = FindSection(section);
    if (header < 0) {
        if (!m_lines.isEmpty() && !m_lines.back().trimmed().isEmpty())
            m_lines.append(QByteArray());
        m_lines.append('[' + section.toUtf8() + ']');
        m_lines.append(line);
        m_modified = true;
        return true;
    }
    const qsizetype end = SectionEnd(header);
    Entry entry;
    qsizetype lastFilled = header;
    for (qsizetype i = header + 1; i < end; ++i) {
        if (EntryLine(m_lines[i], &entry) && SameName(entry.name, name)) {
            if (m_lines[i] != line) {
                m_lines[i] = line;
                m_modified = true;
            }
            return true;
        }
        if (!m_lines[i].trimmed().isEmpty())
            lastFilled = i;
    }
    m_lines.insert(lastFilled + 1, line);
    m_modified = true;
    return true;
}

bool IniFile::WriteInteger(const QString& section, const QString& name, int value)
{
    return WriteString(section, name, QString::number(value));
}

bool IniFile::UpdateFile()
{
    if (!m_readable)
        return false;
    QByteArray content;
    for (const QByteArray& line : m_lines)
        content += line + m_lineEnd;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return false;
    m_modified = false;
    return true;
}

} // namespace fardello
