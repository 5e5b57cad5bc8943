/*
 * Implements the file operations over POSIX calls: each QString path becomes bytes through
 * EncodeFileName before reaching the system, and names read back go through DecodeFileName.
 * Opening emulates share modes with non-blocking flock advisory locks taken right after open, and
 * WideFileCreate delays truncation until that lock is held. A search is a FileSearch owning a
 * directory stream and an fnmatch pattern; a plain path is described once through describePath,
 * and every entry is filled by describe. Whole-file writes go to a uniquely named temporary beside
 * the target, which is synced, renamed over it, and its folder synced; the first write into each
 * folder in a run removes temporaries whose writing process no longer exists.
 */
#include "util/fileops.h"

#include "util/namecodec.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSet>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace fardello {

namespace {

constexpr QChar Separator = QLatin1Char('/');

QByteArray nativePath(const QString& path)
{
    // Every path handed to a system call below goes through this one conversion.
    return EncodeFileName(path);
}

// Only '*' and '?' decide whether a name is searched as a pattern; a name without them is
// described as a literal path.
bool hasWildcards(const QString& name)
{
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// Sharing is emulated with advisory locks, which is what other well-behaved openers
// of the same file (this program among them) respect.
int lockForSharing(bool shareRead, bool shareWrite)
{
    // Sharing both needs no lock (0); sharing reads only takes a shared lock, which other
    // shared-lock holders can also take; every other combination, sharing write alone included,
    // takes an exclusive lock.
    if (shareRead && shareWrite)
        return 0;
    if (shareRead)
        return LOCK_SH;
    return LOCK_EX;
}

FileHandle openLocked(const QString& path, int flags, int lock)
{
    // O_CLOEXEC keeps the descriptor out of child processes started later; mode 0666 applies only
    // when the flags create the file and is then reduced by the umask.
    const int fd = ::open(nativePath(path).constData(), flags | O_CLOEXEC, 0666);
    if (fd < 0)
        return InvalidHandle;
    // LOCK_NB makes a conflicting lock fail at once with EWOULDBLOCK instead of waiting; the
    // descriptor is then closed, so a refused open leaves nothing open.
    if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return InvalidHandle;
    }
    return fd;
}

quint32 attributesOf(const QByteArray& name, const struct stat& st)
{
    // Attributes come from the mode bits and the name: only the owner's write bit decides
    // READONLY, and a leading dot gives HIDDEN except for "." and "..". Example: ".cfg" with mode
    // 0444 gets READONLY|HIDDEN = 0x03; a writable plain file gets nothing and so falls back to
    // ARCHIVE (0x20).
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
    // AT_SYMLINK_NOFOLLOW describes the link itself first, so a link is recognised before its
    // target is looked at.
    if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const QByteArray rawName(name);
    found.fileName = DecodeFileName(rawName);
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        // Following the link now; when the target is missing the link is dangling and is reported
        // with REPARSE_POINT alone, size 0 and the link's own time.
        if (::fstatat(dirfd, name, &target, 0) != 0) {
            found.attributes = FILE_ATTRIBUTE_REPARSE_POINT;
            found.size = 0;
            found.lastWriteTime = qint64(st.st_mtim.tv_sec);
            return true;
        }
        // From here the target's status stands in for the link's, so size, time and DIRECTORY come
        // from what the link points to.
        st = target;
        found.attributes = attributesOf(rawName, st) | FILE_ATTRIBUTE_REPARSE_POINT;
    } else {
        found.attributes = attributesOf(rawName, st);
    }
    // Folders report size 0 whatever the file system gives as st_size.
    found.size = S_ISDIR(st.st_mode) ? 0 : qint64(st.st_size);
    found.lastWriteTime = qint64(st.st_mtim.tv_sec);
    return true;
}

// The entry a path names, taken literally: '*' and '?' are characters of the name.
bool describePath(const QString& path, FindData& found)
{
    // The path is split at the last '/': "a/b" gives folder "a" and name "b", "b" gives folder
    // ".", "/b" gives folder "/", and "/" alone gives folder "/" with an empty name.
    const qsizetype cut = path.lastIndexOf(Separator);
    const QString folder = cut < 0 ? QStringLiteral(".") : cut == 0 ? QStringLiteral("/") : path.left(cut);
    const QString name = path.mid(cut + 1);
    // An empty name is accepted only for the root, so "a/" is refused; this is why a trailing
    // separator is not reported as existing.
    if (name.isEmpty() && path != QStringLiteral("/"))
        return false;
    const int dirfd = ::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0)
        return false;
    // The root is described through its own "." entry, and the name read back is cleared
    // afterwards.
    const bool ok = describe(dirfd, name.isEmpty() ? "." : nativePath(name).constData(), found);
    ::close(dirfd);
    if (ok && name.isEmpty())
        found.fileName.clear();
    return ok;
}

} // namespace

