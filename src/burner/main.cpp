// pyreburn: the burner Fardello hands its media to. It holds the running marker for the whole
// job, so that Fardello starts the next medium only once this one has ended.

#include "burner/burnargs.h"
#include "burner/burnsession.h"
#include "burner/burntexts.h"
#include "burner/burnwindow.h"
#include "lang/languagetable.h"
#include "lang/textstorage.h"
#include "util/appfolders.h"
#include "util/namecodec.h"
#include "util/runningmarker.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [stop = std::move(stop)] {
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

// The texts of the language Fardello passed on: the burner's own, Qt's (message box buttons)
// and the locale's way of writing numbers.
void FollowLanguage(const QString& pack, TTextStorage& texts)
{
    if (pack.isEmpty())
        return;
    const quint16 langId = ApplyBurnTextPack(pack, texts);
    const QString locale = langId ? LocaleNameOfLangId(langId) : QString();
    if (locale.isEmpty())
        return;
    QLocale::setDefault(QLocale(locale));
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

// The job's sentence for whoever started it, whole or not at all.
void WriteOutcome(const QString& path, const QString& text)
{
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
}

// Without --catalog the media go into the catalog the other programs use; Fardello's window
// passes its own, so that both agree wherever they lie.
void UseOwnCatalogUnlessGiven(BurnRequest& request)
{
    if (!request.catalog.isEmpty())
        return;
    request.catalog = CatalogFile(QCoreApplication::applicationFilePath());
    // The program's own data folder may not be made yet when only the command-line tools ran;
    // a folder the user named is never made.
    QDir().mkpath(QFileInfo(request.catalog).absolutePath());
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
    // Paths given relative to where the burner was started are made whole; after that nothing
    // depends on the working folder, which becomes the root.
    char* cwd = ::getcwd(nullptr, 0);
    const QString startedIn = cwd ? DecodeFileName(QByteArray(cwd)) : QString();
    std::free(cwd);
    QString error;
    std::optional<BurnRequest> request = ParseBurnArguments(args, error, startedIn);
    if (!request) {
        PrintError(QStringLiteral("pyreburn: ") + error + QLatin1Char('\n') + BurnUsage());
        return BurnExitUsage;
    }
    [[maybe_unused]] const int changed = ::chdir("/");

    TTextStorage texts;
    texts.setObjectName(QLatin1String(BurnTextStorageName));
    texts.setItems(BurnTextItems());
    texts.Loaded();
    SetBurnTextStorage(&texts);

    RunningMarker marker;
    if (WithoutDisplay(*request)) {
        QCoreApplication app(argc, argv);
        UseOwnCatalogUnlessGiven(*request);
        FollowLanguage(request->language, texts);
        if (!marker.Acquire()) {
            const QString busy = BurnText("Another burn job is running.");
            PrintError(QStringLiteral("pyreburn: ") + busy);
            WriteOutcome(request->outcome, busy);
            return BurnExitFailed;
        }
        QString outcome;
        const int code = RunBatch(
            *request, stdout, stderr,
            [](BurnJob* job) { CatchStopSignals([job] { job->Cancel(); }); }, &outcome);
        WriteOutcome(request->outcome, outcome);
        return code;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pyreburn"));
    UseOwnCatalogUnlessGiven(*request);
    FollowLanguage(request->language, texts);
    auto refuse = [&request](const QString& text) {
        WriteOutcome(request->outcome, text);
        QMessageBox::critical(nullptr, QStringLiteral("pyreburn"), text);
        return int(BurnExitFailed);
    };
    if (!marker.Acquire())
        return refuse(BurnText("Another burn job is running."));
    std::optional<BurnProject> project = LoadForBurn(*request, error);
    if (!project)
        return refuse(error);
    BurnWindow window(*request, std::move(*project));
    CatchStopSignals([&window] { window.close(); });
    window.PlaceOnScreen();
    window.show();
    QTimer::singleShot(0, &window, &BurnWindow::Begin);
    app.exec();
    // Closed before any job ran: nothing was written, at the user's word.
    WriteOutcome(request->outcome, window.Outcome().isEmpty() ? BurnText("Cancelled.") : window.Outcome());
    return window.Succeeded() ? BurnExitOk : BurnExitFailed;
}
