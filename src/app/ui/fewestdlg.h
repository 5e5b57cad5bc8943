#pragma once

#include "app/core/fewestmedia.h"

#include <QDialog>

#include <atomic>
#include <chrono>

class QLabel;
class QProgressBar;
class QPushButton;

namespace fardello {

// The stored choice of the optimiser ("FewestMedia" is "1") and its time limit in seconds
// ("FewestTimeLimit"; 10 when unset or not positive).
bool FewestMediaSetting();
int FewestTimeLimitSetting();

// The "Fewest media" search on a worker thread, with its progress and a Cancel button. Cancel
// (or closing the window) stops the search and keeps the best plan found so far, which is never
// worse than first fit. The window shows only when the search takes longer than ShowAfter.
class TFewestDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TFewestDlg(QWidget* owner);

    FewestPlan Run(const std::vector<qint64>& weightsHeaviestFirst, qint64 capacity,
                   std::chrono::milliseconds timeLimit);

    std::chrono::milliseconds ShowAfter{300};

    QLabel* prog_lbl = nullptr;
    QProgressBar* pb = nullptr;
    QPushButton* cancel_btn = nullptr;

    void cancel_btnClick();

  protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void ShowProgress(const FewestProgress& progress);

    std::atomic<bool> m_cancel{false};
    bool m_running = false;
};

} // namespace fardello
