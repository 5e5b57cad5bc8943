/*
 * Hands a run's project files, one medium at a time, to an external burner program and reports how
 * each one went. HandOver copies the run into fields and calls Execute, which shows the dialog.
 * For images, nothing starts until start_btnClick has accepted a folder and chosen file names; for
 * burning, the timer starts at once. Each second tmrTimer waits until the previous process has
 * ended and the burner no longer holds its running marker, then posts a job event; event() spawns
 * the burner through StartJob, and JobEnded and RecordOutcome later reap it and read its outcome
 * file. A process still running when the dialog closes is left running and reaped by m_reaper, and
 * EndMessage turns Outcomes into the closing summary.
 */
#include "app/ui/burndlg.h"

#include "app/core/formatting.h"
#include "app/core/media.h"
#include "app/ui/links.h"
#include "app/ui/msgdlg.h"
#include "app/ui/platform.h"
#include "app/ui/uitexts.h"
#include "burner/burntexts.h"
#include "lang/textstorage.h"
#include "util/appfolders.h"
#include "util/fileops.h"
#include "util/namecodec.h"
#include "util/registry.h"
#include "util/runningmarker.h"
#include "util/settings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fardello {

namespace {

// The registry key, under the current user's root, whose values BurnerFromValue reads.
constexpr const char* BurnerKey = "Software\\QOR";
// The burner's program file on this platform.
constexpr const char* BurnerFileName = "pyreburn";

// Posted once per medium by tmrTimer; Job is the 1-based medium number that event() starts.
class BurnJobEvent : public QEvent {
  public:
    explicit BurnJobEvent(int job) : QEvent(QEvent::Type(BurnJobMessage)), Job(job) {}
    const int Job;
};

// The program a value names: the file itself, or the folder holding the burner.
QString BurnerFromValue(const QString& valueName)
{
    // A missing key or value gives an empty result. A value that names an existing file is taken
    // as it stands; otherwise the value is treated as a folder and the burner's file name is
    // appended to it, and the result is kept only when that file exists.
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

// Whether a process has ended (a zombie not yet reaped counts as ended).
bool ProcessGone(qint64 pid)
{
    // A missing pid counts as ended, so there is nothing to wait for.
    if (pid <= 0)
        return true;
    // Signal 0 only probes whether the process exists, and ESRCH means it does not; any other
    // failure of the probe falls through to the /proc check.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The command name sits in parentheses and may itself contain ')', so the last one is
    // searched; the state letter comes two characters after it, e.g. "1234 (job) Z ..." gives 'Z'.
    // A stat file that cannot be read counts as still running.
    const qsizetype paren = line.lastIndexOf(')');
    return paren >= 0 && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

// Whether folder is the data folder or lies in it.
bool InDataFolder(const QString& folder)
{
    // Both paths are made canonical so that links and ".." cannot hide the data folder, and the
    // added '/' stops a sibling such as "data2" from matching "data". A folder that does not exist
    // has an empty canonical path and never matches.
    const QString data = QFileInfo(DataFolderPath()).canonicalFilePath();
    const QString chosen = QFileInfo(folder).canonicalFilePath();
    return !data.isEmpty() && !chosen.isEmpty() &&
           (chosen == data || chosen.startsWith(data + QLatin1Char('/')));
}

} // namespace

QString DefaultImageFolder()
{
    // The documents folder is used only when it is known and exists; otherwise the home folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && WideDirectoryExists(documents))
        return documents;
    return QDir::homePath();
}

QString ImageFolderSetting()
{
    // An empty stored value falls back to the default on every call and is not written, so the
    // default follows the current documents folder.
    const QString stored = ReadSetting(QStringLiteral("ImageFolder"));
    return stored.isEmpty() ? DefaultImageFolder() : stored;
}

// Gives each medium the stem "list - medium", or the medium's name alone when the list has no
// name, and uses the first of stem, "stem (2)", "stem (3)", ... that taken does not reject and
// that this call has not already handed out. The result runs parallel to mediumNames: list
// "Photos" with media "CD 1", "CD 1" and nothing on disk gives "Photos - CD 1.iso", "Photos - CD 1
// (2).iso".
QStringList ChooseImageNames(const QStringList& mediumNames, const QString& listName,
                             const std::function<bool(const QString& stem)>& taken)
{
    QStringList names;
    for (const QString& medium : mediumNames) {
        QString stem = listName.isEmpty() ? medium : listName + QStringLiteral(" - ") + medium;
        // A CUE sheet cannot quote a double quote in the name of its BIN file.
        stem.replace(QLatin1Char('"'), QLatin1Char('\''));
        QString name = stem;
        // taken receives the name without any extension, so the caller can check every file an
        // image may produce.
        for (int n = 2; taken(name) || names.contains(name + QStringLiteral(".iso")); ++n)
            name = stem + QStringLiteral(" (%1)").arg(n);
        names << name + QStringLiteral(".iso");
    }
    return names;
}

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
    folder_lbl = new QLabel(MainText("Image folder :"), this);
    folder_lbl->setObjectName(QStringLiteral("folder_lbl"));
    folder_txt = new QLineEdit(this);
    folder_txt->setObjectName(QStringLiteral("folder_txt"));
    folder_btn = new QPushButton(MainText("Browse..."), this);
    folder_btn->setObjectName(QStringLiteral("folder_btn"));
    connect(folder_btn, &QPushButton::clicked, this, &TBurnDlg::folder_btnClick);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_lbl);
    folderRow->addWidget(folder_txt, 1);
    folderRow->addWidget(folder_btn);
    prog = new QProgressBar(this);
    prog->setObjectName(QStringLiteral("prog"));
    prog->setTextVisible(false);
    start_btn = new QPushButton(MainText("Start"), this);
    start_btn->setObjectName(QStringLiteral("start_btn"));
    connect(start_btn, &QPushButton::clicked, this, &TBurnDlg::start_btnClick);
    cancel_btn = new QPushButton(MainText("Cancel"), this);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(start_btn);
    buttons->addWidget(cancel_btn);
    buttons->addStretch(1);
    // tmr drives the jobs, one step per second.
    tmr = new QTimer(this);
    tmr->setObjectName(QStringLiteral("tmr"));
    tmr->setInterval(1000);
    connect(tmr, &QTimer::timeout, this, &TBurnDlg::tmrTimer);
    // m_reaper polls the processes left running after the dialog has closed, so they do not linger
    // unreaped.
    m_reaper = new QTimer(this);
    m_reaper->setInterval(1000);
    connect(m_reaper, &QTimer::timeout, this, &TBurnDlg::ReapLeftOvers);
    Ts_Burner = new TTextStorage(this);
    Ts_Burner->setObjectName(QLatin1String(BurnTextStorageName));
    Ts_Burner->setItems(BurnTextItems());
    Ts_Burner->Loaded();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture);
    layout->addLayout(folderRow);
    layout->addWidget(prog);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

