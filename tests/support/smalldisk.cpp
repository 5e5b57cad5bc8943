/*
 * Moves the whole test program into a mount namespace of its own, once, then mounts a tmpfs
 * limited to the asked size on the folder of its TestDir. Any failure is kept as text in m_error
 * and leaves m_mounted false, so the destructor only detaches a mount this object made. Fill then
 * writes into a filler file until the file system refuses more. Because the members are destroyed
 * after the destructor body, the tmpfs is already detached when the TestDir removes its folder.
 */
#include "support/smalldisk.h"

#include <QFile>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Once per program: later mounts stay inside it, and vanish with it.
QString EnterOwnMountNamespace()
{
    // A function-local static runs the lambda once per program, so every later SmallDisk gets the
    // same answer: empty after success, or the text of the first failure.
    static const QString error = []() -> QString {
        if (::geteuid() != 0)
            return QStringLiteral("a small file system needs root");
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("unshare: ") + QString::fromLocal8Bit(std::strerror(errno));
        // Making every mount under the root recursively private keeps the tmpfs mounts made here
        // from propagating back into the mounts the rest of the machine shares.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("mount --make-rprivate: ") + QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }();
    return error;
}

} // namespace

SmallDisk::SmallDisk(qint64 bytes)
{
    m_error = EnterOwnMountNamespace();
    if (!m_error.isEmpty())
        return;
    // For SmallDisk(1048576) the options read "size=1048576,mode=0777": the size caps the file
    // system, and the mode lets every user write at its root.
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0) {
        m_error = QStringLiteral("mount tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    // MNT_DETACH detaches at once even while a file in it is still open; the memory goes when the
    // last user lets go.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

void SmallDisk::Fill() const
{
    const int fd = ::open(QFile::encodeName(file(QStringLiteral(".filler"))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // When the filler cannot be opened, Fill leaves the disk as it is.
    if (fd < 0)
        return;
    static const char block[4096] = {};
    // Whole pages first, then single bytes into the last partial page.
    while (::write(fd, block, sizeof block) > 0) {
    }
    // Each loop stops at the first write that returns 0 or -1, such as one failing with ENOSPC.
    while (::write(fd, block, 1) > 0) {
    }
    ::close(fd);
}
