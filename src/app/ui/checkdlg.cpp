/*
 * Checks a disc image or drive against its own checksums and the window's archive catalog. The
 * constructor builds the window and starts a background xorriso scan that adds drives to the
 * source list as they are found. Browse or Start leads to Check, which locks the inputs and runs
 * archive::CheckMedium on a worker thread. The worker's progress lines reach ShowMessage through
 * queued calls, and its report is queued back before the thread finishes. QThread::finished then
 * calls Ended, which unlocks the window and has ShowReport fill in the verdict and details.
 * Cancel, Escape and closing only set the atomic m_cancel flag, which the worker's callbacks poll.
 */
#include "app/ui/checkdlg.h"

#include "app/core/formatting.h"
#include "app/ui/archiveview.h"
#include "app/ui/uitexts.h"
#include "burner/drives.h"
#include "burner/toolprocess.h"
#include "util/fileops.h"
#include "util/namecodec.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace fardello {

// Reads how far xorriso has got from a progress line and turns the unit into bytes. For example,
// "1.5m content bytes read" gives 1.5 × 2^20 = 1572864. A line without that phrase answers
// nullopt.
std::optional<qint64> CheckBytesRead(const QString& message)
{
    static const QRegularExpression read(QStringLiteral("\\b(\\d+(?:\\.\\d+)?)([kmgt]?)\\s+content bytes read"));
    const QRegularExpressionMatch m = read.match(message);
    if (!m.hasMatch())
        return std::nullopt;
    const QString unit = m.captured(2);
    // Only lowercase k, m, g and t are recognised, as powers of 1024; no unit means plain bytes.
    const int shift = unit == QLatin1String("k") ? 10 : unit == QLatin1String("m") ? 20 : unit == QLatin1String("g") ? 30
                    : unit == QLatin1String("t") ? 40 : 0;
    const double bytes = m.captured(1).toDouble() * double(qint64(1) << shift);
    // The negated test also catches NaN, and the upper bound stays under the qint64 maximum (about
    // 9.22e18) so the conversion cannot overflow.
    if (!(bytes >= 0) || bytes > 9.0e18)
        return std::nullopt;
    return qint64(bytes);
}

TCheckDlg::TCheckDlg(QWidget* owner, const QString& catalogPath) : QDialog(owner), m_catalogPath(catalogPath)
{
    setObjectName(QStringLiteral("CheckDlg"));
    setWindowTitle(MainText("Check a Disc"));
    auto* sourceLbl = new QLabel(MainText("Image file or drive:"), this);
    sourceLbl->setObjectName(QStringLiteral("source_lbl"));
    source_cmb = new QComboBox(this);
    source_cmb->setObjectName(QStringLiteral("source_cmb"));
    source_cmb->setEditable(true);
    source_cmb->setInsertPolicy(QComboBox::NoInsert);
    source_cmb->setMinimumContentsLength(40);
    source_cmb->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    sourceLbl->setBuddy(source_cmb);
    browse_btn = new QPushButton(MainText("Browse..."), this);
    browse_btn->setObjectName(QStringLiteral("browse_btn"));
    browse_btn->setAutoDefault(false);
    start_btn = new QPushButton(MainText("Start"), this);
    start_btn->setObjectName(QStringLiteral("start_btn"));
    start_btn->setDefault(true);
    prog_lbl = new QLabel(this);
    prog_lbl->setObjectName(QStringLiteral("prog_lbl"));
    prog_lbl->setTextFormat(Qt::PlainText);
    pb = new QProgressBar(this);
    pb->setObjectName(QStringLiteral("pb"));
    // The bar counts in thousandths of the image size, as ShowMessage computes it.
    pb->setRange(0, 1000);
    pb->setValue(0);
    pb->setTextVisible(false);
    verdict_lbl = new QLabel(this);
    verdict_lbl->setObjectName(QStringLiteral("verdict_lbl"));
    verdict_lbl->setTextFormat(Qt::PlainText);
    verdict_lbl->setWordWrap(true);
    QFont bold = verdict_lbl->font();
    bold.setBold(true);
    verdict_lbl->setFont(bold);
    details_txt = new QPlainTextEdit(this);
    details_txt->setObjectName(QStringLiteral("details_txt"));
    details_txt->setReadOnly(true);
    details_txt->setLineWrapMode(QPlainTextEdit::NoWrap);
    cancel_btn = new QPushButton(MainText("Close"), this);
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    cancel_btn->setAutoDefault(false);
    connect(browse_btn, &QPushButton::clicked, this, &TCheckDlg::browse_btnClick);
    connect(start_btn, &QPushButton::clicked, this, &TCheckDlg::start_btnClick);
    connect(cancel_btn, &QPushButton::clicked, this, &TCheckDlg::cancel_btnClick);

    auto* source = new QHBoxLayout;
    source->addWidget(sourceLbl);
    source->addWidget(source_cmb, 1);
    source->addWidget(browse_btn);
    source->addWidget(start_btn);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(cancel_btn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(source);
    layout->addWidget(prog_lbl);
    layout->addWidget(pb);
    layout->addWidget(verdict_lbl);
    layout->addWidget(details_txt, 1);
    layout->addLayout(bottom);
    resize(640, 420);
    // The scan starts last, once source_cmb exists for its lines to land in.
    ListDrives();
}

TCheckDlg::~TCheckDlg()
{
    // The worker's callbacks see this flag and stop CheckMedium. The wait is needed because the
    // worker holds this pointer and must end before the members go.
    m_cancel = true;
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
    }
}

