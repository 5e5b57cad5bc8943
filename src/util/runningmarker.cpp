/*
 * Finds a per-user runtime folder, opens a lock file in it by name, and uses flock on that file to
 * show that a process is running. RunningMarkerPath resolves the folder again on every call.
 * RunningMarkerHeld probes with a non-blocking lock and closes its descriptor at once.
 * RunningMarker keeps its descriptor open from Acquire until Release or destruction, so the lock
 * lasts exactly as long as m_fd is valid.
 */
#include "util/runningmarker.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fardello {

namespace {

// A folder only this user can enter: another user could otherwise plant or hold the marker.
bool PrivateFolder(const QByteArray& path)
{
    // lstat rather than stat: a symbolic link to a private folder is refused, because S_ISDIR then
    // sees the link itself and not its target.
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

int OpenMarker(const QString& name)
{
    const QString path = RunningMarkerPath(name);
    if (path.isEmpty())
        return -1;
    // Close-on-exec: the tools the burner starts must not keep the marker after it dies.
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                  0600);
}

} // namespace

QString RuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // The runtime folder is taken as it is; only when it fails the check does the code fall back
    // to a folder it makes itself.
    if (!runtime.isEmpty() && PrivateFolder(runtime))
        return QFile::decodeName(runtime);
    const QByteArray tmp =
        qEnvironmentVariableIsEmpty("TMPDIR") ? QByteArray("/tmp") : qgetenv("TMPDIR");
    // One folder per effective user id under TMPDIR or /tmp, so uid 1000 gets a name ending in
    // -1000.
    const QByteArray own = tmp + "/fardello-runtime-" + QByteArray::number(::geteuid());
    // EEXIST is accepted because an earlier run may have made the folder; PrivateFolder then
    // decides whether that existing folder may be used.
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    return PrivateFolder(own) ? QFile::decodeName(own) : QString();
}

QString RunningMarkerPath(const QString& name)
{
    const QString folder = RuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

bool RunningMarkerHeld(const QString& name)
{
    const QString path = RunningMarkerPath(name);
    // A missing file means nobody created the marker here, so nobody can hold it; returning early
    // also avoids creating the file just to probe it.
    if (path.isEmpty() || !QFile::exists(path))
        return false;
    const int fd = OpenMarker(name);
    if (fd < 0)
        return false;
    // Only EWOULDBLOCK counts as held; any other flock failure reads as not held.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // releases the probe's lock, if it got one
    return held;
}

RunningMarker::RunningMarker(QString name) : m_name(std::move(name)) {}

RunningMarker::~RunningMarker()
{
    Release();
}

bool RunningMarker::Acquire(int waitMs)
{
    // A second Acquire keeps the existing descriptor instead of opening another, which flock would
    // treat as a separate lock and refuse.
    if (m_fd >= 0)
        return true;
    const int fd = OpenMarker(m_name);
    if (fd < 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EINTR is retried like contention. The deadline is checked only after a failed attempt,
        // so a waitMs of 0 still tries once.
        if ((errno != EWOULDBLOCK && errno != EINTR) || clock.elapsed() >= waitMs) {
            ::close(fd);
            return false;
        }
        QThread::msleep(20);
    }
    m_fd = fd;
    return true;
}

void RunningMarker::Release()
{
    // Closing the descriptor drops the lock, but the file stays, so RunningMarkerHeld afterwards
    // finds it present and unlocked.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace fardello
