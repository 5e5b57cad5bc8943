// The dialogs on their own: message boxes, Settings, About, the group name and the work window.

#include "app/ui/aboutdlg.h"
#include "app/ui/groupnamedlg.h"
#include "app/ui/msgdlg.h"
#include "app/ui/resultdlg.h"
#include "app/ui/settingsdlg.h"
#include "app/ui/workdlg.h"
#include "uitest.h"
#include "util/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

using namespace fardello;
using namespace fardello::uitest;

// Each case pairs a button set and a kind with the button to press. The answer must be the
// matching ID constant, and the kind must pick the title and icon. Set 7 shows only OK, like set
// 0, and kind 9 gives an empty title with no icon.
TEST(ShowMsgDlg, ButtonSetsKindsAndAnswers)
{
    const struct {
        int set;
        int kind;
        QMessageBox::StandardButton press;
        int answer;
        // Expected button captions; they are compared after sorting, so only which buttons appear
        // is checked, not their order.
        QStringList buttons;
        const char* title;
        QMessageBox::Icon icon;
    } cases[] = {
        {0, 0, QMessageBox::Ok, IDOK, {"OK"}, "Message", QMessageBox::NoIcon},
        {1, 1, QMessageBox::No, IDNO, {"Yes", "No"}, "Warning", QMessageBox::Warning},
        {2,
         2,
         QMessageBox::Cancel,
         IDCANCEL,
         {"Yes", "No", "Cancel"},
         "Error",
         QMessageBox::Critical},
        {2, 2, QMessageBox::Yes, IDYES, {"Yes", "No", "Cancel"}, "Error", QMessageBox::Critical},
        {3, 3, QMessageBox::Ok, IDOK, {"OK", "Cancel"}, "Question", QMessageBox::Question},
        {7, 4, QMessageBox::Ok, IDOK, {"OK"}, "Information", QMessageBox::Information},
        {0, 9, QMessageBox::Ok, IDOK, {"OK"}, "", QMessageBox::NoIcon},
    };
    // AnswerBox is armed before ShowMsgDlg because the box is modal and the call returns only once
    // the box has been answered.
    for (const auto& c : cases) {
        auto seen = AnswerBox(c.press);
        const int answer = ShowMsgDlg(nullptr, QStringLiteral("Text"), c.set, c.kind);
        // The trace is opened after the call, so it labels only the expectations below it.
        SCOPED_TRACE(testing::Message() << "set " << c.set << " kind " << c.kind);
        EXPECT_EQ(answer, c.answer);
        ASSERT_TRUE(seen->seen);
        EXPECT_EQ(seen->text, QStringLiteral("Text"));
        QStringList sorted = seen->buttons, expected = c.buttons;
        sorted.sort();
        expected.sort();
        EXPECT_EQ(sorted, expected);
        EXPECT_EQ(seen->title, QString::fromLatin1(c.title));
        EXPECT_EQ(seen->icon, c.icon);
    }
}

TEST(ShowMsgDlg, EscapeAnswersNoOrCancel)
{
    // Escape on a Yes/No box (set 1) answers IDNO; on an OK/Cancel box (set 3) it answers
    // IDCANCEL.
    WhenModal([](QWidget* w) {
        QTest::keyClick(w, Qt::Key_Escape);
        return true;
    });
    EXPECT_EQ(ShowMsgDlg(nullptr, QStringLiteral("Sure ?"), 1, 3), IDNO);
    WhenModal([](QWidget* w) {
        QTest::keyClick(w, Qt::Key_Escape);
        return true;
    });
    EXPECT_EQ(ShowMsgDlg(nullptr, QStringLiteral("Sure ?"), 3, 0), IDCANCEL);
}

TEST(ShowMsgDlg, CaptionsFollowTheLanguage)
{
    // Captions are passed in the order message, warning, error, question, information; AskYesNo
    // uses the question caption, the fourth one.
    SetMsgDlgCaptions(QStringLiteral("Nachricht"), QStringLiteral("Warnung"),
                      QStringLiteral("Fehler"), QStringLiteral("Frage"), QStringLiteral("Hinweis"));
    auto seen = AnswerBox(QMessageBox::Yes);
    EXPECT_TRUE(AskYesNo(nullptr, QStringLiteral("?")));
    EXPECT_EQ(seen->title, QStringLiteral("Frage"));
    // The English captions are put back so that later tests in the same process, which expect
    // "Message", "Warning" and so on, see them.
    SetMsgDlgCaptions(QStringLiteral("Message"), QStringLiteral("Warning"), QStringLiteral("Error"),
                      QStringLiteral("Question"), QStringLiteral("Information"));
}

// A window fixture with nothing added, so each test starts the main window on its own settings.
class SettingsDialogTest : public WindowTest {};

