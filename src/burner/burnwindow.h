#pragma once

// The burner's window: the project, the drive, a progress bar fed by the tools' own progress
// lines, Cancel, and the outcome. It closes by itself when the job succeeds.

#include "burner/burnargs.h"
#include "burner/burnproject.h"

#include <QWidget>
#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace fardello {

class BurnJob;
class ToolProcess;

class BurnWindow : public QWidget {
    Q_OBJECT
  public:
    BurnWindow(BurnRequest request, BurnProject project, QWidget* parent = nullptr);
    ~BurnWindow() override;

    // Image jobs start at once; burns wait for the drive to be chosen and "Burn" pressed.
    void Begin();
    // Centres the window on the user's screen, inside its free area.
    void PlaceOnScreen();
    // Asks the running job to stop (as Cancel does).
    void CancelJob();
    bool Succeeded() const { return m_ok; }
    // The job's last sentence: what was written, or why not.
    const QString& Outcome() const { return m_outcome; }
    bool Running() const { return m_job != nullptr && !m_done; }

    QLabel* project_lbl = nullptr;
    QLabel* target_lbl = nullptr;
    QComboBox* drive_cmb = nullptr;
    QPushButton* start_btn = nullptr;
    QProgressBar* prog = nullptr;
    QLabel* status_lbl = nullptr;
    QLabel* warning_lbl = nullptr; // what the user should know, such as tracks too short
    QPlainTextEdit* log_txt = nullptr;
    QPushButton* cancel_btn = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void FillDrives();
    void DrivesListed(const QString& error);
    void StartJob();
    void OnFinished(bool ok, const QString& outcome);

    BurnRequest m_request;
    BurnProject m_project;
    std::unique_ptr<BurnJob> m_job;
    // The drive scan, which runs while the window stays live.
    std::unique_ptr<ToolProcess> m_scan;
    bool m_scanTooLong = false;
    bool m_done = false;
    bool m_ok = false;
    QString m_outcome;
    bool m_closeWhenDone = false;
    bool m_notRecorded = false; // the medium is written but not in the archive
};

} // namespace fardello
