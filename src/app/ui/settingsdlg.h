#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace fardello {

class TLanguageChoice;

// The values the Settings dialog shows and hands back; the caller reads and stores them.
struct SettingsValues {
    QString customSize;       // text of the size edit
    int customSizeFactor = 0; // index of the unit list (-1: none selected)
    QString customDuration;   // text of the seconds edit
    bool autoUpdate = true;
    bool fileSystemRoom = false; // "Leave room for the file system"
    bool fewestMedia = false; // the "Fewest media" optimiser instead of first fit
    QString fewestTimeLimit;  // text of its seconds edit
    int symbolicLinks = 0;    // 0 leave out, 1 keep as links, 2 follow
    QString imageFolder;      // where "Create ISO" puts its images
    bool skipArchived = false; // Data mode leaves out files already on a recorded medium
};

class TSettingsDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TSettingsDlg(QWidget* owner);

    // Shows the values and runs the dialog; answers the edited values when closed with "Ok".
    bool Execute(SettingsValues& values);
    // The unit words in the language of the moment, with the unit at index selected (none
    // when the index is outside the list).
    void FillUnits(int index);
    // The choices for symbolic links in the language of the moment, index selected.
    void FillLinks(int index);

    // Where the language chooser goes.
    QGroupBox* lng_frm = nullptr;
    TLanguageChoice* LanguageChoice1 = nullptr;
    QGroupBox* size_grp = nullptr;
    QLineEdit* size_txt = nullptr;
    QComboBox* unit_cmb = nullptr;
    QLineEdit* seconds_txt = nullptr;
    QCheckBox* autoupdate_chk = nullptr;
    QCheckBox* fsroom_chk = nullptr;
    QGroupBox* optimize_grp = nullptr;
    QCheckBox* fewest_chk = nullptr;
    QLineEdit* timelimit_txt = nullptr;
    QComboBox* links_cmb = nullptr;
    QLabel* imagefolder_lbl = nullptr;
    QLineEdit* imagefolder_txt = nullptr;
    QPushButton* imagefolder_btn = nullptr;
    QCheckBox* archived_chk = nullptr;
    QPushButton* ok_btn = nullptr;
};

} // namespace fardello
