/*
 * Writes a file under a private name next to its destination, then names it without ever
 * overwriting: create, widen the permissions, write fully, rename. Paths stay raw bytes
 * throughout; only the error texts are decoded.
 */
#include "burner/imagefiles.h"

#include "burner/burntexts.h"
#include "util/namecodec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fardello {

std::optional<PartialFile> CreatePartialBeside(const QByteArray& finalPath, QString& error)
{
    QByteArray path = finalPath + ".XXXXXX";
    // mkostemp fills in the six X's and creates the file exclusively with mode 0600. O_CLOEXEC
    // keeps its descriptor out of the tools started later.
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) {
        error = BurnText("Cannot write %1: %2")
                    .arg(DecodeFileName(finalPath), QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    return PartialFile{fd, path};
}

void MakeShareable(int fd)
{
    // The umask can only be read by setting it, so it is put back at once; with a mask of 022 the
    // file becomes 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
}

bool WriteWhole(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool RenameWithoutReplacing(const QByteArray& from, const QByteArray& to, QString& error)
{
    // RENAME_NOREPLACE makes the rename fail with EEXIST rather than replace whatever holds the
    // name, all in one atomic step.
    int result = int(::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD,
                               to.constData(), 1u /* RENAME_NOREPLACE */));
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without that kind of rename: a new link fails just the same on a name
        // that is taken.
        result = ::link(from.constData(), to.constData());
        if (result == 0)
            ::unlink(from.constData());
    }
    if (result == 0)
        return true;
    error = errno == EEXIST
                ? BurnText("%1 exists already; it is not replaced.").arg(DecodeFileName(to))
                : BurnText("Cannot name the image %1: %2")
                      .arg(DecodeFileName(to), QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool NameTaken(const QByteArray& path)
{
    struct stat st;
    // lstat, not stat, so a dangling link still counts as taken.
    return ::lstat(path.constData(), &st) == 0;
}

} // namespace fardello
