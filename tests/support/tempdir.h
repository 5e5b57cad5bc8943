#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A fresh folder per test, removed afterwards, with small helpers to lay out fixtures.
class TestDir {
public:
    TestDir();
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
