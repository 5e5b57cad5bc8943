#include "util/fileops.h"

#include "util/namecodec.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fardello {

namespace {

constexpr QChar Separator = QLatin1Char('/');

QByteArray nativePath(const QString& path)
{
    return EncodeFileName(path);
}

bool hasWildcards(const QString& name)
{
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// Sharing is emulated with advisory locks, which is what other well-behaved openers
// of the same file (this program among them) respect.
int lockForSharing(bool shareRead, bool shareWrite)
{
    if (shareRead && shareWrite)
        return 0;
    if (shareRead)
        return LOCK_SH;
    return LOCK_EX;
}

FileHandle openLocked(const QString& path, int flags, int lock)
{
    const int fd = ::open(nativePath(path).constData(), flags | O_CLOEXEC, 0666);
    if (fd < 0)
        return InvalidHandle;
    if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return InvalidHandle;
    }
    return fd;
}

quint32 attributesOf(const QByteArray& name, const struct stat& st)
{
    quint32 attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (name.startsWith('.') && name != "." && name != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (attributes == 0)
        attributes = FILE_ATTRIBUTE_ARCHIVE;
    return attributes;
}

// Fills an entry from what the file system says of (dirfd, name).
bool describe(int dirfd, const char* name, FindData& found)
{
    struct stat st {};
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const QByteArray rawName(name);
    found.fileName = DecodeFileName(rawName);
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (::fstatat(dirfd, name, &target, 0) != 0) {
            found.attributes = FILE_ATTRIBUTE_REPARSE_POINT;
            found.size = 0;
            found.lastWriteTime = qint64(st.st_mtim.tv_sec);
            return true;
        }
        st = target;
        found.attributes = attributesOf(rawName, st) | FILE_ATTRIBUTE_REPARSE_POINT;
    } else {
        found.attributes = attributesOf(rawName, st);
    }
    found.size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
    found.lastWriteTime = qint64(st.st_mtim.tv_sec);
    return true;
}

} // namespace

class FileSearch {
public:
    DIR* dir = nullptr;
    QByteArray pattern; // empty for a single-entry search
    ~FileSearch()
    {
        if (dir)
            ::closedir(dir);
    }

    bool next(FindData& found)
    {
        if (!dir)
            return false;
        while (const dirent* entry = ::readdir(dir)) {
            if (::fnmatch(pattern.constData(), entry->d_name, FNM_CASEFOLD) != 0)
                continue;
            if (describe(::dirfd(dir), entry->d_name, found))
                return true;
        }
        return false;
    }
};

void FileSearchDeleter::operator()(FileSearch* search) const
{
    delete search;
}

FileHandle WideFileOpen(const QString& path, int mode)
{
    const int access = mode & 0x3;
    const int sharing = (mode >> 4) & 0xF;
    if (path.isEmpty() || access > 2 || sharing > 4)
        return InvalidHandle;
    static constexpr int accessFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    const bool shareRead = sharing == 2 || sharing == 4;
    const bool shareWrite = sharing == 3 || sharing == 4;
    return openLocked(path, accessFlags[access], lockForSharing(shareRead, shareWrite));
}

FileHandle WideFileCreate(const QString& path, quint32 desiredAccess, quint32 shareMode,
                          CreateDisposition disposition, quint32 flagsAndAttributes)
{
    if (path.size() <= 2)
        return InvalidHandle;
    const bool read = desiredAccess & GENERIC_READ;
    const bool write = desiredAccess & GENERIC_WRITE;
    int flags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    case CreateDisposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
    case CreateDisposition::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case CreateDisposition::OpenExisting: break;
    case CreateDisposition::OpenAlways: flags |= O_CREAT; break;
    case CreateDisposition::TruncateExisting: flags |= O_TRUNC; break;
    }
    // Truncate only once the sharing check has passed: a file another opener holds
    // exclusively must come out of a refused create untouched.
    const bool truncate = flags & O_TRUNC;
    const FileHandle fd = openLocked(path, flags & ~O_TRUNC,
                                     lockForSharing(shareMode & FILE_SHARE_READ,
                                                    shareMode & FILE_SHARE_WRITE));
    if (fd < 0)
        return InvalidHandle;
    struct stat st {};
    if (truncate && (::fstat(fd, &st) != 0 || (st.st_size != 0 && ::ftruncate(fd, 0) != 0))) {
        ::close(fd);
        return InvalidHandle;
    }
    if (flagsAndAttributes & FILE_ATTRIBUTE_READONLY)
        ::fchmod(fd, 0444);
    return fd;
}

void WideFileClose(FileHandle handle)
{
    if (handle >= 0)
        ::close(handle);
}