void TCheckDlg::ListDrives()
{
    // Scanning the buses can take seconds: the drives join the list as they are found, and an
    // image can be chosen meanwhile.
    m_scan = std::make_unique<ToolProcess>();
    connect(m_scan.get(), &ToolProcess::Line, this, [this](const QByteArray& line) {
        if (const std::optional<XorrisoDrive> d = DriveFromOutputLine(line)) {
            // In an editable combo, the first item added replaces the edit text. What the user
            // already typed is put back, while an empty field shows the first drive.
            const bool typed = !source_cmb->currentText().isEmpty();
            const QString text = source_cmb->currentText();
            // The item's data holds the bare address, which start_btnClick uses in place of the
            // shown "address (description)" text.
            source_cmb->addItem(QStringLiteral("%1 (%2)").arg(d->address, d->description), d->address);
            if (typed)
                source_cmb->setEditText(text);
        }
    });
    connect(m_scan.get(), &ToolProcess::Ended, this, [this](bool, int, bool) {
        // The reset is queued so the ToolProcess is not deleted while it is still emitting Ended.
        QMetaObject::invokeMethod(this, [this] { m_scan.reset(); }, Qt::QueuedConnection);
    });
    // The scan is stopped after 60 seconds. With the scan as the timer's context, the timer goes
    // away with it if the scan ends sooner.
    QTimer::singleShot(60000, m_scan.get(), [scan = m_scan.get()] { scan->Stop(); });
    m_scan->Start(QStringLiteral("xorriso"), DriveListArguments());
    m_scan->CloseInput();
}

void TCheckDlg::browse_btnClick()
{
    const QString chosen = QFileDialog::getOpenFileName(
        this, MainText("Check a Disc"), QString(),
        MainText("Disc images") + QStringLiteral(" (*.iso *.img);;") + MainText("All Files") + QStringLiteral(" (*)"));
    if (chosen.isEmpty())
        return;
    source_cmb->setEditText(RecoverLossyPath(chosen));
    // A chosen file is checked at once, with no need to press Start.
    Check(source_cmb->currentText());
}

void TCheckDlg::start_btnClick()
{
    // A drive chosen from the list is its address; anything typed is taken as it stands.
    const int index = source_cmb->findText(source_cmb->currentText());
    // Only items added by the scan carry data, so typed text that matches a listed drive still
    // maps to that drive's address.
    const QString device = index >= 0 && source_cmb->itemData(index).isValid() ? source_cmb->itemData(index).toString()
                                                                              : source_cmb->currentText().trimmed();
    if (!device.isEmpty())
        Check(device);
}

