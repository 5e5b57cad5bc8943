/*
 * Makes temporary folders through QTemporaryDir, but turns off its own removal and removes them
 * with RemoveTree. That walk uses open folder descriptors (openat, fstatat, unlinkat) instead of
 * full path names. It goes down one sub-folder at a time, unlinking every other entry on the way,
 * and climbs back through ".." to remove each emptied folder by its name. The file, write and
 * mkdir helpers only join a relative name onto the saved path, creating parent folders with
 * QDir::mkpath.
 */
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

int OpenFolder(int at, const char* name)
{
    // With O_NOFOLLOW, a symbolic link to a folder fails to open, so the walk never follows a link
    // out of the tree.
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Empties the folder of all but folders; answers the name of a sub-folder left, if any.
std::string EmptyFiles(int fd)
{
    // fdopendir takes over the descriptor it is given, and closedir closes it; handing over a
    // duplicate keeps the caller's fd open for fstatat, unlinkat and the rest of the walk.
    const int own = ::dup(fd);
    DIR* dir = own < 0 ? nullptr : ::fdopendir(own);
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return {};
    }
    std::string sub;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st;
        // AT_SYMLINK_NOFOLLOW makes a link to a folder count as a file, so it is unlinked. The
        // scan stops at the first real folder; entries after it are removed when the walk comes
        // back up and scans this folder again.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            sub = name;
            break;
        }
        ::unlinkat(fd, name.c_str(), 0);
    }
    ::closedir(dir);
    return sub;
}

void RemoveTree(const QByteArray& root)
{
    int fd = OpenFolder(AT_FDCWD, root.constData());
    // A stack of names: the walk pushes one going down and pops one when that folder has been
    // removed from its parent.
    std::vector<std::string> down; // names from root to the open folder
    while (fd >= 0) {
        const std::string sub = EmptyFiles(fd);
        if (!sub.empty()) {
            const int next = OpenFolder(fd, sub.c_str());
            // A sub-folder that cannot be opened ends the walk; the root then stays non-empty and
            // the final rmdir fails.
            if (next < 0)
                break;
            ::close(fd);
            fd = next;
            down.push_back(sub);
            continue;
        }
        if (down.empty())
            break;
        // Climbing through ".." of the open folder needs no path. With down = {"a", "b"} at
        // root/a/b, fd becomes root/a, "b" is removed there, and down becomes {"a"}.
        const int up = OpenFolder(fd, "..");
        ::close(fd);
        fd = up;
        // A folder that will not go would be found again and again: stop there.
        if (fd < 0 || ::unlinkat(fd, down.back().c_str(), AT_REMOVEDIR) != 0)
            break;
        down.pop_back();
    }
    if (fd >= 0)
        ::close(fd);
    ::rmdir(root.constData());
}

} // namespace

// m_dir is declared before m_path, so it is built first and m_dir.path() already names the new
// folder here.
TestDir::TestDir() : m_path(m_dir.path())
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    // The destructor removes the folder through RemoveTree instead.
    m_dir.setAutoRemove(false);
}

// QTemporaryDir replaces the trailing XXXXXX with random characters, giving a new folder name
// inside parent on each call.
TestDir::TestDir(const QString& parent) : m_dir(parent + QStringLiteral("/fardello-XXXXXX")), m_path(m_dir.path())
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    m_dir.setAutoRemove(false);
}

QString TestDir::FastParent()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    // Falls back to the system temp folder when /dev/shm is not a writable folder.
    return shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
}

TestDir::~TestDir()
{
    RemoveTree(QFile::encodeName(m_path));
}

QString TestDir::file(const QString& relative) const
{
    return m_path + QLatin1Char('/') + relative;
}

QString TestDir::write(const QString& relative, const QByteArray& bytes) const
{
    const QString full = file(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    // A short write counts as a failure too, so a test never goes on with a partial fixture.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
    return full;
}

QString TestDir::mkdir(const QString& relative) const
{
    const QString full = file(relative);
    QDir().mkpath(full);
    return full;
}