TBurnDlg::~TBurnDlg() = default;

QString TBurnDlg::LocateBurner() const
{
    // The two registry values are tried in this order, then the burner's file beside this
    // program's executable; the first match wins, and the result is empty when none exists.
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
    // While the marker is held, tmrTimer does not start the next job.
    return RunningMarkerHeld();
}

void TBurnDlg::HandOver(const BurnRun& run)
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
    // The run is copied into fields because Execute, the timer, event() and EndMessage all read
    // them while the dialog runs.
    MediaCount = run.mediaCount;
    ProjectPrefix = QStringLiteral("fdlout");
    AudioMode = run.mode == fardello::AudioMode;
    IsoOnly = run.isoOnly;
    Capacity = run.capacity;
    MediumNames = run.mediumNames;
    ListName = run.listName;
    Catalog = run.catalog;
    const bool completed = Execute();
    // Open Folder is offered only when images were asked for and at least one medium succeeded.
    const bool showImages = IsoOnly &&
                            std::any_of(Outcomes.begin(), Outcomes.end(),
                                        [](const JobOutcome& o) { return o.ok; });
    QMessageBox box(parentWidget());
    box.setObjectName(QStringLiteral("MsgDlg"));
    box.setWindowTitle(QApplication::applicationName());
    box.setTextFormat(Qt::PlainText);
    box.setText(EndMessage(completed));
    box.setIcon(QMessageBox::NoIcon);
    QPushButton* open = showImages ? box.addButton(MainText("Open Folder"), QMessageBox::ActionRole)
                                   : nullptr;
    box.addButton(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    if (open && box.clickedButton() == open)
        OpenFolder(ImageFolder);
}