void TCheckDlg::Check(const QString& device)
{
    // Only one check runs at a time; a second request while the worker lives is ignored.
    if (m_worker)
        return;
    m_device = device;
    m_cancel = false;
    m_cancelled = false;
    m_report = {};
    m_catalogError.clear();
    const QFileInfo info(device);
    // A drive is not a file, so its size stays 0 and the bar shows activity only.
    m_imageSize = info.isFile() ? info.size() : 0;
    verdict_lbl->clear();
    details_txt->clear();
    prog_lbl->setText(FormatText(MainText("Checking %s..."), {device}));
    // Without a size to measure against, the bar only shows that work goes on.
    pb->setRange(0, m_imageSize > 0 ? 1000 : 0);
    pb->setValue(0);
    source_cmb->setEnabled(false);
    browse_btn->setEnabled(false);
    start_btn->setEnabled(false);
    cancel_btn->setText(MainText("Cancel"));

    // The worker's messages reach this thread through queued calls; the window waits for the
    // worker before it goes, so they always find it.
    m_worker = QThread::create([this, device, path = m_catalogPath] {
        bool missing = false;
        QString error;
        // Opening the catalog may fail. The error is kept and shown in the details, and the check
        // goes on with whatever pointer came back.
        std::unique_ptr<archive::Catalog> catalog = OpenCatalogToRead(path, missing, error);
        archive::CheckOptions options;
        options.progress = [this](const std::string& message) {
            const QString text = QString::fromStdString(message);
            QMetaObject::invokeMethod(this, [this, text] { ShowMessage(text); }, Qt::QueuedConnection);
            // Returning false asks CheckMedium to stop, just as the cancelled callback does.
            return !m_cancel.load();
        };
        options.cancelled = [this] { return m_cancel.load(); };
        archive::CheckReport report;
        // An exception becomes a Failed verdict with its text, so the thread still finishes
        // normally and Ended still runs.
        try {
            report = archive::CheckMedium(EncodeFileName(device).toStdString(), catalog.get(), options);
        } catch (const std::exception& e) {
            report.verdict = archive::CheckVerdict::Failed;
            report.failure = e.what();
        }
        // The report is copied into the queued call and assigned on the window's thread, never
        // from the worker.
        QMetaObject::invokeMethod(this, [this, report, error] {
            m_report = report;
            m_catalogError = error;
        }, Qt::QueuedConnection);
    });
    connect(m_worker, &QThread::finished, this, &TCheckDlg::Ended);
    m_worker->start();
}

void TCheckDlg::ShowMessage(const QString& message)
{
    // Messages that arrive when no check runs are dropped.
    if (!m_worker)
        return;
    // xorriso tells every few seconds how far it has read; the bar follows when the size of
    // the image is known. The message shows in any case, so that a drive's slow read is seen.
    prog_lbl->setText(message.trimmed());
    const std::optional<qint64> bytes = CheckBytesRead(message);
    if (bytes && m_imageSize > 0)
        pb->setValue(int(std::clamp<qint64>(*bytes / std::max<qint64>(1, m_imageSize / 1000), 0, 1000)));
}

void TCheckDlg::Ended()
{
    // The report's queued call was posted before the thread finished, so it has been taken.
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    source_cmb->setEnabled(true);
    browse_btn->setEnabled(true);
    start_btn->setEnabled(true);
    cancel_btn->setText(MainText("Close"));
    cancel_btn->setEnabled(true);
    pb->setRange(0, 1000);
    // The bar fills only for a check that ran to its end; a cancelled one resets it.
    pb->setValue(m_cancelled ? 0 : 1000);
    ShowReport();
    // Listeners are told only after the report is on screen.
    emit CheckEnded();
}

