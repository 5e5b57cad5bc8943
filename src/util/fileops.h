#pragma once

// File operations on UTF-16 path texts. On this platform a path is handed to the POSIX
// calls in its UTF-8 form; a handle is a file descriptor, negative for none. None of these
// raise for a missing file: handles come back invalid, tests false, sizes 0.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

struct stat;

namespace fardello {

using FileHandle = int;
inline constexpr FileHandle InvalidHandle = -1;

// Open mode word: bits 0-1 the access (0 read, 1 write, 2 read and write),
// bits 4-7 the sharing (0 none, 1 exclusive, 2 deny write, 3 deny read, 4 deny none).
inline constexpr int fmOpenRead = 0x0000;
inline constexpr int fmOpenWrite = 0x0001;
inline constexpr int fmOpenReadWrite = 0x0002;
inline constexpr int fmShareCompat = 0x0000;
inline constexpr int fmShareExclusive = 0x0010;
inline constexpr int fmShareDenyWrite = 0x0020;
inline constexpr int fmShareDenyRead = 0x0030;
inline constexpr int fmShareDenyNone = 0x0040;

// Desired access, share mode and creation disposition of WideFileCreate.
inline constexpr quint32 GENERIC_READ = 0x80000000u;
inline constexpr quint32 GENERIC_WRITE = 0x40000000u;
inline constexpr quint32 FILE_SHARE_READ = 0x1u;
inline constexpr quint32 FILE_SHARE_WRITE = 0x2u;
enum class CreateDisposition { CreateNew = 1, CreateAlways = 2, OpenExisting = 3, OpenAlways = 4, TruncateExisting = 5 };

// File attributes as a search reports them.
inline constexpr quint32 FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr quint32 FILE_ATTRIBUTE_HIDDEN = 0x02;
inline constexpr quint32 FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr quint32 FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr quint32 FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr quint32 FILE_ATTRIBUTE_REPARSE_POINT = 0x400; // a symbolic link

FileHandle WideFileOpen(const QString& path, int mode);
FileHandle WideFileCreate(const QString& path, quint32 desiredAccess, quint32 shareMode,
                          CreateDisposition disposition, quint32 flagsAndAttributes = FILE_ATTRIBUTE_NORMAL);
void WideFileClose(FileHandle handle);
// Positioned transfers that go on after interruptions and partial transfers; they answer the
// number of bytes moved, which is less than asked only at the end of the file or on an error.
qint64 FileReadAt(FileHandle handle, qint64 offset, void* buffer, qint64 count);
qint64 FileWriteAt(FileHandle handle, qint64 offset, const void* buffer, qint64 count);

// One entry of a directory search.
struct FindData {
    quint32 attributes = 0;
    qint64 size = 0;
    qint64 lastWriteTime = 0; // seconds since the epoch
    QString fileName; // the name only, as stored on disk
};

class FileSearch;
struct FileSearchDeleter {
    void operator()(FileSearch* search) const;
};
// Closing the search is releasing the handle.
using SearchHandle = std::unique_ptr<FileSearch, FileSearchDeleter>;

// Attributes of a search entry on this platform: folders carry DIRECTORY; a symbolic link
// carries REPARSE_POINT besides the attributes of what it points to (a dangling link has
// REPARSE_POINT alone), so callers that must not follow links can tell; names starting
// with a dot are HIDDEN; a file without write permission for its owner is READONLY;
// any other file carries ARCHIVE.
//
// Starts a search on a path or a pattern whose last component may hold '*' and '?'
// (letter case ignored; "*.*" matches every name, as "*" does). A pattern lists the
// folder's entries, "." and ".." included; a plain path reports that entry itself.
// Answers null when nothing matches. Symbolic links are reported as links, not followed.
SearchHandle WideFindFirst(const QString& pattern, FindData& found);
bool WideFindNext(FileSearch& search, FindData& found);

// The existence tests take the path literally: '*' and '?' are characters of a name there.
bool WideFileExists(const QString& path);
// A path with a trailing separator (other than the root) is not reported as existing.
bool WideDirectoryExists(const QString& path);
bool WideCreateDirectory(const QString& path);
bool WideRemoveDirectory(const QString& path); // an empty folder, or a link to one
bool WideDeleteFile(const QString& path);       // a file, or a link (never its target)
// READONLY clears the owner's write permission, its absence restores it; other bits are ignored.
bool WideSetFileAttributes(const QString& path, quint32 attributes);
QString WideShortPathName(const QString& path); // as 8-bit text on Windows; here the path itself

qint64 FileSize64(const QString& path);
QString FolderDiskName(const QString& folder);

// The status of a path of any length, links followed (lstat-like with followLinks false). A
// path past PATH_MAX is walked one folder at a time, so a file deep in a tree is still found.
bool StatAnyLength(const QByteArray& nativePath, struct stat& st, bool followLinks = true);

// A path as Qt's own file dialogs give it back. They decode names that are not UTF-8 with
// U+FFFD in place of each bad byte, so the file could not be found again. Each part holding
// U+FFFD is matched against the real names of its folder; a single match gives the name back
// with its bytes (escaped as DecodeFileName does), otherwise the part stays as it is.
QString RecoverLossyPath(const QString& path);

// The whole content of a file, or no value when it cannot be opened or read.
std::optional<QByteArray> ReadWholeFile(const QString& path);
// Writes the file under a temporary name beside it ("<name>.tmp<pid>.<n>"), checks every write,
// flushes it to the disk and only then renames it into place (and flushes the folder), so that
// a failure (a full disk among them) never leaves half a file and keeps the old one. On failure
// answers false with a message in error. The first write into a folder removes what killed
// writers left there (see RemoveStaleTemporaries).
bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr);
// The same, answering 0 or the system's error number (ENOSPC for a full disk).
int ReplaceWholeFile(const QString& path, const QByteArray& bytes);
// Removes the temporaries of WriteWholeFile's naming in the folder whose writing process is
// gone: plain files of this user only, never a link, a folder or any other name. Answers how
// many were removed.
int RemoveStaleTemporaries(const QString& folder);
// How WriteWholeFile words its failure from the path and the system's reason; without one,
// "Cannot create file "path". reason". A window sets it to speak the user's language.
void SetWriteErrorText(std::function<QString(const QString& path, const QString& reason)> text);

// Path texts. Separators are the platform's ('/' here, also '\\' on Windows).
QString WideIncludeTrailingBackslash(const QString& path);
QString WideExcludeTrailingBackslash(const QString& path);
QString WideExtractFileName(const QString& path);
QString WideExtractFilePath(const QString& path); // folder part with its trailing separator
QString WideExtractFileExt(const QString& path, bool withoutDot = false);
// The "\\?\" / "\\?\UNC\" form of a Windows path (a pure text function).
QString LongPathForm(const QString& path);

} // namespace fardello
