#pragma once

#include "archive/catalog.h"

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace fardello {

// "Media Written": every medium the catalog holds, with its last check, and "Forget" for a
// medium lost or destroyed, whose files then count as not archived again. Forgotten media stay
// in the list, greyed and marked.
class TMediaDlg : public QDialog {
    Q_OBJECT
  public:
    TMediaDlg(QWidget* owner, const QString& catalogPath);
    ~TMediaDlg() override;

    enum Column { NameColumn, TypeColumn, DateColumn, FilesColumn, SizeColumn, DestinationColumn, CheckColumn };
    // The item data (column 0) holding a medium's id.
    static constexpr int IdRole = Qt::UserRole;
    static constexpr int ForgottenRole = Qt::UserRole + 1;

    QLabel* status_lbl = nullptr;
    QTreeWidget* media_lst = nullptr;
    QPushButton* forget_btn = nullptr;
    QPushButton* close_btn = nullptr;

    // Reads the list anew.
    void Refresh();
    // Asks, then forgets the selected medium.
    void forget_btnClick();

  private:
    void UpdateActions();

    QString m_catalogPath;
    std::unique_ptr<archive::Catalog> m_catalog;
};

} // namespace fardello
