#pragma once

// An ini file ("[Section]" lines, then "name=value" lines) read and changed in memory and
// written back in one atomic step. Lines it does not change keep their bytes; names of
// sections and values compare without regard to case. Sections and names are indexed when the
// file is read, so reading or writing every value of a large file takes one pass.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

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
    // The lines from one section header (or from the top of the file) up to the next header.
    struct Section {
        QString name;
        bool hasHeader = false;
        QList<QByteArray> lines;                // the header line first, when there is one
        QHash<QString, qsizetype> entryLines;   // case-folded name -> line of its first entry
        QStringList names;                      // each name once, in file order
        qsizetype lastFilled = 0;               // the last line that is not blank
    };
    Section* FindSection(const QString& section);
    const Section* FindSection(const QString& section) const;
    void AddLine(Section& section, const QByteArray& line);
    static bool SectionHeader(const QByteArray& line, QString* name);
    static bool EntryLine(const QByteArray& line, Entry* entry);

    QString m_path;
    std::vector<Section> m_sections;
    QHash<QString, size_t> m_sectionIndex; // case-folded name -> first section of that name
    QByteArray m_lineEnd = "\n";
    bool m_readable = true;
    bool m_modified = false;
};

} // namespace fardello
