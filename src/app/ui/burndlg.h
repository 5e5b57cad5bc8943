#pragma once

// The hand-over of a run's project files to the burner, one medium after the other: each job
// starts once the burner of the one before has ended, as its running marker tells.

#include <QDialog>
#include <QStringList>

class QProgressBar;
class QPushButton;
class QTimer;

namespace fardello {

// The posted event that starts one burner job; its number counts from 1.
inline constexpr int BurnJobMessage = 1024 + 24;

class TBurnDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TBurnDlg(QWidget* owner);

    // The burner's program: the values "Pyreburn" then "Pyrebase" of "Software\QOR" (a program
    // file, or the folder holding "pyreburn"), else the burner installed beside this program.
    // Empty when there is none.
    virtual QString LocateBurner() const;
    // Whether a burner holds the running marker.
    static bool BurnerRunning();

    // The last stage of "Optimize": starts the burner for every medium of the run and reports
    // how it went; without a burner, offers its download page. capacity is the medium's (bytes
    // or seconds), for the burner to check that each medium fits.
    void HandOver(int mediaCount, bool isoOnly, int mode, qint64 capacity);
    // Runs the jobs; true when every project file was handed over and the last job has ended.
    bool Execute();
    // The arguments of job k (counted from 1) for the burner at this path.
    QStringList JobArguments(const QString& burner, int k) const;

    int MediaCount = 0;
    QString ProjectPrefix;
    bool AudioMode = false;
    bool IsoOnly = false;
    qint64 Capacity = 0;
    int Current = 0;
    bool Busy = false;

    QProgressBar* prog = nullptr;
    QPushButton* cancel_btn = nullptr;
    QTimer* tmr = nullptr;

    void tmrTimer();

  protected:
    bool event(QEvent* e) override;
    // Starts the burner without a shell and waits, with the event loop running, until it holds
    // its running marker, has ended, or 10 seconds have passed.
    virtual void StartJob(const QString& program, const QStringList& arguments);

  private:
    QString m_burner;
};

} // namespace fardello
