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
    // Writing is not offered: nothing in the program changes tags. Both answer false.
    bool SaveToFile();
    bool RemoveFromFile();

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