TEST_F(SettingsDialogTest, ShowsStoredValuesAndStoresOnlyOnOk)
{
    // "12abc" does not parse as a number, so the dialog shows 0 rather than 12.
    WriteSetting(QStringLiteral("CustomSize"), QStringLiteral("12abc")); // unparsable: shows 0
    // The factor picks the unit by index: 2 selects "Mb.", the third entry of the unit list.
    WriteSetting(QStringLiteral("CustomSizeFactor"), QStringLiteral("2"));
    WriteSetting(QStringLiteral("CustomDuration"), QStringLiteral("4440"));
    Tmain& m = Start();
    QStringList units;
    bool checked = false;
    QString size, seconds;
    // The handler runs while the dialog is modal. It records what is shown, edits every field and
    // accepts with OK.
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TSettingsDlg*>(w);
        if (!dlg)
            return false;
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Settings"));
        EXPECT_NE(dlg->lng_frm, nullptr);
        size = dlg->size_txt->text();
        seconds = dlg->seconds_txt->text();
        checked = dlg->autoupdate_chk->isChecked();
        for (int i = 0; i < dlg->unit_cmb->count(); ++i)
            units << dlg->unit_cmb->itemText(i);
        EXPECT_EQ(dlg->unit_cmb->currentIndex(), 2);
        dlg->size_txt->setText(QStringLiteral("3"));
        dlg->seconds_txt->setText(QStringLiteral("600"));
        dlg->autoupdate_chk->setChecked(false);
        dlg->unit_cmb->setCurrentIndex(3);
        dlg->ok_btn->click();
        return true;
    });
    // The dialog is reached through the menu action here and through settings_btn below; both
    // paths open the same dialog.
    m.findChild<QAction*>(QStringLiteral("Settings_mnu"))->trigger();
    EXPECT_EQ(size, QStringLiteral("0"));
    EXPECT_EQ(seconds, QStringLiteral("4440"));
    // AutoUpdate was never written, so the box starts checked.
    EXPECT_TRUE(checked); // "AutoUpdate" absent
    EXPECT_EQ(units, (QStringList{"b.", "Kb.", "Mb.", "Gb."}));
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QStringLiteral("3"));
    // Index 3, "Gb.", is stored as factor 3.
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSizeFactor")), QStringLiteral("3"));
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomDuration")), QStringLiteral("600"));
    EXPECT_EQ(ReadSetting(QStringLiteral("AutoUpdate")), QStringLiteral("0"));
    m.media_cmb->setCurrentIndex(m.media_cmb->count() - 1);
    // The last media entry uses the custom size: 3 units at factor 3 is 3 × 1024³ = 3221225472
    // bytes.
    EXPECT_EQ(m.Capacity(), 3LL * 1024 * 1024 * 1024);

    // Closed by the window's close button: nothing changes.
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TSettingsDlg*>(w);
        if (!dlg)
            return false;
        EXPECT_FALSE(dlg->autoupdate_chk->isChecked());
        dlg->size_txt->setText(QStringLiteral("99"));
        dlg->close();
        return true;
    });
    m.settings_btn->click();
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QStringLiteral("3"));
}

TEST_F(SettingsDialogTest, FactorOutsideTheListShowsNoUnitAndStoresMinusOne)
{
    // Factor 4 lies past the four units, so no unit is selected.
    WriteSetting(QStringLiteral("CustomSizeFactor"), QStringLiteral("4"));
    Tmain& m = Start();
    int shown = 0;
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TSettingsDlg*>(w);
        if (!dlg)
            return false;
        shown = dlg->unit_cmb->currentIndex();
        dlg->ok_btn->click();
        return true;
    });
    // The slot is called directly; it opens the same dialog as the button and the menu.
    m.Settings_mnuClick();
    EXPECT_EQ(shown, -1);
    // Accepting with no unit selected writes -1, so the out-of-range 4 is not kept.
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSizeFactor")), QStringLiteral("-1"));
}

class AboutDialogTest : public WindowTest {};

TEST_F(AboutDialogTest, ShowsNameVersionAndOpensTheContacts)
{
    Tmain& m = Start();
    QString caption, name, version;
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TAboutDlg*>(w);
        if (!dlg)
            return false;
        caption = dlg->windowTitle();
        name = dlg->appname_lbl->text();
        version = dlg->version_lbl->text();
        // The three contact buttons are clicked before OK; their links are collected by
        // OpenedLinks in click order, with the email address prefixed by "mailto:".
        dlg->email_btn->click();
        dlg->web_btn->click();
        dlg->forums_btn->click();
        dlg->ok_btn->click();
        return true;
    });
    m.about_btn->click();
    EXPECT_EQ(caption, QStringLiteral("About Fardello"));
    EXPECT_EQ(name, QStringLiteral("Application Name : Fardello"));
    // The test program carries no version block: the version part stays empty.
    EXPECT_EQ(version, QStringLiteral("Version : "));
    EXPECT_EQ(OpenedLinks(), (QStringList{QStringLiteral("mailto:") + Links().email,
                                          Links().webSite, Links().forums}));
}

