#pragma once

// An ini file ("[Section]" lines, then "name=value" lines) read and changed in memory and
// written back in one atomic step. Lines it does not change keep their bytes; names of
// sections and values compare without regard to case.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace fardello {

class IniFile {
  public:
    // Reads the file. A missing file reads as empty; a file that cannot be read also reads as
    // empty, and then refuses to be written, so its content is never lost.
    explicit IniFile(const QString& path);

    bool Readable() const { return m_readable; }

    // The value names of a section in file order (each name once).
    QStringList ReadSection(const QString& section) const;
    QString ReadString(const QString& section, const QString& name,
                       const QString& defaultValue) const;
    // Decimal, or hexadecimal after "0x" or "$"; anything else, and numbers outside the 32-bit
    // range, give the default.
    int ReadInteger(const QString& section, const QString& name, int defaultValue) const;

    // False when the name or value cannot be held by one line of the file.
    bool WriteString(const QString& section, const QString& name, const QString& value);
    bool WriteInteger(const QString& section, const QString& name, int value);

    bool Modified() const { return m_modified; }
    // Writes the lines to a temporary file and renames it into place.
    bool UpdateFile();

  private:
    struct Entry {
        QString name;
        QString value;
    };
    qsizetype FindSection(const QString& section) const; // index of the header line, or -1
    qsizetype SectionEnd(qsizetype header) const;        // index after the section's last line
    static bool SectionHeader(const QByteArray& line, QString* name);
    static bool EntryLine(const QByteArray& line, Entry* entry);

    QString m_path;
    QList<QByteArray> m_lines;
    QByteArray m_lineEnd = "\n";
    bool m_readable = true;
    bool m_modified = false;
};

} // namespace fardello
