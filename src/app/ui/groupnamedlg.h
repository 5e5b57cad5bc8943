#pragma once

#include <QDialog>
#include <optional>

class QLineEdit;

namespace fardello {

// Asks for the name of a new group: "Group Name", an edit, "Ok" and "Cancel".
class TGroupNameDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TGroupNameDlg(QWidget* owner);

    // Empties the edit and shows the dialog until a non-empty name is confirmed;
    // nothing when the dialog is cancelled.
    std::optional<QString> AskName();

    QLineEdit* group_txt = nullptr;
};

} // namespace fardello