QString TBurnDlg::EndMessage(bool completed) const
{
    QStringList failed;
    QStringList warned;
    QString running;
    for (size_t k = 0; k < Outcomes.size(); ++k) {
        // When the name list is shorter than the outcomes, the number stands in, e.g. index 2
        // gives "CD 3".
        const QString medium = MediumNames.value(int(k), QStringLiteral("CD %1").arg(k + 1));
        // Only the job still in progress when Execute returned is marked running, so at most one
        // medium gets this sentence.
        if (Outcomes[k].running) {
            running = FormatText(MainText("%s is still being written."), {medium});
        } else if (!Outcomes[k].ok) {
            failed << medium + QStringLiteral(" \u2014 ") + Outcomes[k].reason;
        } else {
            // Our burner says what it did on the first line of its outcome, and what went wrong
            // beside a medium it wrote (one it could not record in the archive) on the next ones.
            const qsizetype lineEnd = Outcomes[k].reason.indexOf(QLatin1Char('\n'));
            if (lineEnd >= 0)
                warned << medium + QStringLiteral(" \u2014 ") + Outcomes[k].reason.mid(lineEnd + 1).trimmed();
        }
    }
    QString text;
    if (!completed)
        text = MainText("Job Cancelled.") + (running.isEmpty() ? QString() : QLatin1Char(' ') + running);
    else if (failed.isEmpty() && warned.isEmpty())
        text = MainText("Job done successfully.");
    if (!warned.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += MainText("Written, with a warning:") + QLatin1Char('\n') + warned.join(QLatin1Char('\n'));
    }
    if (!failed.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        // Singular or plural follows MediaCount, not the number that failed; with 3 media and one
        // failure this reads "1 of 3 media were not written:".
        text += FormatText(MainText(MediaCount == 1 ? "%d of %d medium was not written:"
                                                    : "%d of %d media were not written:"),
                           {QString::number(failed.size()), QString::number(MediaCount)}) +
                QLatin1Char('\n') + failed.join(QLatin1Char('\n'));
    }
    if (IsoOnly) {
        QStringList written;
        for (size_t k = 0; k < Outcomes.size() && int(k) < ImageNames.size(); ++k) {
            if (!Outcomes[k].ok)
                continue;
            const QString name = ImageNames[int(k)];
            // For audio, dropping ".iso" from the chosen name gives the CUE and BIN pair, e.g. "CD
            // 1.iso" becomes "CD 1.cue, CD 1.bin".
            written << (AudioMode ? name.chopped(4) + QStringLiteral(".cue, ") +
                                        name.chopped(4) + QStringLiteral(".bin")
                                  : name);
        }
        if (!written.isEmpty())
            text += QStringLiteral("\n\n") +
                    FormatText(MainText("The images are in %s:"), {ImageFolder}) +
                    QLatin1Char('\n') + written.join(QLatin1Char('\n'));
    }
    return text;
}

bool TBurnDlg::Execute()
{
    m_burner = LocateBurner();
    // Without a burner, media or a prefix, the dialog is never shown and the run counts as not
    // completed.
    if (m_burner.isEmpty() || MediaCount <= 0 || ProjectPrefix.isEmpty())
        return false;
    setWindowTitle(IsoOnly ? MainText("Create ISO") : MainText("Burn"));
    prog->setRange(0, MediaCount);
    prog->setValue(0);
    // Every per-run field is reset, so a dialog used a second time starts clean.
    Current = 0;
    Outcomes.clear();
    ImageNames.clear();
    m_child = 0;
    // Images wait until the user has seen, and perhaps changed, where they go.
    folder_lbl->setVisible(IsoOnly);
    folder_txt->setVisible(IsoOnly);
    folder_btn->setVisible(IsoOnly);
    start_btn->setVisible(IsoOnly);
    folder_txt->setEnabled(true);
    folder_btn->setEnabled(true);
    start_btn->setEnabled(true);
    if (IsoOnly) {
        ImageFolder = ImageFolderSetting();
        folder_txt->setText(ImageFolder);
        start_btn->setDefault(true);
        start_btn->setFocus();
    } else {
        tmr->start();
    }
    // exec returns once tmrTimer accepts after the last medium, or when Cancel rejects.
    const int result = exec();
    tmr->stop();
    // A job posted just before Cancel must not start after it.
    QCoreApplication::removePostedEvents(this, BurnJobMessage);
    Busy = false;
    // A job still running goes on by itself; it is reaped once it ends.
    if (m_child > 0) {
        // m_childJob is 1-based, so its record is at m_childJob - 1. The process is not killed; it
        // moves to the left-over list that m_reaper waits on.
        Outcomes[size_t(m_childJob - 1)].running = true;
        m_leftOver.push_back(m_child);
        m_reaper->start();
        m_child = 0;
    }
    return result == QDialog::Accepted;
}

void TBurnDlg::folder_btnClick()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, MainText("Select a folder"),
                                                             folder_txt->text());
    if (!chosen.isEmpty())
        folder_txt->setText(RecoverLossyPath(chosen));
}

