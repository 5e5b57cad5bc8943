#pragma once

// The hand-over of a run's project files to the burner, one medium after the other: each job
// starts once the burner of the one before has ended (as its own exit and the running marker
// tell), and each job's outcome is learnt, so that the end message says which media were
// written and which were not. "Create ISO" writes the images into the image folder the user
// chose, under names of their own that never replace a file.

#include <QDialog>
#include <QStringList>
#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace fardello {

class TTextStorage;

// The posted event that starts one burner job; its number counts from 1.
inline constexpr int BurnJobMessage = 1024 + 24;

// The setting "Image folder": where "Create ISO" puts its images. By default the user's
// documents folder, else the home folder.
QString DefaultImageFolder();
QString ImageFolderSetting();

// The file names of the images of a run in folder: "CD 1.iso", or "<list> - CD 1.iso" when the
// list came from a project file; a name that is taken (taken answers, for a name without its
// extension, whether a file of it is there) gets " (2)", " (3)" and so on. For audio CDs the
// names stand for BIN/CUE pairs (the burner writes "CD 1.bin" and "CD 1.cue" for "CD 1.iso").
QStringList ChooseImageNames(const QStringList& mediumNames, const QString& listName,
                             const std::function<bool(const QString& stem)>& taken);

// What the results dialog hands over.
struct BurnRun {
    int mediaCount = 0;
    bool isoOnly = false;
    int mode = 0;
    qint64 capacity = 0; // of one medium: bytes, or CD frames in Audio mode
    QStringList mediumNames; // as the results show them, "CD 1", "CD 2", ...
    QString listName; // the project file the list belongs to, without its extension; or empty
    QString catalog; // the window's archive catalog, where the burner records the media
};

class TBurnDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TBurnDlg(QWidget* owner);
    ~TBurnDlg() override;

    // The burner's program: the values "Pyreburn" then "Pyrebase" of "Software\QOR" (a program
    // file, or the folder holding "pyreburn"), else the burner installed beside this program.
    // Empty when there is none.
    virtual QString LocateBurner() const;
    // Whether a burner holds the running marker.
    static bool BurnerRunning();

    // The last stage of "Optimize": starts the burner for every medium of the run and tells
    // how it went, medium by medium; without a burner, offers its download page.
    void HandOver(const BurnRun& run);
    // Runs the jobs; true when every project file was handed over and the last job has ended
    // (whether each succeeded is in Outcomes), false when cancelled or nothing could start.
    bool Execute();
    // The arguments of job k (counted from 1) for the burner at this path.
    QStringList JobArguments(const QString& burner, int k) const;
    // The message that ends a hand-over: done, cancelled, and which media failed and why.
    QString EndMessage(bool completed) const;

    // How one medium went.
    struct JobOutcome {
        bool ok = false;
        bool running = false; // still at work when the hand-over was cancelled
        QString reason; // why it failed, or the burner's own sentence
    };

    int MediaCount = 0;
    QString ProjectPrefix;
    bool AudioMode = false;
    bool IsoOnly = false;
    qint64 Capacity = 0;
    QStringList MediumNames;
    QString ListName;
    QString Catalog;
    // Where the images go, and their names (one per medium) once they are chosen.
    QString ImageFolder;
    QStringList ImageNames;
    std::vector<JobOutcome> Outcomes;
    int Current = 0;
    bool Busy = false;

    QProgressBar* prog = nullptr;
    QLabel* folder_lbl = nullptr;
    QLineEdit* folder_txt = nullptr;
    QPushButton* folder_btn = nullptr;
    QPushButton* start_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QTimer* tmr = nullptr;
    // The burner's texts, carried here so that the language packs hold them; the burner gets
    // the pack of the language in use.
    TTextStorage* Ts_Burner = nullptr;
    // The language pack in use, for the burner; empty for English.
    std::function<QString()> LanguagePack;

    void tmrTimer();
    void start_btnClick();
    void folder_btnClick();

  protected:
    bool event(QEvent* e) override;
    // Starts the burner without a shell, in a working folder of its own, and waits (with the
    // event loop running) until it holds its running marker, has ended, or 10 seconds have
    // passed. Answers the process id, or 0 and the reason in error.
    virtual qint64 StartJob(const QString& program, const QStringList& arguments, QString& error);

  private:
    // Whether the job of the medium before has ended; records its outcome when it has.
    bool JobEnded();
    void RecordOutcome(int status);
    QString OutcomeFile(int k) const;
    // Reaps burners left running by a cancelled hand-over once they end.
    void ReapLeftOvers();

    QString m_burner;
    qint64 m_child = 0; // the burner of the current job, until it has ended
    int m_childJob = 0;
    std::vector<qint64> m_leftOver;
    QTimer* m_reaper = nullptr;
};

} // namespace fardello
