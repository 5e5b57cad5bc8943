#pragma once

// The 128-byte ID3v1 block at the end of a file.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace fardello {

class TId3V1Tag {
public:
    // Reads the block; answers whether the last 128 bytes could be read. Never raises.
    bool LoadFromFile(const QString& fileName);
    // Write the items as a block over the old one (or at the end), or cut the block off.
    // The file is rewritten under a temporary name and renamed into place.
    bool SaveToFile();
    bool RemoveFromFile();
    // The 128 bytes SaveToFile writes.
    QByteArray Block() const;

    bool Found() const { return FFound; }
    qint64 Start() const { return FStart; }
    qint32 Size() const { return FSize; }
    int Version() const { return FVersion; }
    const QStringList& Items() const { return FItems; }
    void SetItems(const QStringList& items) { FItems = items; }

private:
    bool FFound = false;
    qint64 FStart = 0;
    qint32 FSize = 0;
    QString FFileName;
    QStringList FItems;
    int FVersion = 1;
};

// The 148 genre names of the ID3v1 list as extended by Winamp (numbers 0-147).
extern const char* const kId3Genres[148];

// An 8-bit text from a tag: UTF-8 when it is valid UTF-8, else one character per byte.
QString AnsiToWide(const QByteArray& text);

// Size of a file, or -1 when it cannot be opened.
qint64 FileSize(const QString& fileName);

} // namespace fardello