void TBurnDlg::start_btnClick()
{
    const QString folder = QDir::cleanPath(folder_txt->text().trimmed());
    // The folder must be absolute and existing, lie outside the data folder, and be writable and
    // searchable, since the image files are created inside it.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || !WideDirectoryExists(folder)) {
        ShowMsgDlg(this, FormatText(MainText("The folder %s does not exist."), {folder}), 0, 2);
        return;
    }
    if (InDataFolder(folder)) {
        ShowMsgDlg(this, MainText("Fardello's data folder holds only the program's own files, "
                                  "and a copy that is not installed deletes it when it closes: "
                                  "choose another folder for the images."),
                   0, 2);
        return;
    }
    if (::access(EncodeFileName(folder).constData(), W_OK | X_OK) != 0) {
        ShowMsgDlg(this, FormatText(MainText("Cannot create file \"%s\". %s"),
                                    {folder, QString::fromLocal8Bit(std::strerror(errno))}),
                   0, 2);
        return;
    }
    ImageFolder = folder;
    // The setting is written only when the folder differs from the one already in effect.
    if (folder != ImageFolderSetting())
        WriteSetting(QStringLiteral("ImageFolder"), folder);
    const QString base = WideIncludeTrailingBackslash(folder);
    // A stem counts as taken when an .iso, .bin or .cue of it exists, or when a symbolic link of
    // that name exists even if it points nowhere, which exists alone would miss.
    ImageNames = ChooseImageNames(MediumNames, ListName, [&](const QString& stem) {
        const QString path = base + stem;
        for (const char* ext : {".iso", ".bin", ".cue"})
            if (QFileInfo::exists(path + QLatin1String(ext)) ||
                QFileInfo(path + QLatin1String(ext)).isSymLink())
                return true;
        return false;
    });
    // The inputs are locked so the folder and names cannot change under running jobs; the first
    // job starts on the next tick.
    folder_txt->setEnabled(false);
    folder_btn->setEnabled(false);
    start_btn->setEnabled(false);
    tmr->start();
}

bool TBurnDlg::JobEnded()
{
    if (m_child <= 0)
        return true;
    int status = 0;
    // WNOHANG keeps the check from blocking: 0 means the process is still running.
    const pid_t done = ::waitpid(pid_t(m_child), &status, WNOHANG);
    if (done == 0)
        return false;
    // Reaped elsewhere (done < 0): its outcome is unknown, which is no success.
    RecordOutcome(done == pid_t(m_child) ? status : -1);
    m_child = 0;
    return true;
}

void TBurnDlg::RecordOutcome(int status)
{
    JobOutcome& outcome = Outcomes[size_t(m_childJob - 1)];
    // Only a normal exit with status 0 counts as success; the -1 passed for an unknown outcome
    // always counts as failure.
    outcome.ok = status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Our burner says in a sentence what happened; another one only by its exit status.
    QString said;
    // At most 64 KiB of the outcome file are read, and the file is removed whether it was read or
    // not, so a later run never sees it.
    QFile file(OutcomeFile(m_childJob));
    if (file.open(QIODevice::ReadOnly))
        said = QString::fromUtf8(file.read(64 * 1024)).trimmed();
    file.remove();
    // The burner's own sentence comes first; the signal, then the exit status, explains a failure
    // only when the burner left none.
    if (outcome.ok) {
        outcome.reason = said;
    } else if (!said.isEmpty()) {
        outcome.reason = said;
    } else if (status >= 0 && WIFSIGNALED(status)) {
        outcome.reason = FormatText(MainText("the burner was stopped (signal %d)."),
                                    {QString::number(WTERMSIG(status))});
    } else if (status >= 0 && WIFEXITED(status)) {
        outcome.reason = FormatText(MainText("the burner reported a failure (exit status %d)."),
                                    {QString::number(WEXITSTATUS(status))});
    } else {
        outcome.reason = MainText("the burner's outcome is unknown.");
    }
}

void TBurnDlg::ReapLeftOvers()
{
    // A non-zero waitpid means the process was reaped or is no longer this program's child, and
    // either way it leaves the list.
    std::erase_if(m_leftOver, [](qint64 pid) {
        return ::waitpid(pid_t(pid), nullptr, WNOHANG) != 0;
    });
    if (m_leftOver.empty())
        m_reaper->stop();
}

void TBurnDlg::tmrTimer()
{
    // A step is skipped while event() is still starting a job, while the last process runs, or
    // while the burner holds its marker; with two media, the ticks post jobs 1 and 2 and then
    // accept.
    if (Busy || !JobEnded() || BurnerRunning())
        return;
    if (Current == MediaCount) {
        accept();
        return;
    }
    ++Current;
    prog->setValue(Current);
    // The job is posted rather than started here, so that Execute can drop it when Cancel comes
    // first.
    QCoreApplication::postEvent(this, new BurnJobEvent(Current));
}

