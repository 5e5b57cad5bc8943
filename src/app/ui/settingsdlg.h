#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

namespace fardello {

// The values the Settings dialog shows and hands back; the caller reads and stores them.
struct SettingsValues {
    QString customSize;       // text of the size edit
    int customSizeFactor = 0; // index of the unit list (-1: none selected)
    QString customDuration;   // text of the seconds edit
    bool autoUpdate = true;
    bool fewestMedia = false; // the "Fewest media" optimiser instead of first fit
    QString fewestTimeLimit;  // text of its seconds edit
};

class TSettingsDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TSettingsDlg(QWidget* owner);

    // Shows the values and runs the dialog; answers the edited values when closed with "Ok".
    bool Execute(SettingsValues& values);

    // Where the language chooser goes.
    QGroupBox* lng_frm = nullptr;
    QGroupBox* size_grp = nullptr;
    QLineEdit* size_txt = nullptr;
    QComboBox* unit_cmb = nullptr;
    QLineEdit* seconds_txt = nullptr;
    QCheckBox* autoupdate_chk = nullptr;
    QGroupBox* optimize_grp = nullptr;
    QCheckBox* fewest_chk = nullptr;
    QLineEdit* timelimit_txt = nullptr;
    QPushButton* ok_btn = nullptr;
};

} // namespace fardello
