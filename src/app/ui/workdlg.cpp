/*
 * A modal progress dialog that runs one piece of work inside its own event loop. Run resets the
 * state and starts a zero-interval timer, then enters exec(); the timer's first timeout calls the
 * work, and its result closes the dialog through done(). While it runs, the work reports through
 * SetText, SetCount, SetMaximum and SetPosition, asks Due() how often to do so, and calls Step()
 * so that pending events, a Cancel click among them, get handled. Cancel and Escape only set the
 * flag that Cancelled() reports, and close events are ignored, so the window ends only when the
 * work returns.
 */
#include "app/ui/workdlg.h"

#include "app/core/formatting.h"
#include "app/ui/msgdlg.h"
#include "app/ui/uitexts.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace fardello {

// CustomizeWindowHint with only the title hint leaves the title bar without a close button.
TWorkDlg::TWorkDlg(QWidget* owner, const QString& objectName, const QString& caption)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(objectName);
    setWindowTitle(caption);
    prog_lbl = new QLabel(this);
    prog_lbl->setObjectName(QStringLiteral("prog_lbl"));
    prog_lbl->setTextFormat(Qt::PlainText);
    // Long paths must not widen the window.
    prog_lbl->setMinimumWidth(420);
    prog_lbl->setMaximumWidth(420);
    prog_lbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    count_lbl = new QLabel(this);
    count_lbl->setObjectName(QStringLiteral("count_lbl"));
    count_lbl->setTextFormat(Qt::PlainText);
    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    // A range of 0 to 0 shows a busy bar until the work calls SetMaximum.
    pb->setRange(0, 0);
    pb->setTextVisible(false);
    cancel_btn = new QPushButton(MainText("Cancel"), this);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    cancel_btn->setAutoDefault(false);
    connect(cancel_btn, &QPushButton::clicked, this, [this] {
        m_cancelled = true;
        cancel_btn->setEnabled(false);
    });
    tmr = new QTimer(this);
    tmr->setObjectName(QStringLiteral("tmr"));
    // An interval of zero fires once exec() has started its event loop, so the work begins only
    // after the window is up.
    tmr->setInterval(0);
    tmr->setSingleShot(false);
    connect(tmr, &QTimer::timeout, this, &TWorkDlg::tmrTimer);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prog_lbl);
    layout->addWidget(count_lbl);
    layout->addWidget(pb);
    layout->addWidget(cancel_btn, 0, Qt::AlignHCenter);
    // SetFixedSize keeps the window at its layout's size; the label's fixed 420 width keeps long
    // texts from growing it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Every run starts from the same state: Cancel enabled, labels empty, a busy bar, the result
// Rejected, and Due's clock cleared.
bool TWorkDlg::Run(Work work)
{
    m_work = std::move(work);
    m_cancelled = false;
    m_shown.invalidate();
    cancel_btn->setEnabled(true);
    prog_lbl->clear();
    count_lbl->clear();
    pb->setRange(0, 0);
    pb->setValue(0);
    setResult(QDialog::Rejected);
    tmr->start();
    const int result = exec();
    tmr->stop();
    m_work = nullptr;
    return result == QDialog::Accepted;
}

void TWorkDlg::tmrTimer()
{
    // Stopped first, and m_running checked, because the work's Step() processes events and a
    // still-running timer would otherwise start the work a second time.
    tmr->stop();
    if (m_running || !m_work)
        return;
    m_running = true;
    const bool ok = m_work(*this);
    m_running = false;
    // done() ends the exec() in Run, which then reports true only for Accepted.
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}

void TWorkDlg::SetText(const QString& text)
{
    // The text is elided in the middle to the label's current width, so both ends of a long path
    // stay visible.
    prog_lbl->setText(prog_lbl->fontMetrics().elidedText(ShortenForDisplay(text), Qt::ElideMiddle,
                                                         prog_lbl->width()));
}

void TWorkDlg::SetCount(qint64 files, const QString& total)
{
    count_lbl->setText(FormatText(MainText("Files added : %s"), {FormatCount(files)}) + QStringLiteral("  \u2014  ") + total);
}

// The first call after Run finds the clock invalid and answers true; after that it answers true
// once 50 ms have passed, about twenty times a second.
bool TWorkDlg::Due()
{
    if (m_shown.isValid() && m_shown.elapsed() < 50)
        return false;
    m_shown.start();
    return true;
}

void TWorkDlg::SetMaximum(int maximum)
{
    // A negative maximum becomes 0, the busy bar again.
    pb->setRange(0, qMax(0, maximum));
}

void TWorkDlg::SetPosition(int position)
{
    pb->setValue(position);
}

void TWorkDlg::Step()
{
    QCoreApplication::processEvents();
}

// When no work is running, Escape does nothing at all, so the window is not closed before its work
// has started or after it has ended.
void TWorkDlg::reject()
{
    // Escape cancels like the button; the window closes when its work has stopped.
    if (m_running)
        cancel_btn->click();
}

void TWorkDlg::closeEvent(QCloseEvent* event)
{
    // Every close request is refused; only done() from tmrTimer ends the window.
    event->ignore();
}

TAddFolderDlg::TAddFolderDlg(QWidget* owner)
    : TWorkDlg(owner, QStringLiteral("AddFolderDlg"), MainText("Add Folder"))
{
}

TLoadProjectDlg::TLoadProjectDlg(QWidget* owner)
    : TWorkDlg(owner, QStringLiteral("LoadProjectDlg"), MainText("Load Project"))
{
}

} // namespace fardello
