#pragma once

#include "archive/disccheck.h"

#include <QDialog>

#include <atomic>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;

namespace fardello {

class ToolProcess;

// The bytes read so far that a message of xorriso's check tells ("xorriso : UPDATE : 1629.6m
// content bytes read in 5 seconds , 246.8xD"), or none.
std::optional<qint64> CheckBytesRead(const QString& message);

// "Check a Disc": an image file (chosen with "Browse...") or a drive (the drives are listed as
// the burner finds them) is read back file by file against its checksums on a worker thread,
// with a progress bar and Cancel; the verdict names what is missing, different or unreadable.
// The check is recorded as the medium's last when the catalog knows the medium.
class TCheckDlg : public QDialog {
    Q_OBJECT
  public:
    TCheckDlg(QWidget* owner, const QString& catalogPath);
    ~TCheckDlg() override;

    QComboBox* source_cmb = nullptr; // the image or drive to read (editable)
    QPushButton* browse_btn = nullptr;
    QPushButton* start_btn = nullptr;
    QLabel* prog_lbl = nullptr;
    QProgressBar* pb = nullptr;
    QLabel* verdict_lbl = nullptr;
    QPlainTextEdit* details_txt = nullptr;
    QPushButton* cancel_btn = nullptr; // Cancel while checking, else Close

    // Starts checking the image or drive; nothing when a check is running.
    void Check(const QString& device);
    bool Running() const { return m_worker != nullptr; }
    // The last check's report.
    const archive::CheckReport& Report() const { return m_report; }
    bool Cancelled() const { return m_cancelled; }

    void browse_btnClick();
    void start_btnClick();
    void cancel_btnClick();

  signals:
    void CheckEnded();

  protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void ListDrives();
    void ShowMessage(const QString& message);
    void Ended();
    void ShowReport();

    QString m_catalogPath;
    QString m_device;
    qint64 m_imageSize = 0;
    std::unique_ptr<ToolProcess> m_scan;
    QThread* m_worker = nullptr;
    std::atomic<bool> m_cancel{false};
    bool m_cancelled = false;
    archive::CheckReport m_report;
    QString m_catalogError;
};

} // namespace fardello
