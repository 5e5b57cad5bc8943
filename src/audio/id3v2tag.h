#pragma once

// An ID3v2 tag at the start of a file (or at a stream position). What the playing time
// needs of it is its total size; its text, URL and comment frames become items.

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace fardello {

class TWFileStream;

class TId3V2Tag {
public:
    // Reads a tag at offset 0 of the file; never raises (a failure leaves the tag absent).
    bool LoadFromFile(const QString& fileName);
    // Reads a tag at the stream's position and puts the position back. Answers FFound.
    bool LoadFromStream(TWFileStream& stream);
    // Write the items as a version 2.3 tag in place of the old one, or take the tag away.
    // The file is rewritten under a temporary name and renamed into place.
    bool SaveToFile();
    bool RemoveFromFile();
    // The bytes SaveToFile puts at the start of the file.
    QByteArray Tag() const;

    bool Found() const { return FFound; }
    qint64 Start() const { return FStart; }
    // Total size of the tag in the file, its 10-byte header (and footer) included.
    qint32 Size() const { return FSize; }
    int Version() const { return FVersion; }
    int Encoding() const { return FEncoding; }
    const QStringList& Items() const { return FItems; }
    void SetItems(const QStringList& items) { FItems = items; }
    void SetEncoding(int encoding) { FEncoding = encoding; }

private:
    void ParseFrames(TWFileStream& stream, qint64 bodyStart, qint64 bodyEnd);

    bool FFound = false;
    qint64 FStart = 0;
    qint32 FSize = 0;
    QString FFileName;
    QStringList FItems;
    int FVersion = 0;
    int FEncoding = 1;
};

} // namespace fardello
