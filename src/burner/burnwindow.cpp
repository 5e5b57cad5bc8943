/*
 * Shows one burn or image job from start to outcome. The constructor lays out the widgets from the
 * request and project. Begin asks about entries that cannot be burnt, then either starts an image
 * job at once or scans for drives with xorriso while the window stays usable. StartJob builds the
 * job and routes its signals into the progress bar, labels and log. OnFinished is the single end
 * point, reached from the job or from Begin's early refusals, and m_job, m_done and
 * m_closeWhenDone together decide whether Cancel and closing stop a job or close the window.
 */
#include "burner/burnwindow.h"

#include "app/core/formatting.h"
#include "app/ui/windowfit.h"
#include "burner/burnsession.h"
#include "burner/burntexts.h"
#include "burner/drives.h"
#include "burner/toolprocess.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace fardello {

BurnWindow::BurnWindow(BurnRequest request, BurnProject project, QWidget* parent)
    : QWidget(parent), m_request(std::move(request)), m_project(std::move(project))
{
    setObjectName(QStringLiteral("BurnWindow"));
    // An image path in the request shapes the whole window: image jobs hide the drive chooser and
    // the Burn button, and Begin starts them without waiting.
    const bool image = !m_request.isoOnly.isEmpty();
    setWindowTitle(QStringLiteral("pyreburn - ") +
                   (image ? BurnText("Create image") : BurnText("Burn")));

    project_lbl = new QLabel(this);
    project_lbl->setObjectName(QStringLiteral("project_lbl"));
    project_lbl->setText(BurnText("Project: %1").arg(m_request.project) + QLatin1Char('\n') +
                         DescribeProject(m_request, m_project));
    project_lbl->setTextInteractionFlags(Qt::TextSelectableByMouse);

    target_lbl = new QLabel(this);
    target_lbl->setObjectName(QStringLiteral("target_lbl"));
    drive_cmb = new QComboBox(this);
    drive_cmb->setObjectName(QStringLiteral("drive_cmb"));
    start_btn = new QPushButton(BurnText("Burn"), this);
    start_btn->setObjectName(QStringLiteral("start_btn"));
    auto* target = new QHBoxLayout;
    target->addWidget(target_lbl);
    target->addWidget(drive_cmb, 1);
    target->addWidget(start_btn);
    if (image) {
        target_lbl->setText(BurnText("Image: %1").arg(m_request.isoOnly));
        drive_cmb->hide();
        start_btn->hide();
    } else {
        target_lbl->setText(BurnText("Drive:"));
    }

    prog = new QProgressBar(this);
    prog->setObjectName(QStringLiteral("prog"));
    prog->setRange(0, 100);
    status_lbl = new QLabel(this);
    status_lbl->setObjectName(QStringLiteral("status_lbl"));
    status_lbl->setWordWrap(true);
    warning_lbl = new QLabel(this);
    warning_lbl->setObjectName(QStringLiteral("warning_lbl"));
    warning_lbl->setWordWrap(true);
    warning_lbl->setStyleSheet(QStringLiteral("color: #a0522d"));
    warning_lbl->hide();
    log_txt = new QPlainTextEdit(this);
    log_txt->setObjectName(QStringLiteral("log_txt"));
    log_txt->setReadOnly(true);
    // The log keeps at most 2000 lines and drops the oldest ones, so long tool output cannot grow
    // it without bound.
    log_txt->setMaximumBlockCount(2000);
    cancel_btn = new QPushButton(BurnText("Cancel"), this);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(cancel_btn);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(project_lbl);
    layout->addLayout(target);
    layout->addWidget(prog);
    layout->addWidget(status_lbl);
    layout->addWidget(warning_lbl);
    layout->addWidget(log_txt, 1);
    layout->addLayout(bottom);
    resize(520, 320);

    connect(start_btn, &QPushButton::clicked, this, &BurnWindow::StartJob);
    // One button serves both ends. While a job runs it cancels it; once OnFinished has renamed it
    // to Close, it closes the window.
    connect(cancel_btn, &QPushButton::clicked, this, [this] {
        if (Running())
            CancelJob();
        else
            close();
    });
}

BurnWindow::~BurnWindow() = default;

