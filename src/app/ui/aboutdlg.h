#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace fardello {

class TTextStorage;

// Name, version and the maker's contact buttons.
class TAboutDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TAboutDlg(QWidget* owner);

    // Fills the caption and labels (in the current language) and runs the dialog.
    bool Execute(const QString& versionText);

    QLabel* appname_lbl = nullptr;
    QLabel* version_lbl = nullptr;
    QPushButton* email_btn = nullptr;
    QPushButton* web_btn = nullptr;
    QPushButton* forums_btn = nullptr;
    QPushButton* ok_btn = nullptr;
    // The dialog's own texts: "About", "Application Name :", "Version :".
    TTextStorage* Ts_About = nullptr;
};

} // namespace fardello
