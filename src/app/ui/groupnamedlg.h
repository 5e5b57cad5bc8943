#pragma once

#include <QDialog>
#include <optional>

class QLineEdit;

namespace fardello {

// Whether a disc can hold a group of this name: a slash or a NUL cannot stand in a file name,
// and a tab or a line break would split the project line that carries it.
bool GroupNameFits(const QString& name);

// Asks for the name of a new group: "Group Name", an edit, "Ok" and "Cancel".
class TGroupNameDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TGroupNameDlg(QWidget* owner);

    // Empties the edit and shows the dialog until a non-empty name that fits is confirmed (a
    // name that does not fit is refused with a message, and can be mended); nothing when the
    // dialog is cancelled.
    std::optional<QString> AskName();

    QLineEdit* group_txt = nullptr;
};

} // namespace fardello