void BurnWindow::Begin()
{
    if (!m_project.problems.isEmpty()) {
        // At most 20 problems are listed in the box. With 27 problems, the first 20 are shown
        // followed by "(and 7 more)", while all 27 still go to the log once the user agrees.
        constexpr qsizetype Shown = 20;
        QString list = m_project.problems.mid(0, Shown).join(QLatin1Char('\n'));
        if (m_project.problems.size() > Shown)
            list += QLatin1Char('\n') +
                    BurnText("(and %1 more)").arg(FormatCount(m_project.problems.size() - Shown));
        QMessageBox box(QMessageBox::Warning, windowTitle(),
                        BurnText("Some entries of the project cannot be burnt:") +
                            QStringLiteral("\n\n") + list + QStringLiteral("\n\n") +
                            BurnText("Go on without them?"),
                        QMessageBox::Yes | QMessageBox::No, this);
        // Leaving things out is the user's decision, never a default.
        box.setDefaultButton(QMessageBox::No);
        // Pressing Escape counts as No, the same as the default button.
        box.setEscapeButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            // Declining ends the window through OnFinished without any job, so Succeeded stays
            // false and Outcome holds the reason.
            OnFinished(false, BurnText("Cancelled: the project is incomplete."));
            return;
        }
        for (const QString& p : std::as_const(m_project.problems))
            log_txt->appendPlainText(BurnText("Left out: %1").arg(p));
    }
    // Refused before any drive scan or job starts; OnFinished shows the reason and turns Cancel
    // into Close.
    if (NothingToWrite(m_project)) {
        OnFinished(false, BurnText("The project holds nothing to write."));
        return;
    }
    // Image jobs need no drive. StartJob then reads the empty, hidden combo, whose current data is
    // an empty string, and MakeBurnJob ignores the drive for images.
    if (!m_request.isoOnly.isEmpty()) {
        StartJob();
        return;
    }
    FillDrives();
}

void BurnWindow::PlaceOnScreen()
{
    // Centred on the screen the user works on, and never larger than what it shows.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // Falls back to the primary screen when the cursor is over none; with no screen at all, the
    // window keeps its size and place.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The window only shrinks, never grows. A 520x320 window on a 1280x720 area at the origin
    // keeps its size, and its top-left lands at (380, 200).
    QRect placed(QPoint(), size().boundedTo(area.size()));
    placed.moveCenter(area.center());
    resize(placed.size());
    move(placed.topLeft());
    FitIntoScreen(this);
}

namespace {

QString ReadyText()
{
    return BurnText("Insert a blank disc and press \"Burn\".");
}

} // namespace

void BurnWindow::FillDrives()
{
    drive_cmb->clear();
    // A drive named in the request is offered at once, so Burn can be pressed before the scan
    // ends; the scan later skips that address so it is not listed twice.
    if (!m_request.drive.isEmpty())
        drive_cmb->addItem(m_request.drive, m_request.drive);
    start_btn->setEnabled(drive_cmb->count() > 0);
    status_lbl->setText(drive_cmb->count() > 0 ? ReadyText() : BurnText("Looking for drives..."));
    // Scanning the buses takes seconds, and a hung drive far longer: the window stays live, and
    // each drive joins the list as it is found.
    m_scanTooLong = false;
    m_scan = std::make_unique<ToolProcess>();
    connect(m_scan.get(), &ToolProcess::Line, this, [this](const QByteArray& line) {
        // Lines that name no drive give no value and are ignored.
        if (const std::optional<XorrisoDrive> d = DriveFromOutputLine(line); d && d->address != m_request.drive)
            drive_cmb->addItem(QStringLiteral("%1 (%2)").arg(d->address, d->description), d->address);
    });
    connect(m_scan.get(), &ToolProcess::Ended, this, [this](bool, int, bool failedToStart) {
        // Failing to start outranks the timeout. A normal end gives an empty error, and
        // DrivesListed then uses its own message if no drive was found.
        const QString error = failedToStart ? BurnText("%1 could not be started. Is it installed?").arg(QStringLiteral("xorriso"))
                              : m_scanTooLong ? BurnText("xorriso took too long to list the drives.")
                                              : QString();
        // The scan is still in its signal: it goes from the event loop.
        QMetaObject::invokeMethod(this, [this, error] { DrivesListed(error); }, Qt::QueuedConnection);
    });
    // The timer's context is the scan process, so once DrivesListed destroys the scan the timer
    // goes with it and cannot stop a later one. After 60 seconds it stops the tool, and Ended then
    // reports the scan as too long.
    QTimer::singleShot(60000, m_scan.get(), [this] {
        m_scanTooLong = true;
        m_scan->Stop();
    });
    m_scan->Start(QStringLiteral("xorriso"), DriveListArguments());
    m_scan->CloseInput();
}

