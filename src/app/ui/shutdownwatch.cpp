/*
 * Turns SIGTERM, SIGINT and SIGHUP into the ShutdownRequested signal on the event loop. The
 * handler writes each signal's number as one byte into a non-blocking pipe, and a socket notifier
 * on the read end drains it. The constructor saves the earlier handlers, and the destructor
 * restores them before closing the pipe.
 */
#include "app/ui/shutdownwatch.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace fardello {

namespace {

constexpr std::array<int, 3> Watched = {SIGTERM, SIGINT, SIGHUP};

int g_pipe[2] = {-1, -1};
// Holds the saved action for each signal, at the same index as in Watched.
struct sigaction g_previous[Watched.size()];

void OnSignal(int number)
{
    // Only async-signal-safe calls here; a full pipe just drops the byte, one is enough.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TShutdownWatch::TShutdownWatch(QObject* parent) : QObject(parent)
{
    // The pipe is global, so at most one watch may hold it.
    Q_ASSERT(g_pipe[0] < 0);
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // No pipe means the destructor returns at once and the handlers are never replaced.
        g_pipe[0] = g_pipe[1] = -1;
        qWarning("No pipe for signals: SIGTERM, SIGINT and SIGHUP end the program unsaved");
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TShutdownWatch::ReadPipe);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < Watched.size(); ++i)
        ::sigaction(Watched[i], &action, &g_previous[i]);
}

TShutdownWatch::~TShutdownWatch()
{
    if (g_pipe[0] < 0)
        return;
    for (size_t i = 0; i < Watched.size(); ++i)
        ::sigaction(Watched[i], &g_previous[i], nullptr);
    // The notifier is deleted before its descriptor is closed.
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TShutdownWatch::ReadPipe()
{
    unsigned char bytes[16];
    ssize_t n = 0;
    // Read is non-blocking, so the loop ends once the pipe is empty.
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            emit ShutdownRequested(bytes[i]);
}

} // namespace fardello