// One search's state: an open directory stream and the byte pattern its names must match. A
// single-entry search has no stream, so its next() answers false at once.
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
        // readdir returns "." and ".." too, and they are matched like any name. An entry that
        // vanished between readdir and describe is skipped rather than ending the search.
        while (const dirent* entry = ::readdir(dir)) {
            // FNM_CASEFOLD makes the match ignore letter case.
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
    // Example: fmOpenReadWrite | fmShareDenyWrite = 0x22 gives access 2 (O_RDWR) and sharing 2, so
    // shareRead is true, shareWrite false, and a shared lock is taken.
    const int access = mode & 0x3;
    const int sharing = (mode >> 4) & 0xF;
    // An empty path, the unused access value 3 or a sharing value above deny none (4) is refused
    // before any open.
    if (path.isEmpty() || access > 2 || sharing > 4)
        return InvalidHandle;
    static constexpr int accessFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    // Sharing 0 (compat) and 1 (exclusive) share nothing and so end with an exclusive lock.
    const bool shareRead = sharing == 2 || sharing == 4;
    const bool shareWrite = sharing == 3 || sharing == 4;
    return openLocked(path, accessFlags[access], lockForSharing(shareRead, shareWrite));
}

FileHandle WideFileCreate(const QString& path, quint32 desiredAccess, quint32 shareMode,
                          CreateDisposition disposition, quint32 flagsAndAttributes)
{
    // Any path of at most two characters, "/" among them, is refused.
    if (path.size() <= 2)
        return InvalidHandle;
    const bool read = desiredAccess & GENERIC_READ;
    const bool write = desiredAccess & GENERIC_WRITE;
    // Write without read gives O_WRONLY; with no access bit at all the file is still opened for
    // reading.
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
    // O_TRUNC is stripped here and applied by ftruncate below only after openLocked has taken the
    // lock.
    const FileHandle fd = openLocked(path, flags & ~O_TRUNC,
                                     lockForSharing(shareMode & FILE_SHARE_READ,
                                                    shareMode & FILE_SHARE_WRITE));
    if (fd < 0)
        return InvalidHandle;
    struct stat st {};
    // An already empty file is not truncated again; a failed fstat or ftruncate closes the
    // descriptor and answers no handle.
    if (truncate && (::fstat(fd, &st) != 0 || (st.st_size != 0 && ::ftruncate(fd, 0) != 0))) {
        ::close(fd);
        return InvalidHandle;
    }
    // READONLY is applied after opening, so the handle keeps the write access it was opened with
    // even though the file becomes 0444.
    if (flagsAndAttributes & FILE_ATTRIBUTE_READONLY)
        ::fchmod(fd, 0444);
    return fd;
}

void WideFileClose(FileHandle handle)
{
    // Negative handles, InvalidHandle among them, are ignored.
    if (handle >= 0)
        ::close(handle);
}