void TCheckDlg::ShowReport()
{
    using archive::CheckVerdict;
    const CheckVerdict verdict = m_report.verdict;
    QStringList details;
    QPalette pal = verdict_lbl->palette();
    // Green marks Intact and red marks Damaged. A failure keeps the window's usual text colour.
    pal.setColor(QPalette::WindowText, verdict == CheckVerdict::Intact    ? QColor(0, 120, 0)
                                       : verdict == CheckVerdict::Damaged ? QColor(170, 0, 0)
                                                                          : palette().color(QPalette::WindowText));
    verdict_lbl->setPalette(pal);
    prog_lbl->setText(m_device);
    // A check stopped before its end: a finished one keeps its verdict even so.
    if (m_cancelled && verdict == CheckVerdict::Failed) {
        verdict_lbl->setText(MainText("The check was cancelled: nothing was recorded."));
        return;
    }
    if (verdict == CheckVerdict::Failed) {
        verdict_lbl->setText(FormatText(MainText("Could not check the medium: %s"),
                                        {QString::fromStdString(m_report.failure)}));
    } else if (verdict == CheckVerdict::Intact) {
        // Files without a checksum were not read, so they are left out of the count. For example,
        // 120 files with 5 lacking checksums shows 115.
        verdict_lbl->setText(FormatText(MainText("Intact: the %s files read back match their checksums."),
                                        {FormatCount(m_report.files - m_report.withoutMd5)}));
    } else {
        verdict_lbl->setText(FormatText(MainText("Damage found: %s missing, %s different, %s unreadable."),
                                        {FormatCount(qint64(m_report.missing.size())),
                                         FormatCount(qint64(m_report.different.size())),
                                         FormatCount(qint64(m_report.unreadable.size()))}));
    }
    // A medium found in the catalog is named with its write date. A volume with no catalog record
    // was checked only against its own checksums.
    if (m_report.medium) {
        details << FormatText(MainText("Medium: %s, written %s"), {ArchiveText(m_report.medium->record.name),
                                                                   ArchiveDate(m_report.medium->record.writtenAt)});
        if (m_report.recorded)
            details << MainText("The check was recorded as the medium's last.");
    } else if (m_report.volume) {
        details << MainText("Unknown medium: the archive has no record of it, so it was checked against its own "
                            "checksums only.");
    }
    if (!m_catalogError.isEmpty())
        details << FormatText(MainText("The archive catalog cannot be used: %s"), {m_catalogError});
    if (m_report.treeDamaged)
        details << MainText("The medium's file tree is damaged.");
    if (m_report.readErrors)
        details << MainText("There were read errors outside the files.");
    if (m_report.withoutMd5 > 0)
        details << FormatText(MainText("%s files have no checksum and were not read."), {FormatCount(m_report.withoutMd5)});
    // Each non-empty list gets a blank line, a translated heading, and its paths indented by two
    // spaces.
    const auto list = [&details](const char* heading, const std::vector<std::string>& paths) {
        if (paths.empty())
            return;
        details << QString() << MainText(heading);
        for (const std::string& path : paths)
            details << QStringLiteral("  ") + ArchiveText(path);
    };
    list("Missing:", m_report.missing);
    list("Different:", m_report.different);
    list("Unreadable:", m_report.unreadable);
    if (!m_report.messages.empty()) {
        details << QString();
        for (const std::string& message : m_report.messages)
            details << QString::fromStdString(message);
    }
    details_txt->setPlainText(details.join(QLatin1Char('\n')));
}

void TCheckDlg::cancel_btnClick()
{
    // With nothing running, the button reads "Close" and closes the dialog.
    if (!m_worker) {
        accept();
        return;
    }
    m_cancel = true;
    // m_cancelled marks a stop asked for by the user. ShowReport and Ended use it, while m_cancel
    // is the flag the worker reads.
    m_cancelled = true;
    // The button stays disabled until Ended re-enables it, so cancel cannot be asked twice.
    cancel_btn->setEnabled(false);
    prog_lbl->setText(MainText("Stopping..."));
}

void TCheckDlg::reject()
{
    // Escape stops a check; the window closes once nothing runs.
    if (m_worker)
        cancel_btnClick();
    else
        QDialog::reject();
}

void TCheckDlg::closeEvent(QCloseEvent* event)
{
    // The close is refused and routed through reject. A running check is cancelled rather than
    // having its window vanish under it.
    event->ignore();
    reject();
}

} // namespace fardello
