#pragma once

#include "app/core/dispatchlist.h"
#include "app/ui/dispatchview.h"

#include <QMainWindow>
#include <QSet>
#include <QStringList>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QFileDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeView;

namespace fardello {

class ItemTreeModel;
struct LeftOutReport;
class SiblingSelectionModel;
class TAboutDlg;
class TAddFolderDlg;
class TBurnDlg;
class TFileGrabber;
class TGroupNameDlg;
class TKLog;
class TLangList;
class TLoadProjectDlg;
class TResultDlg;
class TSettingsDlg;
class TTextStorage;
class TZunoLite;

// The dialogs the main window works with; created once, after the main window, and reused.
struct TDialogs {
    TResultDlg* ResultDlg = nullptr;
    TGroupNameDlg* GroupNameDlg = nullptr;
    TSettingsDlg* SettingsDlg = nullptr;
    TAboutDlg* AboutDlg = nullptr;
    TBurnDlg* BurnDlg = nullptr;
    TAddFolderDlg* AddFolderDlg = nullptr;
    TLoadProjectDlg* LoadProjectDlg = nullptr;
};

// The posted event that tells the window files were dropped on the tree.
inline constexpr int DropMessage = 1024 + 51;

class Tmain : public QMainWindow {
    Q_OBJECT
  public:
    // arguments: the program's command-line arguments (the program itself first).
    explicit Tmain(const QStringList& arguments, QWidget* parent = nullptr);
    ~Tmain() override;

    void SetDialogs(const TDialogs& dialogs) { m_dlg = dialogs; }
    const TDialogs& Dialogs() const { return m_dlg; }

    DispatchList& List() { return m_list; }
    TKLog* Log() const { return m_log.get(); }
    ItemTreeModel* Model() const { return m_model; }
    SiblingSelectionModel* Selection() const { return m_sel; }
    QStringList DropList;

    // Runs the first activation once (log header, drop target, media, Data mode, command-line
    // project); the window calls it itself after it first shows.
    void AppEvtActivate();
    bool Started() const { return m_started; }
    // A signal or the end of the session: the same close as "&Quit", then the application
    // ends, open dialogs included. The close sequence runs once however often this comes.
    void CloseForShutdown();

    // Commands, as the buttons and menus run them.
    void addfiles_btnClick();
    void addfolders_btnClick();
    void remove_btnClick();
    void reset_btnClick();
    void group_btnClick();
    void UnGroup_btnClick();
    void optimize_btnClick();
    void new_mnuClick();
    void load_mnuClick();
    void savelist_mnuClick();
    void quit_mnuClick();
    void Settings_mnuClick();
    void LogFile1Click();
    void about_btnClick();
    void datacd_btnClick();
    void audiocd_btnClick();
    void drivers_btnClick();
    void media_cmbChange(int index);
    void Help1Click();
    void Checkforupdate1Click();
    void ChangeLog1Click();
    void BugreportFeaturerequestKnownissues1Click();
    // The Archive menu.
    void findarchive_mnuClick();
    void mediawritten_mnuClick();
    void checkdisc_mnuClick();

    // Around every change of the interface language, whoever starts it.
    void LangueBeforeLanguageSwitch();
    void LangueAfterLanguageSwitch(const QString& languageName);

    // The texts the window builds at run time (MainText looks them up here), and the language
    // list that translates every form.
    TTextStorage* Ts_Main = nullptr;
    TLangList* Langue = nullptr;

    // The links-file download and the update check, from the first activation on.
    std::unique_ptr<TFileGrabber> Grabber;
    std::unique_ptr<TZunoLite> Updater;
    // The running check is the automatic one at start: "up to date" is not shown.
    bool SilentCheck = false;

    void AddFolder(const QString& path);
    void LoadProject(const QString& path);
    // Writes the whole list, groups included, as one project file; the title then names it.
    bool SaveList(const QString& path);
    // The project file the list was last saved to or loaded from; empty for none.
    QString ListFile() const { return m_listFile; }
    // The list was changed since it was last saved or loaded, and holds something to lose.
    bool NeedsSaving() const;
    void RefreshTotal();
    // The archive catalog the window reads and hands on: where the program keeps it, or the
    // file given with --catalog.
    QString CatalogPath() const { return m_catalogPath; }
    void SetCatalogPath(const QString& path) { m_catalogPath = path; }
    qint64 Capacity() const { return m_list.Capacity(); }
    // The selected nodes of the tree, in the order they were selected.
    std::vector<TreeNode*> SelectedNodes() const;
    // Translations of the main window's texts, for the core.
    static Translator MainTranslator();