void BurnWindow::DrivesListed(const QString& error)
{
    // The scan can be destroyed here because this runs from the event loop, after its Ended signal
    // has returned.
    m_scan.reset();
    // A burn on the drive named at the start may be under way already.
    if (m_job)
        return;
    if (drive_cmb->count() == 0) {
        status_lbl->setText(error.isEmpty() ? BurnText("No drive that can burn was found.") : error);
        start_btn->setEnabled(false);
        return;
    }
    start_btn->setEnabled(true);
    status_lbl->setText(ReadyText());
}

void BurnWindow::StartJob()
{
    // A second click does nothing once a job exists, so one window runs at most one job.
    if (m_job)
        return;
    // The item's data holds the bare address, not the shown "address (description)" text.
    const QString drive = drive_cmb->currentData().toString();
    // Nothing enables these again after the job ends, so the drive cannot be changed for a second
    // run in the same window.
    drive_cmb->setEnabled(false);
    start_btn->setEnabled(false);
    m_job = MakeBurnJob(m_request, m_project, drive);
    connect(m_job.get(), &BurnJob::Progress, this, [this](int percent, const QString& text) {
        if (percent < 0) {
            // A negative percent turns the bar into a busy indicator for steps whose length is not
            // known; the next non-negative percent restores the range.
            prog->setRange(0, 0);
        } else {
            prog->setRange(0, 100);
            prog->setValue(percent);
        }
        status_lbl->setText(text);
    });
    connect(m_job.get(), &BurnJob::Note, log_txt, &QPlainTextEdit::appendPlainText);
    connect(m_job.get(), &BurnJob::Warning, this, [this](const QString& text) {
        // Warnings pile up one per line in the label, and each also goes to the log with a prefix.
        warning_lbl->setText(warning_lbl->text().isEmpty() ? text
                                                           : warning_lbl->text() + QLatin1Char('\n') + text);
        warning_lbl->show();
        log_txt->appendPlainText(BurnText("Warning: %1").arg(text));
    });
    // A medium left out of the archive is told, and the window waits to be read.
    connect(m_job.get(), &BurnJob::NotRecorded, this, [this](const QString& text) {
        // This flag keeps the window open at the end even after success, so the message can be
        // read. Unlike a warning, it is not written to the log here.
        m_notRecorded = true;
        warning_lbl->setText(warning_lbl->text().isEmpty() ? text
                                                           : warning_lbl->text() + QLatin1Char('\n') + text);
        warning_lbl->show();
    });
    connect(m_job.get(), &BurnJob::Finished, this, &BurnWindow::OnFinished);
    m_job->Start();
}

void BurnWindow::CancelJob()
{
    // Cancelling only asks the job to stop; the window learns of the end through Finished.
    if (Running())
        m_job->Cancel();
}

void BurnWindow::OnFinished(bool ok, const QString& outcome)
{
    // From here Running is false, so Cancel and closing close the window instead of stopping a
    // job.
    m_done = true;
    m_ok = ok;
    m_outcome = outcome;
    // Resets a busy indicator that a negative percent may have left behind.
    prog->setRange(0, 100);
    status_lbl->setText(outcome);
    log_txt->appendPlainText(outcome);
    cancel_btn->setText(BurnText("Close"));
    // Fardello hands the next medium over once this burner has ended: leave at once on success.
    if ((ok && !m_notRecorded) || m_closeWhenDone)
        QTimer::singleShot(0, this, &QWidget::close);
}

void BurnWindow::closeEvent(QCloseEvent* event)
{
    // While a job runs the close is refused and turned into a cancel; m_closeWhenDone then makes
    // OnFinished close the window once the job's outcome arrives.
    if (Running()) {
        // The job ends first; its outcome then closes the window.
        m_closeWhenDone = true;
        CancelJob();
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace fardello