qint64 FileReadAt(FileHandle handle, qint64 offset, void* buffer, qint64 count)
{
    qint64 done = 0;
    // pread reads at an absolute offset without moving the descriptor's position. Each pass asks
    // for what is left: 10 bytes arriving as 6 then 4 take two passes; EINTR retries, while 0 (end
    // of file) or an error stops with what was moved so far.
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
    // Same loop as FileReadAt; a write returning 0 also ends it, so the caller compares the answer
    // with count to detect a short write.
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
    // An empty pattern finds nothing.
    if (pattern.isEmpty())
        return nullptr;
    const qsizetype cut = pattern.lastIndexOf(Separator);
    QString name = pattern.mid(cut + 1);
    // Without wildcards the last component is a literal path: the entry is filled now and the
    // handle returned has no stream, so WideFindNext on it answers false.
    if (!hasWildcards(name))
        return describePath(pattern, found) ? SearchHandle(new FileSearch) : nullptr;

    const QString folder = cut < 0 ? QStringLiteral(".") : cut == 0 ? QStringLiteral("/") : pattern.left(cut);
    SearchHandle search(new FileSearch);
    // fnmatch with "*.*" would require a dot in the name, so names such as "Makefile" would be
    // missed without this widening.
    if (name == QStringLiteral("*.*"))
        name = QStringLiteral("*"); // every name, with or without a dot
    search->pattern = nativePath(name);
    search->dir = ::opendir(nativePath(folder).constData());
    // Null is answered both when the folder cannot be opened and when nothing matches; the
    // unique_ptr then closes the stream through FileSearchDeleter.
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
    // Only the DIRECTORY bit is tested, so a link to a file counts as a file, and so does a
    // dangling link.
    return describePath(path, found) && !(found.attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool WideDirectoryExists(const QString& path)
{
    // The root is answered before the trailing-separator rule, which would otherwise refuse "/".
    if (path == QStringLiteral("/"))
        return true;
    if (path.isEmpty() || path.endsWith(Separator))
        return false;
    FindData found;
    return describePath(path, found) && (found.attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool WideCreateDirectory(const QString& path)
{
    // Mode 0777 is reduced by the umask; only the last component is created, and an existing
    // folder answers false.
    return !path.isEmpty() && ::mkdir(nativePath(path).constData(), 0777) == 0;
}

bool WideRemoveDirectory(const QString& path)
{
    const QByteArray native = nativePath(path);
    struct stat st {};
    // lstat tells a link apart, so a link is removed as a link with unlink; rmdir is used for a
    // real folder and succeeds only when it is empty.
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
    // lstat means a link is deleted itself, even one pointing to a folder, while a real folder is
    // refused.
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
    // Only the permission bits are kept; READONLY clears every write bit, while its absence
    // restores only the owner's. Example: 0664 becomes 0444, and then 0644 when READONLY is
    // cleared.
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
    // stat follows links, so a link reports its target's size; a folder or a missing path gives 0.
    if (::stat(nativePath(path).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return 0;
    return qint64(st.st_size);
}

QString FolderDiskName(const QString& folder)
{
    // One look answers both whether it is a folder and its name.
    const QString path = WideExcludeTrailingBackslash(folder);
    FindData found;
    // The name is the one describePath read back from the disk; passing "/" yields an empty path
    // and so an empty answer.
    return !path.isEmpty() && describePath(path, found) && (found.attributes & FILE_ATTRIBUTE_DIRECTORY)
               ? found.fileName
               : QString();
}

bool StatAnyLength(const QByteArray& path, struct stat& st, bool followLinks)
{
    const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
    // The plain call is tried first; only ENAMETOOLONG leads to the walk below.
    if (::fstatat(AT_FDCWD, path.constData(), &st, flags) == 0)
        return true;
    if (errno != ENAMETOOLONG || path.isEmpty())
        return false;
    // Past PATH_MAX: one folder at a time, each opened relative to the one before.
    const QList<QByteArray> parts = path.split('/');
    // O_PATH descriptors are enough for openat and fstatat, and the walk starts from the root or
    // the current folder depending on the path's first character.
    int dir = ::open(path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Each step opens the next folder relative to the previous one and closes the previous, so one
    // descriptor is held at a time; empty parts from a leading or doubled '/' are skipped.
    // Example: "/a/b/c" splits into "", "a", "b", "c"; the loop opens a then b, and c is described
    // last.
    for (qsizetype i = 0; dir >= 0 && i + 1 < parts.size(); ++i) {
        if (parts[i].isEmpty())
            continue;
        const int next = ::openat(dir, parts[i].constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        dir = next;
    }
    if (dir < 0)
        return false;
    const QByteArray& last = parts.last();
    // A trailing '/' leaves the last part empty; AT_EMPTY_PATH then describes the folder
    // descriptor itself.
    const bool ok = ::fstatat(dir, last.isEmpty() ? "" : last.constData(), &st, flags | (last.isEmpty() ? AT_EMPTY_PATH : 0)) == 0;
    ::close(dir);
    return ok;
}

QString RecoverLossyPath(const QString& path)
{
    const QChar lost(QChar::ReplacementCharacter);
    // Only absolute paths holding U+FFFD are searched; every other path comes back unchanged.
    if (!path.contains(lost) || !path.startsWith(QLatin1Char('/')))
        return path;
    const QList<QStringView> parts = QStringView(path).split(QLatin1Char('/'));
    QString done;
    // Part 0 is the empty text before the leading '/', so the rebuild starts at part 1 and adds
    // each part with its '/'.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        QString name = parts[i].toString();
        if (name.contains(lost)) {
            // done is the prefix already rebuilt, recovered parts included, so deeper folders are
            // opened with their real bytes.
            const QByteArray folder = done.isEmpty() ? QByteArray("/") : EncodeFileName(done);
            if (DIR* dir = opendir(folder.constData())) {
                int matches = 0;
                QString found;
                while (const dirent* entry = readdir(dir)) {
                    // The dialog's own decoding, to compare like with like.
                    if (QString::fromUtf8(entry->d_name) == name && ++matches == 1)
                        found = DecodeFileName(entry->d_name, qsizetype(std::strlen(entry->d_name)));
                }
                closedir(dir);
                // Two names that decode alike leave the part as it came, since either could be
                // meant; so does a folder that cannot be opened.
                if (matches == 1)
                    name = found;
            }
        }
        done += QLatin1Char('/') + name;
    }
    return done;
}

std::optional<QByteArray> ReadWholeFile(const QString& path)
{
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // Only regular files are read, and st_size sizes the buffer in one allocation.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size));
    const qint64 got = FileReadAt(fd, 0, bytes.data(), bytes.size());
    ::close(fd);
    if (got < 0)
        return std::nullopt;
    bytes.truncate(qsizetype(got)); // a file that shrank meanwhile
    return bytes;
}

namespace {
// Empty until SetWriteErrorText is called; WriteWholeFile then uses its built-in wording.
std::function<QString(const QString&, const QString&)> g_writeErrorText;
} // namespace

void SetWriteErrorText(std::function<QString(const QString& path, const QString& reason)> text)
{
    g_writeErrorText = std::move(text);
}

namespace {

// Our temporaries are "<target>.tmp<pid>.<n>": the process id tells whether their writer lives.
constexpr int TemporaryAttempts = 100;

// Example: target "/d/a.ini", process 4321 and attempt 7 give "/d/a.ini.tmp4321.7".
QByteArray TemporaryName(const QByteArray& target, int attempt)
{
    return target + ".tmp" + QByteArray::number(quint64(::getpid())) + '.' + QByteArray::number(attempt);
}

// The writer's process id when name is one of our temporaries, else 0.
pid_t TemporaryOwner(const QByteArray& name)
{
    // The name is parsed from the end: the last '.', then the ".tmp" before it. The pid must have
    // 1 to 9 digits and the attempt 1 or 2 digits below TemporaryAttempts; tmp must be past index
    // 0, so a name that is only ".tmp…" is not taken. Example: "a.ini.tmp4321.7" gives owner 4321.
    const qsizetype dot = name.lastIndexOf('.');
    const qsizetype tmp = name.lastIndexOf(".tmp", dot - 1);
    if (dot < 0 || tmp <= 0 || dot - tmp - 4 < 1 || dot - tmp - 4 > 9 || name.size() - dot - 1 < 1 ||
        name.size() - dot - 1 > 2)
        return 0;
    const auto digits = [](QByteArrayView text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const QByteArrayView pid = QByteArrayView(name).sliced(tmp + 4, dot - tmp - 4);
    const QByteArrayView attempt = QByteArrayView(name).sliced(dot + 1);
    if (!digits(pid) || !digits(attempt) || attempt.toInt() >= TemporaryAttempts)
        return 0;
    return pid_t(pid.toLongLong());
}

bool ProcessGone(pid_t pid)
{
    // Signal 0 only checks for the process; ESRCH alone means it is gone, while a refusal such as
    // EPERM means it exists and its file stays.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Folders already cleared in this run: a save of many files into one folder looks once.
QSet<QByteArray>& ClearedFolders()
{
    // Created on first use; every access goes through g_clearedMutex.
    static QSet<QByteArray> folders;
    return folders;
}

// Held across the clean-up, so two saves into one folder at once do not both clean it.
std::mutex g_clearedMutex;

} // namespace

int RemoveStaleTemporaries(const QString& folder)
{
    const QByteArray native = nativePath(folder);
    // An empty folder text means the current folder.
    const int dirFd = ::open(native.isEmpty() ? "." : native.constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    // fdopendir takes over dirFd, so once it succeeds only closedir releases it.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    const uid_t self = ::geteuid();
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        const pid_t owner = TemporaryOwner(name);
        // Names not of our form and this process's own temporaries are skipped, so a save still
        // running here is never touched.
        if (owner == 0 || owner == ::getpid())
            continue;
        // Only plain files of this user; a link, a folder or someone else's file stays.
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != self)
            continue;
        // fstatat and unlinkat both go through dirFd, so the entry checked and the entry removed
        // are looked up in the same opened folder.
        if (ProcessGone(owner) && ::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

int ReplaceWholeFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray target = nativePath(path);
    // A zero error number becomes EIO, so a failure never answers 0, which means success.
    const auto fail = [](int code) { return code != 0 ? code : EIO; };
    const qsizetype slash = target.lastIndexOf('/');
    // The folder is derived as in describePath: "a.ini" gives "." and "/a.ini" gives "/".
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);
    {
        // What a killed writer left here goes at the first save into the folder.
        const std::lock_guard lock(g_clearedMutex);
        // The folder is marked before cleaning, so a clean-up that removes nothing or fails is not
        // repeated in this run.
        if (!ClearedFolders().contains(folder)) {
            ClearedFolders().insert(folder);
            RemoveStaleTemporaries(DecodeFileName(folder));
        }
    }
    // A name of our own beside the target: the rename then stays on one file system.
    QByteArray temp;
    int fd = -1;
    // O_EXCL refuses an existing name, so attempts 0 to 99 are tried in turn; any error other than
    // EEXIST ends the save at once.
    for (int attempt = 0; fd < 0 && attempt < TemporaryAttempts; ++attempt) {
        temp = TemporaryName(target, attempt);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return fail(errno);
    }
    if (fd < 0)
        return fail(EEXIST);
    // An existing file keeps its permissions.
    struct stat old {};
    // The mode is copied from the file now at the target; a new target keeps 0666 less the umask.
    if (::stat(target.constData(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    // Every byte must reach the disk before the old file is replaced: a full disk or a failing
    // device ends here with the old file untouched.
    errno = EIO;
    // The write must cover every byte before fsync runs; errno was preset to EIO so a short write
    // that sets no error still has a code.
    bool written = FileWriteAt(fd, 0, bytes.constData(), bytes.size()) == bytes.size() && ::fsync(fd) == 0;
    int code = errno;
    // close can report a deferred write error; it counts only when everything before had
    // succeeded, so the first error's code is kept.
    if (::close(fd) != 0 && written) {
        written = false;
        code = errno;
    }
    if (written && ::rename(temp.constData(), target.constData()) != 0) {
        written = false;
        code = errno;
    }
    // On any failure the temporary is removed and nothing was renamed over the target, so the old
    // file stays.
    if (!written) {
        ::unlink(temp.constData());
        return fail(code);
    }
    // The rename itself lasts only once the folder is on disk.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return 0;
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    const int code = ReplaceWholeFile(path, bytes);
    if (code != 0 && error) {
        // strerror gives the system's wording in the locale's 8-bit encoding, hence fromLocal8Bit.
        const QString reason = QString::fromLocal8Bit(std::strerror(code));
        *error = g_writeErrorText ? g_writeErrorText(path, reason)
                                  : QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason);
    }
    return code == 0;
}

QString WideIncludeTrailingBackslash(const QString& path)
{
    // An empty path stays empty rather than becoming the root.
    if (path.isEmpty() || path.endsWith(Separator))
        return path;
    return path + Separator;
}

QString WideExcludeTrailingBackslash(const QString& path)
{
    // Only one separator is removed: "a//" becomes "a/", and "/" becomes empty.
    return path.endsWith(Separator) ? path.chopped(1) : path;
}

QString WideExtractFileName(const QString& path)
{
    // With no separator lastIndexOf gives -1, so the whole text is the name, and
    // WideExtractFilePath below answers empty.
    return path.mid(path.lastIndexOf(Separator) + 1);
}

QString WideExtractFilePath(const QString& path)
{
    return path.left(path.lastIndexOf(Separator) + 1);
}

QString WideExtractFileExt(const QString& path, bool withoutDot)
{
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the last separator belongs to a folder: "d.x/file" has no extension, while
    // "a.tar.gz" gives ".gz".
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
