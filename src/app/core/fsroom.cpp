#include "app/core/fsroom.h"

#include "app/core/itemtree.h"
#include "util/settings.h"

#include <QDir>
#include <algorithm>

namespace fardello {

bool FileSystemRoomSetting()
{
    return ReadSetting(QStringLiteral("FileSystemRoom")) == QLatin1String("1");
}

namespace {

// The bytes EncodeFileName gives for a name, counted without building them: an escaped byte
// is one byte, a surrogate pair four, anything else its UTF-8 length.
qint64 EncodedBytes(QStringView name)
{
    qint64 bytes = 0;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xDC80 && u <= 0xDCFF))
            bytes += 1;
        else if (u < 0x800 || c.isSurrogate())
            bytes += 2;
        else
            bytes += 3;
    }
    return bytes;
}

} // namespace

qint64 EntryRoom(QStringView name)
{
    return FileSystemRoom::RecordBytes + EncodedBytes(name) +
           2 * std::min<qint64>(name.size(), FileSystemRoom::JolietChars);
}

qint64 RoomyFileWeight(qint64 bytes, QStringView name)
{
    const qint64 size = std::max<qint64>(0, bytes);
    const qint64 sectors = (size + FileSystemRoom::SectorBytes - 1) / FileSystemRoom::SectorBytes;
    const qint64 sections = std::max<qint64>(1, (size + FileSystemRoom::SectionBytes - 1) /
                                                    FileSystemRoom::SectionBytes);
    return sectors * FileSystemRoom::SectorBytes + sections * EntryRoom(name);
}

qint64 RoomyFolderWeight(QStringView name)
{
    // Its record in the parent, and the "." and ".." records and path-table entries of its own
    // sectors, which cost about as much again.
    return FileSystemRoom::FolderSectors * FileSystemRoom::SectorBytes + 2 * EntryRoom(name);
}

qint64 RoomyWeight(const TreeNode* node)
{
    // A file node's text is its full path; a node without children that is no path is an
    // empty group.
    const QString& text = node->Text();
    if (!node->HasChildren() && QDir::isAbsolutePath(text))
        return RoomyFileWeight(node->Weight(),
                               QStringView(text).mid(text.lastIndexOf(QLatin1Char('/')) + 1));
    qint64 weight = RoomyFolderWeight(text);
    for (int i = 0; i < node->Count(); ++i)
        weight += RoomyWeight(node->Child(i));
    return weight;
}

qint64 RoomyCapacity(qint64 capacity)
{
    return std::max<qint64>(0, capacity - FileSystemRoom::PerMedium);
}

} // namespace fardello