QString TBurnDlg::OutcomeFile(int k) const
{
    // k is 1-based but the files count from 0, so job 1 reads prefix + "_0.outcome" in the data
    // folder.
    return DataFolderPath() + ProjectPrefix + QLatin1Char('_') + QString::number(k - 1) +
           QStringLiteral(".outcome");
}

QStringList TBurnDlg::JobArguments(const QString& burner, int k) const
{
    const QString stem =
        DataFolderPath() + ProjectPrefix + QLatin1Char('_') + QString::number(k - 1);
    // The mode switch and the project file come first, e.g. prefix + "_0.pwp" for job 1; images
    // add their full target path.
    QStringList args{AudioMode ? QStringLiteral("/cdaudio") : QStringLiteral("/datafl"),
                     stem + QStringLiteral(".pwp")};
    if (IsoOnly)
        args << QStringLiteral("/isoonly=") + WideIncludeTrailingBackslash(ImageFolder) +
                    ImageNames.value(k - 1);
    // Another burner named in the settings gets only the switches every burner knows.
    if (QFileInfo(burner).fileName() != QLatin1String(BurnerFileName))
        return args;
    // The medium the plan was made for, so that our burner refuses what would not fit on it
    // (in seconds for an audio CD: the plan's CD frames are whole seconds of them).
    if (Capacity > 0)
        args << QStringLiteral("/capacity=") +
                    QString::number(AudioMode ? Capacity / CdFramesPerSecond : Capacity);
    // The language is passed only when the callable is set and returns a non-empty pack name.
    if (LanguagePack) {
        const QString pack = LanguagePack();
        if (!pack.isEmpty())
            args << QStringLiteral("/language=") + pack;
    }
    args << QStringLiteral("/outcome=") + OutcomeFile(k);
    // The media go into this window's archive catalog, wherever it lies.
    args << QStringLiteral("--catalog")
         << (Catalog.isEmpty() ? CatalogFile(QCoreApplication::applicationFilePath()) : Catalog);
    return args;
}

bool TBurnDlg::event(QEvent* e)
{
    if (e->type() != QEvent::Type(BurnJobMessage))
        return QDialog::event(e);
    // The guard holds Busy through the whole start, including StartJob's nested event loop, so a
    // timer tick that arrives inside that loop does not start a second job.
    Busy = true;
    const auto done = qScopeGuard([this] { Busy = false; });
    const int k = static_cast<BurnJobEvent*>(e)->Job;
    // Outcomes grows to k, so job k has a record even when the start fails; any old outcome file
    // is removed so that a stale one is never read.
    Outcomes.resize(size_t(k));
    QFile::remove(OutcomeFile(k));
    QString error;
    const qint64 pid = StartJob(m_burner, JobArguments(m_burner, k), error);
    // When the start fails, no child is recorded, so the next tick moves on to the next medium.
    if (pid <= 0) {
        Outcomes[size_t(k - 1)].reason = FormatText(MainText("the burner could not be started: %s"), {error});
        return true;
    }
    m_child = pid;
    m_childJob = k;
    return true;
}

qint64 TBurnDlg::StartJob(const QString& program, const QStringList& arguments, QString& error)
{
    // Spawned, not run through Qt: the burner keeps running when the hand-over is cancelled or
    // this program quits, and its arguments keep the bytes of every path.
    std::vector<QByteArray> words{EncodeFileName(program)};
    // words owns the encoded bytes that argv points into, and it lives until posix_spawn has run.
    for (const QString& a : arguments)
        words.push_back(EncodeFileName(a));
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // A working folder of its own, not this program's; default signal handling.
    posix_spawn_file_actions_addchdir_np(&actions, "/");
    sigset_t none, reset;
    sigemptyset(&none);
    sigemptyset(&reset);
    // The child gets an empty signal mask, and these signals go back to default handling, so a
    // signal this program blocks or ignores is not blocked or ignored in the burner.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD})
        sigaddset(&reset, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &reset);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, so failed is passed to
    // strerror.
    const int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        error = QString::fromLocal8Bit(std::strerror(failed));
        return 0;
    }
    // A nested event loop polls every 50 ms until the burner holds its running marker, the process
    // has ended, or 10 seconds have passed, so the timer's next check of BurnerRunning sees a
    // burner that has started.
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
    return pid;
}

} // namespace fardello
