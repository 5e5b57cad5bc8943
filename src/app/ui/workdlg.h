#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QTimer;

namespace fardello {

// A modal progress window for long work: a label, a bar, and a one-shot 100 ms timer
// that starts the work once the window shows. The work keeps the window painted by
// calling Step() between items; the user cannot close it meanwhile.
class TWorkDlg : public QDialog {
    Q_OBJECT
  public:
    // The work answers the dialog's result (true: OK).
    using Work = std::function<bool(TWorkDlg&)>;

    TWorkDlg(QWidget* owner, const QString& objectName, const QString& caption);

    // Runs the work inside the modal window; answers true when it ended with OK.
    bool Run(Work work);

    void SetText(const QString& text);
    void SetMaximum(int maximum);
    void SetPosition(int position);
    // Lets pending window events be processed.
    void Step();

    QLabel* prog_lbl = nullptr;
    QProgressBar* pb = nullptr;
    QTimer* tmr = nullptr;

  protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void tmrTimer();

    Work m_work;
    bool m_running = false;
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
