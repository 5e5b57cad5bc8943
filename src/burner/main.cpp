// pyreburn: the burner Fardello hands its media to. It holds the running marker for the whole
// job, so that Fardello starts the next medium only once this one has ended.

#include "burner/burnargs.h"
#include "burner/burnsession.h"
#include "burner/burnwindow.h"
#include "util/namecodec.h"
#include "util/runningmarker.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using namespace fardello;

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// SIGINT, SIGTERM and SIGHUP stop the job like Cancel does, so no half image is left behind.
void CatchStopSignals(std::function<void()> stop)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [stop = std::move(stop)] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
        stop();
    });
    struct sigaction sa = {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(s, &sa, nullptr);
}

bool WithoutDisplay(const BurnRequest& request)
{
    if (request.batch)
        return true;
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform == "minimal")
        return true;
    return qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && platform.isEmpty();
}

void PrintError(const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

} // namespace

int main(int argc, char** argv)
{
    // Paths arrive as bytes; decoded the program's way they go back to the same bytes.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << DecodeFileName(QByteArray(argv[i]));
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(BurnUsage().toUtf8().constData(), stdout);
        return BurnExitOk;
    }
    QString error;
    const std::optional<BurnRequest> request = ParseBurnArguments(args, error);
    if (!request) {
        PrintError(QStringLiteral("pyreburn: ") + error + QLatin1Char('\n') + BurnUsage());
        return BurnExitUsage;
    }

    RunningMarker marker;
    if (WithoutDisplay(*request)) {
        QCoreApplication app(argc, argv);
        if (!marker.Acquire()) {
            PrintError(QStringLiteral("pyreburn: another burn job is running."));
            return BurnExitFailed;
        }
        return RunBatch(*request, stdout, stderr,
                        [](BurnJob* job) { CatchStopSignals([job] { job->Cancel(); }); });
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pyreburn"));
    auto refuse = [](const QString& text) {
        QMessageBox::critical(nullptr, QStringLiteral("pyreburn"), text);
        return int(BurnExitFailed);
    };
    if (!marker.Acquire())
        return refuse(QStringLiteral("Another burn job is running."));
    std::optional<BurnProject> project = LoadForBurn(*request, error);
    if (!project)
        return refuse(error);
    BurnWindow window(*request, std::move(*project));
    CatchStopSignals([&window] { window.close(); });
    window.show();
    QTimer::singleShot(0, &window, &BurnWindow::Begin);
    app.exec();
    return window.Succeeded() ? BurnExitOk : BurnExitFailed;
}
