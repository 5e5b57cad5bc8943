#pragma once

// An APEv2 tag at the end of a file (before an ID3v1 block when there is one).

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace fardello {

class TAPEV2Tag {
public:
    // Reads the tag; answers FFound. Never raises.
    bool LoadFromFile(const QString& fileName);
    // Write the items as a tag in place of the old one (or before an ID3v1 block, or at the
    // end), or take the tag away. The file is rewritten under a temporary name and renamed
    // into place.
    bool SaveToFile();
    bool RemoveFromFile();
    // The bytes SaveToFile writes (items and footer, no header).
    QByteArray Tag() const;

    bool Found() const { return FFound; }
    bool HasId3v1() const { return FHasId3v1; }
    qint64 Start() const { return FStart; }
    qint64 ItemsStart() const { return FItemsStart; }
    qint32 Size() const { return FSize; }
    qint32 ItemsSize() const { return FItemsSize; }
    const QStringList& Items() const { return FItems; }
    void SetItems(const QStringList& items) { FItems = items; }

private:
    bool FFound = false;
    bool FHasId3v1 = false;
    qint64 FStart = 0;
    qint64 FItemsStart = 0;
    qint32 FSize = 0;
    qint32 FItemsSize = 0;
    QString FFileName;
    QStringList FItems;
};

} // namespace fardello
