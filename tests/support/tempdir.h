#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A fresh folder per test, removed afterwards, with small helpers to lay out fixtures.
class TestDir {
public:
    TestDir();
    // A fresh folder inside parent (which must exist).
    explicit TestDir(const QString& parent);
    // A parent for trees of thousands of folders: memory-backed where there is one (/dev/shm),
    // as making and removing them on a disc with discard costs seconds; else the temp folder.
    static QString FastParent();
    // Removes the folder itself, relative to open folders: names that are not UTF-8 and trees
    // deeper than PATH_MAX go too, which Qt's own clean-up cannot name.
    ~TestDir();
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;
    const QString& path() const { return m_path; }
    // Absolute path of a name inside the folder (sub-folders separated by '/').
    QString file(const QString& relative) const;
    // Writes a file (creating its folders) and answers its absolute path.
    QString write(const QString& relative, const QByteArray& bytes) const;
    // Creates a folder (and its parents) and answers its absolute path.
    QString mkdir(const QString& relative) const;

private:
    QTemporaryDir m_dir;
    QString m_path;
};