TEST(OpenWebLink, OpensOnlyWebAndMailAddresses)
{
    // The recording opener replaces the real one, so nothing is launched. The list is cleared
    // because it persists between tests.
    SetLinkOpener(&RecordLink);
    OpenedLinks().clear();
    EXPECT_TRUE(OpenWebLink(QStringLiteral("https://example.org/a")));
    EXPECT_TRUE(OpenWebLink(QStringLiteral("mailto:someone@example.org")));
    // Neither a file URL nor a bare program path is opened; only the two web and mail addresses
    // are recorded.
    EXPECT_FALSE(OpenWebLink(QStringLiteral("file:///bin/sh")));
    EXPECT_FALSE(OpenWebLink(QStringLiteral("/usr/bin/xterm")));
    EXPECT_EQ(OpenedLinks().size(), 2);
}

TEST(WorkDlg, RunsItsWorkOnceShownAndCannotBeClosedByTheUser)
{
    TAddFolderDlg dlg(nullptr);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Add Folder"));
    int steps = 0;
    // Run shows the dialog, calls the work with it and returns the work's result; the dialog is
    // hidden again afterwards.
    const bool ok = dlg.Run([&](TWorkDlg& work) {
        EXPECT_TRUE(work.isVisible());
        work.SetMaximum(3);
        for (int i = 0; i < 3; ++i) {
            work.SetPosition(i);
            work.SetText(QStringLiteral("step %1").arg(i));
            // Escape and the close button do nothing while the work runs.
            QTest::keyClick(&work, Qt::Key_Escape);
            work.close();
            work.Step();
            ++steps;
        }
        EXPECT_TRUE(work.isVisible());
        EXPECT_EQ(work.pb->maximum(), 3);
        return true;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(steps, 3);
    EXPECT_FALSE(dlg.isVisible());
    // A work that returns false makes Run return false.
    EXPECT_FALSE(dlg.Run([](TWorkDlg&) { return false; }));
}

TEST(ResultDlg, FillBarsFollowTheWasteLines)
{
    const struct {
        const char* line;
        double fill;
    } cases[] = {
        {"CD #1 : 0.00 %", 1.0},
        {"CD #2 : 40.00 %", 0.6},
        {"CD #12 : 99,50 %", 0.005}, // a comma as decimal separator
        {"CD #3 : 100.00 %", 0.0},
        {"no waste here", -1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(TResultDlg::FillFromWasteLine(QString::fromLatin1(c.line)), c.fill, 1e-9) << c.line;
}

// A group becomes a folder on the disc: a name it cannot carry is refused where it is typed,
// and the dialog stays open with the name to mend.
TEST(GroupNameDlg, NamesADiscCannotHoldAreRefusedWhereTheyAreTyped)
{
    const struct {
        QString name;
        bool fits;
    } cases[] = {
        {QStringLiteral("Mix"), true},
        {QStringLiteral("Live \u00e0 Paris"), true},
        {QStringLiteral("Albums\\1999"), true}, // nests groups
        {QStringLiteral("Mix/Set"), false},
        {QStringLiteral("a\nb"), false},
        {QStringLiteral("a\rb"), false},
        {QStringLiteral("a\tb"), false},
        {QString(QStringLiteral("nul")) + QChar(0) + QStringLiteral("x"), false},
        {QStringLiteral("a\u2028b"), false},
        {QStringLiteral("a\vb"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GroupNameFits(c.name), c.fits) << c.name.toStdString();

    TGroupNameDlg dlg(nullptr);
    int round = 0;
    QString refusal;
    QString kept;
    // The handler refers to itself by reference, so it can register again for each next modal it
    // expects: first the refusal box, then the group dialog once more.
    std::function<bool(QWidget*)> answer = [&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            refusal = box->text();
            box->button(QMessageBox::Ok)->click();
            WhenModal(answer);
            return true;
        }
        if (w != &dlg)
            return false;
        // First showing: a name with a slash is typed and OK is pressed, which brings up the
        // refusal box. Second showing: the text left in the field is read, then a name that fits
        // is typed.
        if (round++ == 0) {
            dlg.group_txt->setText(QStringLiteral("Mix/Set"));
        } else {
            kept = dlg.group_txt->text();
            dlg.group_txt->setText(QStringLiteral("Mix - Set"));
        }
        dlg.findChild<QPushButton*>(QStringLiteral("ok_btn"))->click();
        // Once round is 1, the handler is registered for the refusal box that the rejected name
        // brings up.
        if (round == 1)
            WhenModal(answer);
        return true;
    };
    WhenModal(answer);
    // AskName returns only after the second, fitting name has been accepted.
    const std::optional<QString> name = dlg.AskName();
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, QStringLiteral("Mix - Set"));
    EXPECT_EQ(refusal, QStringLiteral("A group name cannot hold a slash (/), a tab, a line break or a NUL character."));
    EXPECT_EQ(kept, QStringLiteral("Mix/Set")) << "the name is kept to be mended";
}
