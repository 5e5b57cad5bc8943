#pragma once

#include <QDialog>

#include <atomic>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QThread;
class QTimer;
class QTreeWidget;

namespace fardello {

struct FindResults;

// "Find in Archive": the files on the recorded media whose path holds the text typed (case
// ignored; a shell pattern also works), searched as the user types. Each search runs on a
// thread of its own with its own connection to the catalog, so that typing never waits for
// one; a later search stops the earlier one, and only the latest is shown. A catalog that does
// not exist is not made by looking for it.
class TFindDlg : public QDialog {
    Q_OBJECT
  public:
    TFindDlg(QWidget* owner, const QString& catalogPath);
    ~TFindDlg() override;

    // Rows beyond this are counted, not shown.
    static constexpr int ShownAtMost = 1000;
    enum Column { NameColumn, FolderColumn, SizeColumn, DateColumn, MediumColumn };

    QLineEdit* find_txt = nullptr;
    QLabel* status_lbl = nullptr;
    QTreeWidget* result_lst = nullptr;
    QPushButton* close_btn = nullptr;
    // Waits after each key before searching.
    QTimer* typing_tmr = nullptr;

    // Starts a search for the text in the box now.
    void Search();
    // Searches finished and shown since the dialog was made.
    int SearchesShown() const { return m_shown; }

  signals:
    void ResultsShown();

  private:
    void Show(quint64 generation, const FindResults& results);
    void WorkerEnded(QThread* worker);

    QString m_catalogPath;
    // The latest search's number: a search that is not the latest stops.
    std::shared_ptr<std::atomic<quint64>> m_latest;
    quint64 m_started = 0;
    int m_shown = 0;
    std::vector<QThread*> m_workers;
};

} // namespace fardello
