#pragma once

#include "app/core/resultset.h"

#include <QDialog>

class QFileDialog;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeView;

namespace fardello {

class ItemTreeModel;
struct OptimizeRun;

// The outcome of one optimiser run: media and their items, statistics, waste per medium,
// and the exports.
class TResultDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TResultDlg(QWidget* owner);
    ~TResultDlg() override;

    ResultSet& Results() { return m_results; }

    // Empties the tree and the waste list before a run.
    void Clear();
    // Shows the run's statistics and waste lines (with a fill bar per medium).
    void ShowRun(const OptimizeRun& run);
    // What the "Fewest media" optimiser proves, under the statistics (hidden by ShowRun).
    void ShowVerdict(const QString& text);
    // Sets the icons and runs the dialog; true when it closed through "Burn" or "Create ISO".
    bool Execute();
    bool IsoOnly = false;

    QTreeView* tv = nullptr;
    QGroupBox* stats_grp = nullptr;
    QLabel* totsize_lbl = nullptr;
    QLabel* used_lbl = nullptr;
    QLabel* globwaste_lbl = nullptr;
    QLabel* minwaste_lbl = nullptr;
    QLabel* maxwaste_lbl = nullptr;
    QLabel* proof_lbl = nullptr;
    // Shown when the media were filled without room for the file system.
    QLabel* room_lbl = nullptr;
    QGroupBox* waste_grp = nullptr;
    QListWidget* waste_lst = nullptr;
    QPushButton* burn_btn = nullptr;
    QPushButton* createiso_btn = nullptr;
    QPushButton* text_btn = nullptr;
    QPushButton* save_btn = nullptr;
    QPushButton* cancel_btn = nullptr;

    void burn_btnClick();
    void createiso_btnClick();
    void text_btnClick();
    void save_btnClick();
    void cancel_btnClick();

    // The share of a medium in use, from its waste line ("CD #2 : 40.00 %" -> 0.6); -1 if none.
    static double FillFromWasteLine(const QString& line);

  private:
    // After an export of pattern into folder: files numbered from `from` on are asked about
    // (kept by default); answers the line the confirmation adds when they were kept.
    QString OfferToRemoveOlderFiles(const QString& folder, const QString& pattern, int from);
    bool AskFolder(QString& folder);
    bool WriteBurnerFilesAndClose();

    ResultSet m_results;
    ItemTreeModel* m_model = nullptr;
};

} // namespace fardello