qint64 FileReadAt(FileHandle handle, qint64 offset, void* buffer, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pread(handle, static_cast<char*>(buffer) + done, size_t(count - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

qint64 FileWriteAt(FileHandle handle, qint64 offset, const void* buffer, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(handle, static_cast<const char*>(buffer) + done, size_t(count - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

SearchHandle WideFindFirst(const QString& pattern, FindData& found)
{
    if (pattern.isEmpty())
        return nullptr;
    const qsizetype cut = pattern.lastIndexOf(Separator);
    const QString folder = cut < 0 ? QStringLiteral(".") : cut == 0 ? QStringLiteral("/") : pattern.left(cut);
    QString name = pattern.mid(cut + 1);

    SearchHandle search(new FileSearch);
    if (!hasWildcards(name)) {
        // A plain path reports that entry itself.
        if (name.isEmpty() && pattern != QStringLiteral("/"))
            return nullptr;
        const QByteArray nativeFolder = nativePath(folder);
        const int dirfd = ::open(nativeFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirfd < 0)
            return nullptr;
        const bool ok = describe(dirfd, name.isEmpty() ? "." : nativePath(name).constData(), found);
        ::close(dirfd);
        if (!ok)
            return nullptr;
        if (name.isEmpty())
            found.fileName.clear();
        return search;
    }
    if (name == QStringLiteral("*.*"))
        name = QStringLiteral("*"); // every name, with or without a dot
    search->pattern = nativePath(name);
    search->dir = ::opendir(nativePath(folder).constData());
    if (!search->dir || !search->next(found))
        return nullptr;
    return search;
}

bool WideFindNext(FileSearch& search, FindData& found)
{
    return search.next(found);
}

bool WideFileExists(const QString& path)
{
    FindData found;
    SearchHandle search = WideFindFirst(path, found);
    if (!search)
        return false;
    if (search->pattern.isEmpty())
        return !(found.attributes & FILE_ATTRIBUTE_DIRECTORY);
    // A pattern names a file when any match is not a folder.
    do {
        if (!(found.attributes & FILE_ATTRIBUTE_DIRECTORY))
            return true;
    } while (search->next(found));
    return false;
}

bool WideDirectoryExists(const QString& path)
{
    if (path == QStringLiteral("/"))
        return true;
    if (path.isEmpty() || path.endsWith(Separator) || hasWildcards(WideExtractFileName(path)))
        return false;
    FindData found;
    return WideFindFirst(path, found) && (found.attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool WideCreateDirectory(const QString& path)
{
    return !path.isEmpty() && ::mkdir(nativePath(path).constData(), 0777) == 0;
}

bool WideRemoveDirectory(const QString& path)
{
    const QByteArray native = nativePath(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        return ::unlink(native.constData()) == 0;
    return ::rmdir(native.constData()) == 0;
}

bool WideDeleteFile(const QString& path)
{
    const QByteArray native = nativePath(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(native.constData()) == 0;
}

bool WideSetFileAttributes(const QString& path, quint32 attributes)
{
    const QByteArray native = nativePath(path);
    struct stat st {};
    // Never change the permissions of what a link points to.
    if (::lstat(native.constData(), &st) != 0 || S_ISLNK(st.st_mode))
        return false;
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    return ::chmod(native.constData(), mode) == 0;
}

QString WideShortPathName(const QString& path)
{
    // There are no 8.3 aliases here: the short form of an existing path is the path.
    return ::access(nativePath(path).constData(), F_OK) == 0 ? path : QString();
}

qint64 FileSize64(const QString& path)
{
    struct stat st {};
    if (::stat(nativePath(path).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    return qint64(st.st_size);
}

QString FolderDiskName(const QString& folder)
{
    // One search answers both whether it is a folder and its name.
    const QString path = WideExcludeTrailingBackslash(folder);
    if (path.isEmpty() || hasWildcards(WideExtractFileName(path)))
        return {};
    FindData found;
    return WideFindFirst(path, found) && (found.attributes & FILE_ATTRIBUTE_DIRECTORY)
               ? found.fileName
               : QString();
}

QString WideIncludeTrailingBackslash(const QString& path)
{
    if (path.isEmpty() || path.endsWith(Separator))
        return path;
    return path + Separator;
}

QString WideExcludeTrailingBackslash(const QString& path)
{
    return path.endsWith(Separator) ? path.chopped(1) : path;
}

QString WideExtractFileName(const QString& path)
{
    return path.mid(path.lastIndexOf(Separator) + 1);
}

QString WideExtractFilePath(const QString& path)
{
    return path.left(path.lastIndexOf(Separator) + 1);
}

QString WideExtractFileExt(const QString& path, bool withoutDot)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || path.indexOf(Separator, dot) >= 0)
        return {};
    return path.mid(withoutDot ? dot + 1 : dot);
}

QString LongPathForm(const QString& path)
{
    static const QString unc = QStringLiteral("\\\\");
    if (path.startsWith(unc))
        return QStringLiteral("\\\\?\\UNC\\") + path.mid(2);
    return QStringLiteral("\\\\?\\") + path;
}

} // namespace fardello
