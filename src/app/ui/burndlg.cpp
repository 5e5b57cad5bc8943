#include "app/ui/burndlg.h"

#include "app/core/media.h"
#include "app/ui/links.h"
#include "app/ui/msgdlg.h"
#include "app/ui/platform.h"
#include "app/ui/uitexts.h"
#include "util/fileops.h"
#include "util/registry.h"
#include "util/runningmarker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <cerrno>
#include <csignal>

namespace fardello {

namespace {

constexpr const char* BurnerKey = "Software\\QOR";
// The burner's program file on this platform.
constexpr const char* BurnerFileName = "pyreburn";

class BurnJobEvent : public QEvent {
  public:
    explicit BurnJobEvent(int job) : QEvent(QEvent::Type(BurnJobMessage)), Job(job) {}
    const int Job;
};

// The program a value names: the file itself, or the folder holding the burner.
QString BurnerFromValue(const QString& valueName)
{
    if (!Registry::KeyExists(RegRoot::CurrentUser, QLatin1String(BurnerKey)))
        return QString();
    const std::optional<RegValue> value =
        Registry::ReadValue(RegRoot::CurrentUser, QLatin1String(BurnerKey), valueName);
    QString path = value ? value->text : QString();
    if (path.isEmpty() || WideFileExists(path))
        return path;
    path = WideIncludeTrailingBackslash(path) + QLatin1String(BurnerFileName);
    return WideFileExists(path) ? path : QString();
}

// Whether a process started detached has ended (a zombie that nobody reaps counts as ended).
bool ProcessGone(qint64 pid)
{
    if (pid <= 0)
        return true;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype paren = line.lastIndexOf(')');
    return paren >= 0 && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

} // namespace

TBurnDlg::TBurnDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("BurnDlg"));
    setWindowTitle(MainText("Burn"));
    auto* picture = new QLabel(this);
    picture->setPixmap(QPixmap(QStringLiteral(":/icons/banner_stack.png")));
    picture->setAlignment(Qt::AlignCenter);
    prog = new QProgressBar(this);
    prog->setObjectName(QStringLiteral("prog"));
    prog->setTextVisible(false);
    cancel_btn = new QPushButton(MainText("Cancel"), this);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    tmr = new QTimer(this);
    tmr->setObjectName(QStringLiteral("tmr"));
    tmr->setInterval(1000);
    connect(tmr, &QTimer::timeout, this, &TBurnDlg::tmrTimer);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture);
    layout->addWidget(prog);
    layout->addWidget(cancel_btn, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString TBurnDlg::LocateBurner() const
{
    QString burner = BurnerFromValue(QStringLiteral("Pyreburn"));
    if (burner.isEmpty())
        burner = BurnerFromValue(QStringLiteral("Pyrebase"));
    // Installed beside this program, as the packages put it: the installer's record on the
    // burner's home platform.
    if (burner.isEmpty()) {
        const QString beside =
            WideIncludeTrailingBackslash(QCoreApplication::applicationDirPath()) +
            QLatin1String(BurnerFileName);
        if (WideFileExists(beside))
            burner = beside;
    }
    return burner;
}

bool TBurnDlg::BurnerRunning()
{
    return RunningMarkerHeld();
}

void TBurnDlg::HandOver(int mediaCount, bool isoOnly, int mode, qint64 capacity)
{
    if (LocateBurner().isEmpty()) {
        if (ShowMsgDlg(
                parentWidget(),
                MainText(
                    "Pyrewrite is required to burn CDs or DVDs. Do you want to download it now ?"),
                1, 1) == IDYES)
            OpenWebLink(Links().burnerDownload);
        return;
    }
    MediaCount = mediaCount;
    ProjectPrefix = QStringLiteral("fdlout");
    AudioMode = mode == fardello::AudioMode;
    IsoOnly = isoOnly;
    Capacity = capacity;
    if (Execute())
        ShowMessage(parentWidget(), MainText("Job done successfully."));
    else
        ShowMessage(parentWidget(), MainText("Job Cancelled."));
}

bool TBurnDlg::Execute()
{
    m_burner = LocateBurner();
    if (m_burner.isEmpty() || MediaCount <= 0 || ProjectPrefix.isEmpty())
        return false;
    prog->setRange(0, MediaCount);
    prog->setValue(0);
    Current = 0;
    tmr->start();
    const int result = exec();
    tmr->stop();
    // A job posted just before Cancel must not start after it.
    QCoreApplication::removePostedEvents(this, BurnJobMessage);
    Busy = false;
    return result == QDialog::Accepted;
}

void TBurnDlg::tmrTimer()
{
    if (BurnerRunning() || Busy)
        return;
    if (Current == MediaCount) {
        accept();
        return;
    }
    ++Current;
    prog->setValue(Current);
    QCoreApplication::postEvent(this, new BurnJobEvent(Current));
}

QStringList TBurnDlg::JobArguments(const QString& burner, int k) const
{
    const QString stem =
        DataFolderPath() + ProjectPrefix + QLatin1Char('_') + QString::number(k - 1);
    QStringList args{AudioMode ? QStringLiteral("/cdaudio") : QStringLiteral("/datafl"),
                     stem + QStringLiteral(".pwp")};
    if (IsoOnly)
        args << QStringLiteral("/isoonly=") + stem + QStringLiteral(".iso");
    // The medium the plan was made for, so that our burner refuses what would not fit on it.
    // Another burner named in the settings gets only the switches every burner knows.
    if (Capacity > 0 && QFileInfo(burner).fileName() == QLatin1String(BurnerFileName))
        args << QStringLiteral("/capacity=") + QString::number(Capacity);
    return args;
}

bool TBurnDlg::event(QEvent* e)
{
    if (e->type() != QEvent::Type(BurnJobMessage))
        return QDialog::event(e);
    Busy = true;
    const auto done = qScopeGuard([this] { Busy = false; });
    StartJob(m_burner, JobArguments(m_burner, static_cast<BurnJobEvent*>(e)->Job));
    return true;
}

void TBurnDlg::StartJob(const QString& program, const QStringList& arguments)
{
    // Detached: a job keeps running when the hand-over is cancelled. A job that cannot start
    // is skipped; the next tick goes on with the next medium.
    qint64 pid = 0;
    if (!QProcess::startDetached(program, arguments, QString(), &pid))
        return;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (BurnerRunning() || ProcessGone(pid) || clock.elapsed() >= 10000)
            loop.quit();
    });
    poll.start();
    loop.exec();
}

} // namespace fardello
