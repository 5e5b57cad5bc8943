#include "app/core/fsroom.h"

#include "app/core/dispatchlist.h"
#include "app/core/itemtree.h"
#include "util/settings.h"

#include <algorithm>
#include <vector>

namespace fardello {

bool FileSystemRoomSetting()
{
    // On unless the user turned it off: a plan full to the byte may not fit a disc.
    return ReadSetting(QStringLiteral("FileSystemRoom")) != QLatin1String("0");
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
    // Rounded up without passing the 64-bit limit: a sparse file may claim nearly all of it,
    // and the weight then stops at the largest one.
    const qint64 size = std::max<qint64>(0, bytes);
    const qint64 sectors = size / FileSystemRoom::SectorBytes + (size % FileSystemRoom::SectorBytes != 0);
    const qint64 sections = std::max<qint64>(1, size / FileSystemRoom::SectionBytes + (size % FileSystemRoom::SectionBytes != 0));
    const __int128 weight = __int128(sectors) * FileSystemRoom::SectorBytes + __int128(sections) * EntryRoom(name);
    return weight >= MaxWeight ? MaxWeight : qint64(weight);
}

qint64 RoomyFolderWeight(QStringView name)
{
    // Its record in the parent, and the "." and ".." records and path-table entries of its own
    // sectors, which cost about as much again.
    return FileSystemRoom::FolderSectors * FileSystemRoom::SectorBytes + 2 * EntryRoom(name);
}

namespace {

// A file node's text is its full path; a node without children that is no path is an empty
// group. (Paths are told as QDir::isAbsolutePath tells them, without making the text.)
bool IsFileNode(const TreeNode* node)
{
    if (node->HasChildren())
        return false;
    if (const NodeFolderRef& folder = node->Folder(); folder && folder->hasText)
        return folder->text.isEmpty() || folder->text.startsWith(QLatin1Char('/')) || folder->text.startsWith(QLatin1Char(':'));
    return node->Name().startsWith(QLatin1Char(':'));
}

} // namespace

// A file, or a link carried as a link, which is a directory record alone.
static qint64 RoomyLeafWeight(const TreeNode* node)
{
    const TItemData* data = node->Data();
    if (data && data->Link)
        return EntryRoom(node->Name());
    return RoomyFileWeight(node->Weight(), node->Name());
}

qint64 RoomyWeight(const TreeNode* node)
{
    if (IsFileNode(node))
        return RoomyLeafWeight(node);
    // Depth first with a stack of its own: groups may nest many thousands deep.
    struct Frame {
        const TreeNode* group;
        int next;
        qint64 weight;
    };
    std::vector<Frame> stack{{node, 0, RoomyFolderWeight(node->Text())}};
    for (;;) {
        Frame& f = stack.back();
        if (f.next < f.group->Count()) {
            const TreeNode* child = f.group->Child(f.next++);
            if (IsFileNode(child))
                f.weight = SaturatedAdd(f.weight, RoomyLeafWeight(child));
            else
                stack.push_back({child, 0, RoomyFolderWeight(child->Text())});
            continue;
        }
        const qint64 weight = f.weight;
        stack.pop_back();
        if (stack.empty())
            return weight;
        stack.back().weight = SaturatedAdd(stack.back().weight, weight);
    }
}

qint64 RoomyCapacity(qint64 capacity)
{
    return std::max<qint64>(0, capacity - FileSystemRoom::PerMedium);
}

} // namespace fardello
