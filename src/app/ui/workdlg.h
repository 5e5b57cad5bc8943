#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace fardello {

// A modal progress window for long work: what is being done, how many files and how much
// so far, a bar, a Cancel button, and a one-shot timer that starts the work as soon as the
// window shows (the work's first update paints it). The work asks Due() between items and,
// when it answers true, updates the window and calls Step(); it stops when Cancelled() says
// so, keeping what it has done. The window cannot be closed otherwise.
class TWorkDlg : public QDialog {
    Q_OBJECT
  public:
    // The work answers the dialog's result (true: OK).
    using Work = std::function<bool(TWorkDlg&)>;

    TWorkDlg(QWidget* owner, const QString& objectName, const QString& caption);

    // Runs the work inside the modal window; answers true when it ended with OK.
    bool Run(Work work);

    void SetText(const QString& text);
    // The files done and the running total, as the total label writes it.
    void SetCount(qint64 files, const QString& total);
    void SetMaximum(int maximum);
    void SetPosition(int position);
    // Whether the window is due for an update: about twenty times a second, so that texts
    // nobody could read are not made. The first call of a run answers true.
    bool Due();
    // Lets pending window events be processed (a click on Cancel among them).
    void Step();
    // Cancel was pressed (or Escape) during this run.
    bool Cancelled() const { return m_cancelled; }

    QLabel* prog_lbl = nullptr;
    QLabel* count_lbl = nullptr;
    QProgressBar* pb = nullptr;
    QPushButton* cancel_btn = nullptr;
    QTimer* tmr = nullptr;

  protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void tmrTimer();

    Work m_work;
    bool m_running = false;
    bool m_cancelled = false;
    QElapsedTimer m_shown;
};

class TAddFolderDlg : public TWorkDlg {
    Q_OBJECT
  public:
    explicit TAddFolderDlg(QWidget* owner);
    QString Folder;
};

class TLoadProjectDlg : public TWorkDlg {
    Q_OBJECT
  public:
    explicit TLoadProjectDlg(QWidget* owner);
    QString FileName;
};

} // namespace fardello
