#pragma once

// Command files for xorriso's reader (-options_from_file). It takes lines of at most 4094
// bytes, so a command never carries a whole path: the script changes the working folder on
// disk (-cdx) and in the image (-cd) as files come, and each command names only the file. Any
// path the file system takes is written, however long and in whatever script.

#include <QByteArray>

namespace fardello {

class XorrisoScript {
  public:
    // The longest line written: below xorriso's limit, with room for the command word.
    static constexpr qsizetype MaxLine = 4000;

    // A command of plain words, as it is.
    void Command(const QByteArray& line);
    // -map of one file: diskPath onto imagePath (both absolute).
    void Map(const QByteArray& diskPath, const QByteArray& imagePath);
    // -compare of one file on disk with its place in the image (both absolute).
    void Compare(const QByteArray& diskPath, const QByteArray& imagePath);
    // -mkdir of a folder in the image (absolute).
    void MakeFolder(const QByteArray& imagePath);
    // -check_md5 of files in the image (absolute), as many of one folder to a line as fit.
    void CheckMd5(const QList<QByteArray>& imagePaths);

    const QByteArray& Text() const { return m_text; }

  private:
    // Enters folder with the change command (-cdx or -cd), unless it is there already; a
    // folder too long for one line is entered in steps.
    void Enter(const char* command, const QByteArray& folder, QByteArray& current);
    // A command on one file, from the folders that hold it.
    void FileCommand(const char* command, const QByteArray& diskPath, const QByteArray& imagePath);

    QByteArray m_text;
    QByteArray m_disk;  // the working folder on disk, empty until set
    QByteArray m_image; // in the image
};

} // namespace fardello
