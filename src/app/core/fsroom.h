#pragma once

// "Leave room for the file system": what a file or group really takes on a data disc. Every
// file fills whole 2,048-byte sectors and has directory records in the ISO 9660 and Joliet
// trees (Rock Ridge fields holding its name, an MD5 entry); every folder has its own directory
// sectors in both trees and path-table entries; the image has its own structures, and a disc
// adds room for later sessions and padding.
//
// The allowances come from images pyreburn writes (xorriso, ISO 9660 level 3 with Rock Ridge,
// Joliet with long names, MD5 on), measured by names of 8 to 255 bytes: a file took 172 to 698
// bytes beyond its sectors, an empty folder 4,350 to 5,300 bytes, an empty image 35 sectors;
// burning adds 32 sectors for later sessions and 150 of padding. Each allowance stays above
// what was measured by at least a tenth, the share records can lose to sector ends.

#include <QStringView>
#include <QtGlobal>

namespace fardello {

class TreeNode;

struct FileSystemRoom {
    static constexpr qint64 SectorBytes = 2048;
    // Records of one entry: this much plus the name's bytes (Rock Ridge) plus two bytes per
    // character of its Joliet name (at most 103 characters; counted up to JolietChars).
    static constexpr qint64 RecordBytes = 300;
    static constexpr qint64 JolietChars = 110;
    // A folder's own directory sectors, one in each tree, besides its records.
    static constexpr qint64 FolderSectors = 2;
    static constexpr qint64 PerMedium = 512 * 1024;
    // Files larger than this are stored in several sections, each with its own records.
    static constexpr qint64 SectionBytes = 4LL * 1024 * 1024 * 1024 - SectorBytes;
};

// The stored setting "FileSystemRoom" ("1" on; off when absent).
bool FileSystemRoomSetting();

// The directory records of an entry of this name.
qint64 EntryRoom(QStringView name);
// A file of this many bytes and this name on a disc.
qint64 RoomyFileWeight(qint64 bytes, QStringView name);
// An empty folder of this name on a disc.
qint64 RoomyFolderWeight(QStringView name);
// A top-level item of the dispatch list on a disc: a file, or a group with its folder and
// everything below it (an empty group is an empty folder).
qint64 RoomyWeight(const TreeNode* node);
// What is left of a medium for files and folders.
qint64 RoomyCapacity(qint64 capacity);

} // namespace fardello
