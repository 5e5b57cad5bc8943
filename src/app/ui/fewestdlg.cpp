/*
 * Runs the fewest-media search on a worker thread while the caller blocks in Run, and shows the
 * dialog modally only if the search outlasts ShowAfter. Progress reports cross from the worker to
 * the GUI thread as queued calls on a local QObject. Cancel, Escape and closing the window set the
 * cancel flag that the search reads through FewestOptions. The two settings readers give the
 * optimiser's on/off switch and its time limit.
 */
#include "app/ui/fewestdlg.h"

#include "app/core/formatting.h"
#include "app/core/media.h"
#include "app/ui/uitexts.h"
#include "util/settings.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace fardello {

bool FewestMediaSetting()
{
    return ReadSetting(QStringLiteral("FewestMedia")) == QLatin1String("1");
}

int FewestTimeLimitSetting()
{
    const int seconds = SettingNumber(ReadSetting(QStringLiteral("FewestTimeLimit")));
    // Zero or negative, e.g. -5, falls back to 10 seconds.
    return seconds > 0 ? seconds : 10;
}

TFewestDlg::TFewestDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FewestDlg"));
    setWindowTitle(MainText("Fewest media"));
    prog_lbl = new QLabel(this);
    prog_lbl->setObjectName(QStringLiteral("prog_lbl"));
    prog_lbl->setTextFormat(Qt::PlainText);
    prog_lbl->setMinimumWidth(360);
    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    pb->setRange(0, 1000);
    pb->setTextVisible(false);
    cancel_btn = new QPushButton(MainText("Cancel"), this);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    connect(cancel_btn, &QPushButton::clicked, this, &TFewestDlg::cancel_btnClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_btn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prog_lbl);
    layout->addWidget(pb);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

FewestPlan TFewestDlg::Run(const std::vector<qint64>& weights, qint64 capacity,
                           std::chrono::milliseconds timeLimit)
{
    // Reset on each run, so a Cancel from an earlier run does not stop this one.
    m_cancel = false;
    prog_lbl->setText(MainText("Searching for a plan with fewer media..."));
    pb->setValue(0);
    cancel_btn->setEnabled(true);

    // Receives the worker's messages on this thread; queued ones die with it, so nothing of
    // this run reaches a later one.
    QObject inbox;
    FewestOptions options;
    options.timeLimit = timeLimit;
    options.cancel = &m_cancel;
    // Called on the worker thread; p is captured by value so that the queued call has its own copy
    // on the GUI thread.
    options.progress = [&inbox, this](const FewestProgress& p) {
        QMetaObject::invokeMethod(&inbox, [this, p] { ShowProgress(p); }, Qt::QueuedConnection);
    };
    FewestPlan plan;
    std::unique_ptr<QThread> worker(
        QThread::create([&] { plan = FewestMedia(weights, capacity, options); }));
    // finished is delivered on the thread of inbox, which is this one. It accepts only while exec
    // is showing the window; a finish within ShowAfter has no window to close.
    connect(worker.get(), &QThread::finished, &inbox, [this] {
        if (isVisible())
            accept();
    });
    m_running = true;
    worker->start();
    // A search that ends within ShowAfter never shows the window. Otherwise exec runs a local
    // event loop until the finished handler accepts.
    if (!worker->wait(QDeadlineTimer(ShowAfter.count())))
        exec();
    // Cancel ends the search within moments; the window stays until it has.
    worker->wait();
    m_running = false;
    return plan;
}

void TFewestDlg::ShowProgress(const FewestProgress& p)
{
    prog_lbl->setText(FormatText(MainText("Best so far: %d media (at least %d needed)"),
                                 {QString::number(p.media), QString::number(p.lowerBound)}));
    // The fraction is scaled onto the bar's 0..1000 range, e.g. 0.4567 gives 456.
    pb->setValue(int(p.fraction * 1000));
}

void TFewestDlg::cancel_btnClick()
{
    // The worker sees the flag through options.cancel; the window stays open until the finished
    // handler accepts.
    m_cancel = true;
    cancel_btn->setEnabled(false);
    prog_lbl->setText(MainText("Stopping: the best plan so far is kept..."));
}

void TFewestDlg::reject()
{
    // Escape stops the search; the window closes when the search has ended.
    if (m_running)
        cancel_btnClick();
    else
        QDialog::reject();
}

void TFewestDlg::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the window open; reject then either stops the search or closes.
    event->ignore();
    reject();
}

} // namespace fardello