    // Controls, by their names.
    QFrame* top_pnl = nullptr;
    QLabel* top_lbl = nullptr;
    QLabel* subtop_lbl = nullptr;
    QToolButton* drivers_btn = nullptr;
    QFrame* modes_pnl = nullptr;
    QToolButton* datacd_btn = nullptr;
    QToolButton* audiocd_btn = nullptr;
    QToolButton* settings_btn = nullptr;
    QToolButton* about_btn = nullptr;
    QGroupBox* dispatchitems_grp = nullptr;
    DispatchTreeView* tv = nullptr;
    QGroupBox* settings_grp = nullptr;
    QComboBox* media_cmb = nullptr;
    QLabel* size_lbl = nullptr;
    QGroupBox* commands_grp = nullptr;
    QPushButton* addfiles_btn = nullptr;
    QPushButton* addfolders_btn = nullptr;
    QPushButton* remove_btn = nullptr;
    QPushButton* reset_btn = nullptr;
    QPushButton* group_btn = nullptr;
    QPushButton* ungroup_btn = nullptr;
    QPushButton* optimize_btn = nullptr;
    QMenu* popup_mnu = nullptr;
    QFileDialog* OD = nullptr;
    // The file dialog of "Save List...".
    QFileDialog* SD = nullptr;

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildLayout();
    void BuildMenus();
    QAction* MakeAction(QMenu* menu, const QString& objectName, const QString& text,
                        const QKeySequence& shortcut, void (Tmain::*handler)());
    void SwitchMode(int mode);
    void SwitchModeTexts(int mode);
    void FillMediaList();
    void DropHandler();
    void LoadCommandLineProject();
    void tvKeyDown(QKeyEvent* event, bool& handled);
    void tvMouseUp(QMouseEvent* event);
    void SaveExpansion();
    void RestoreExpansion();
    bool RunOpenDialog(const QString& vclFilter, QStringList& chosen);
    void FormClose();
    void StartLinksDownload();
    void StartUpdateCheck();
    void CreateLanguageComponents();
    // The view's texts that belong to no component (the empty-list hint, the column headings).
    void RetranslateView();
    void StartLanguages();
    void UpdateDone(TZunoLite& updater);
    void SetListFile(const QString& path);
    void UpdateTitle();
    // Tells in one box what an operation left out, with a way to the log.
    void ShowLeftOut(const LeftOutReport& report);
    void ListChanged();
    // Around the adding commands: with "Skip files already archived" on (Data mode), files
    // the catalog holds are left out, and the outermost end tells how many (as information,
    // with what else was left out). BeginSkipping before BeginBulk, EndSkipping before EndBulk.
    void BeginSkipping(const QStringList& roots);
    void EndSkipping();
    // After the outermost EndBulk: what EndSkipping had to tell, when the left-out report has
    // not taken it along.
    void TellSkipNote();
    // Before the list is emptied or replaced: when it holds unsaved changes, asks the question
    // with Save / Discard / Cancel. True when the caller may go on (saved or discarded).
    bool MaySetListAside(const char* question);
    // Saves to the list's own file, or asks where; false when not saved.
    bool SaveListAsked();
    bool SaveListDialog();
    // The session is ending: an unsaved list goes to the recovery file instead of a question.
    void KeepForRecovery();
    // At start: offers the list kept when the last session ended.
    void OfferRecovery();
    void ForgetRecovery();

    QStringList m_arguments;
    DispatchList m_list;
    std::unique_ptr<TKLog> m_log;
    ItemTreeModel* m_model = nullptr;
    SiblingSelectionModel* m_sel = nullptr;
    TDialogs m_dlg;
    bool m_started = false;
    bool m_closed = false;
    bool m_modified = false;
    bool m_endingSession = false;
    bool m_fillingMedia = false;
    QSet<const TreeNode*> m_expanded;
    QAction* m_checkForUpdate = nullptr;
    QString m_caption;
    QString m_listFile;
    QString m_catalogPath;
    struct ArchiveSkipping;
    std::unique_ptr<ArchiveSkipping> m_skipping;
    int m_skippingDepth = 0;
    // What the skipping of the operation ending has to tell; ShowLeftOut takes it along.
    QString m_skipNote;
    int m_skipNoteKind = 4; // the message box kind: information, or a warning
};

// The file an unsaved list is kept in when the session ends, in the state folder beside the
// data folder ($XDG_STATE_HOME/Tarnwell/Fardello/recovery.pwp).
QString RecoveryFilePath();

// Converts a filter of the form "Name|*.a;*.b|Other|*.c" into Qt's "Name (*.a *.b);;Other (*.c)".
QString QtFilterFromVcl(const QString& vclFilter);

} // namespace fardello
