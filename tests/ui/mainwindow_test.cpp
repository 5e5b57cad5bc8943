// The main window driven through its real widgets: adding, grouping, removing, modes,
// the optimiser with its results dialog and exports, loading a project back, drop.

#include "app/ui/groupnamedlg.h"
#include "app/ui/itemtreemodel.h"
#include "app/ui/platform.h"
#include "app/ui/resultdlg.h"
#include "app/ui/settingsdlg.h"
#include "app/ui/siblingselection.h"
#include "app/ui/workdlg.h"
#include "support/smalldisk.h"
#include "uitest.h"
#include "util/log.h"
#include "util/namecodec.h"
#include "util/registry.h"
#include "util/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QThread>
#include <QTreeView>

#include <fcntl.h>
#include <unistd.h>

using namespace fardello;
using namespace fardello::uitest;

namespace {

// Answers a file or folder dialog by choosing paths (folder dialogs: one folder).
void AnswerFileDialog(const QStringList& paths)
{
    // Registers the answer before the click that opens the dialog, returning false for any modal
    // widget that is not a file dialog.
    WhenModal([paths](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        if (!fd)
            return false;
        // A folder dialog only needs its current directory set to the first path; accepting then
        // returns that folder, and any further paths are ignored.
        if (fd->fileMode() == QFileDialog::Directory) {
            fd->setDirectory(paths.first());
        } else {
            // The dialog is moved to the folder of the first path, and only bare names are typed,
            // so every path must share that folder. For example, {in/f700.bin, in/f400.bin} types
            // "f700.bin" "f400.bin".
            fd->setDirectory(QFileInfo(paths.first()).absolutePath());
            QStringList names;
            for (const QString& p : paths)
                names << QLatin1Char('"') + QFileInfo(p).fileName() + QLatin1Char('"');
            // The name field is looked up by its object name, so it is found only in the
            // widget-based dialog; without it nothing is typed and accept takes whatever the
            // dialog already has.
            auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (edit)
                edit->setText(paths.size() == 1 ? QFileInfo(paths.first()).fileName()
                                                : names.join(QLatin1Char(' ')));
        }
        // Accepting reads the typed text as the selection, just as pressing Enter in the name
        // field would.
        QMetaObject::invokeMethod(fd, "accept");
        return true;
    });
}

// Keeps only the last path component of each top-level text, so file nodes compare by bare name
// and group names such as "Bundle" stay as they are.
QStringList TopTexts(Tmain& m)
{
    QStringList texts;
    for (int i = 0; i < m.List().Tree().TopLevelCount(); ++i)
        texts << QFileInfo(m.List().Tree().TopLevel(i)->Text()).fileName();
    return texts;
}

// Lists a node's children in their tree order, reduced to bare names as in TopTexts.
QStringList ChildTexts(const TreeNode* node)
{
    QStringList texts;
    for (int i = 0; i < node->Count(); ++i)
        texts << QFileInfo(node->Child(i)->Text()).fileName();
    return texts;
}

// Scrolling first keeps the row's rectangle inside the viewport; a click outside it would select
// nothing. The click goes through the view's own selection handling, modifiers included.
void ClickNode(Tmain& m, const TreeNode* node, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    const QModelIndex index = m.Model()->IndexOf(node);
    m.tv->scrollTo(index);
    QTest::mouseClick(m.tv->viewport(), Qt::LeftButton, mods, m.tv->visualRect(index).center());
}

// Sends enter, move and drop in that order, synchronously, with the mime data alive on the stack
// for all three. Even when Move is offered alongside Copy, the window must settle on Copy for both
// the move and the drop. The ASSERT only leaves this helper, not the calling test.
void DropUrls(Tmain& m, const QList<QUrl>& urls, Qt::DropActions actions = Qt::CopyAction)
{
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = m.tv->viewport()->rect().center();
    QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m.tv->viewport(), &enter);
    QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m.tv->viewport(), &move);
    ASSERT_TRUE(move.isAccepted());
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    QDropEvent drop(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m.tv->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
}

// Turns local paths into file URLs and drops them as one operation.
void Drop(Tmain& m, const QStringList& paths, Qt::DropActions actions = Qt::CopyAction)
{
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    DropUrls(m, urls, actions);
}

// Sets the custom size through the Settings dialog.
void SetCustomSize(Tmain& m, const QString& size, int unit)
{
    // The handler types the size, picks the unit by its index in the unit box, and presses Ok so
    // the values are stored. For example, ("1000", 0) later gives a capacity of 1000.
    WhenModal([size, unit](QWidget* w) {
        auto* dlg = qobject_cast<TSettingsDlg*>(w);
        if (!dlg)
            return false;
        dlg->size_txt->setText(size);
        dlg->unit_cmb->setCurrentIndex(unit);
        dlg->ok_btn->click();
        return true;
    });
    // The click opens the Settings dialog, which the handler above answers.
    m.settings_btn->click();
}

} // namespace

class MainWindowTest : public WindowTest {};

TEST_F(MainWindowTest, StartsInDataModeWithTheHeaderLogged)
{
    // The extra argument is there only so the last header line of the log can be checked.
    Tmain& m = Start({QStringLiteral("--some-argument")});
    EXPECT_EQ(m.objectName(), QStringLiteral("main"));
    EXPECT_GE(m.minimumWidth(), 623);
    EXPECT_GE(m.minimumHeight(), 476);
    EXPECT_EQ(m.windowTitle(), QStringLiteral("Fardello v") + ProgramVersionText());
    EXPECT_EQ(m.top_lbl->text(), QStringLiteral("Data CD/DVD"));
    // Data mode offers ten media, the last, index 9, being the custom size; audio mode offers
    // eight.
    EXPECT_EQ(m.media_cmb->count(), 10);
    EXPECT_EQ(m.media_cmb->currentText(), QStringLiteral("700Mb (80mins)"));
    EXPECT_EQ(m.media_cmb->itemText(9), QStringLiteral("Custom Size"));
    // The number is left-aligned in five columns before the unit: 0 shows as "0    b.", 600 as
    // "600  b." and 11 as "11   b.".
    EXPECT_EQ(m.size_lbl->text(), QStringLiteral("Total size : 0    b."));
    for (const char* name : {"top_pnl", "modes_pnl", "drivers_btn", "dispatchitems_grp",
                             "commands_grp", "optimize_btn", "popup_mnu", "new_mnu", "load_mnu",
                             "quit_mnu", "Settings_mnu", "LogFile1"})
        EXPECT_NE(m.findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;

    // The log is newest first: the argument is the last line of the header.
    ASSERT_NE(m.Log(), nullptr);
    // Each log line keeps its text after the last tab. Prepending each one turns the newest-first
    // log back into the order the header was written.
    QList<QByteArray> lines;
    for (const QByteArray& line : m.Log()->Lines())
        lines.prepend(line.split('\t').last());
    // The header has at least seven lines; only its first seven are checked.
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[0], QByteArray("Starting"));
    // "Debug mode" is a verbose line, not kept: the program path follows at once.
    EXPECT_EQ(lines[1], ProgramFilePath().toUtf8());
    EXPECT_EQ(lines[2], m.windowTitle().toUtf8());
    EXPECT_TRUE(lines[3].startsWith("Windows : "));
    EXPECT_TRUE(lines[4].startsWith("64Bits : "));
    EXPECT_TRUE(lines[5].startsWith("Administrator : "));
    EXPECT_EQ(lines[6], QByteArray("--some-argument"));
}

TEST_F(MainWindowTest, AddFoldersBuildsNestedGroupsWithTheirWeights)
{
    // Weights add up through the groups: Live holds 300, Rock 200 + 300 = 500, and Music 100 + 500
    // = 600.
    files->write(QStringLiteral("Music/a.bin"), QByteArray(100, 'a'));
    files->write(QStringLiteral("Music/Rock/b.bin"), QByteArray(200, 'b'));
    files->write(QStringLiteral("Music/Rock/Live/c.bin"), QByteArray(300, 'c'));
    // An empty folder still becomes a group, with no children and nothing added to the total.
    files->mkdir(QStringLiteral("Music/Empty"));
    Tmain& m = Start();

    // Answered with the folder itself, so the dialog returns Music as the chosen directory.
    AnswerFileDialog({files->file(QStringLiteral("Music"))});
    m.addfolders_btn->click();

    // The tree keeps the folder's own name as the top-level text, not its full path.
    ItemTree& tree = m.List().Tree();
    ASSERT_EQ(tree.TopLevelCount(), 1);
    TreeNode* music = tree.TopLevel(0);
    EXPECT_EQ(music->Text(), QStringLiteral("Music"));
    EXPECT_EQ(music->Weight(), 600);
    TreeNode* rock = tree.FindChildByText(music, QStringLiteral("Rock"));
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->Weight(), 500);
    TreeNode* live = tree.FindChildByText(rock, QStringLiteral("Live"));
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->Weight(), 300);
    TreeNode* empty = tree.FindChildByText(music, QStringLiteral("Empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Count(), 0);
    EXPECT_EQ(m.List().TotalWeight(), 600);
    EXPECT_EQ(m.size_lbl->text(), QStringLiteral("Total size : 600  b."));
    // Icons: groups, empty ones too, show the group picture, files the file picture.
    EXPECT_EQ(music->ImageIndex(), 1);
    EXPECT_EQ(empty->ImageIndex(), 1);
    EXPECT_EQ(live->Child(0)->ImageIndex(), 0);
    // The model shows the same tree.
    EXPECT_EQ(m.Model()->rowCount(), 1);
    // The model must show as many rows under a group as the node has children.
    EXPECT_EQ(m.Model()->rowCount(m.Model()->IndexOf(music)), music->Count());
    EXPECT_EQ(m.Model()->data(m.Model()->IndexOf(rock)).toString(), QStringLiteral("Rock"));
}

TEST_F(MainWindowTest, AddFilesRefusesADuplicateWithItsMessage)
{
    // The two files share a name but differ in both folder and size, yet the second is still
    // refused as a duplicate.
    const QString a = files->write(QStringLiteral("one/same.txt"), "12345");
    const QString b = files->write(QStringLiteral("two/same.txt"), "123");
    Tmain& m = Start();
    AnswerFileDialog({a});
    m.addfiles_btn->click();
    ASSERT_EQ(m.List().Tree().TopLevelCount(), 1);

    // The box is answered with Ok, and its text is recorded so the message can be checked.
    auto box = AnswerBox(QMessageBox::Ok);
    AnswerFileDialog({b});
    m.addfiles_btn->click();
    // The message box may come after the click returns, so the test waits for it.
    UI_WAIT_EQ(box->seen, true);
    // The count line, a blank line, then the path of each item left out.
    EXPECT_EQ(box->text, QStringLiteral("1 item was left out: 1 duplicate.\n\n") + b);
    EXPECT_EQ(m.List().Tree().TopLevelCount(), 1);
    // Only the first file's five bytes are counted.
    EXPECT_EQ(m.List().TotalWeight(), 5);
}

// Closes every message box that shows until it goes out of scope, keeping their texts.
class BoxCloser {
  public:
    // Polls every 10 ms, so boxes shown from nested event loops are caught as well. The lambda
    // captures this, so the object must stay where it was built; its timer stops when it is
    // destroyed.
    BoxCloser()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Only a visible message box that is the active modal widget is handled, and only once
            // per showing, since pressing it closes the box.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            texts << box->text();
            // Ok is pressed when the box has it; any other box is rejected.
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        m_timer.start();
    }
    // Texts of the boxes closed so far, in the order they showed.
    QStringList texts;

  private:
    QTimer m_timer;
};

// Adding a folder again finds every file a duplicate: one box says so, and the log names
// each; a drop is one operation too.
TEST_F(MainWindowTest, AFolderAddedTwiceTellsItsDuplicatesInOneBox)
{
    // Five one-byte files in a folder, and one file outside it that is dropped later.
    for (int i = 0; i < 5; ++i)
        files->write(QStringLiteral("Shots/img%1.jpg").arg(i), "x");
    const QString loose = files->write(QStringLiteral("loose.jpg"), "y");
    Tmain& m = Start();
    AnswerFileDialog({files->file(QStringLiteral("Shots"))});
    m.addfolders_btn->click();
    ASSERT_EQ(m.List().Tree().TopLevel(0)->Count(), 5);

    BoxCloser boxes;
    AnswerFileDialog({files->file(QStringLiteral("Shots"))});
    m.addfolders_btn->click();
    // Five duplicates from one Add Folders call still make a single box.
    UI_WAIT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts.first().startsWith(QStringLiteral("5 items were left out: 5 duplicates.\n\n")))
        << boxes.texts.first().toStdString();
    // The log names each duplicate on its own line, so five lines are counted.
    int logged = 0;
    for (const QByteArray& line : m.Log()->Lines())
        logged += line.contains("Duplicate found : ");
    EXPECT_EQ(logged, 5);

    // The loose file is new, so it is added beside the Shots group.
    Drop(m, {loose});
    UI_WAIT_EQ(m.List().Tree().TopLevelCount(), 2);
    // The folder's five files and the loose one are all duplicates now, so one box counts six. Its
    // text ends by pointing to the Log rather than listing every path.
    Drop(m, {files->file(QStringLiteral("Shots")), loose});
    UI_WAIT_EQ(boxes.texts.size(), 2);
    // Waiting a further 100 ms shows that no second box follows for the same drop.
    QTest::qWait(100);
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(boxes.texts[1].startsWith(QStringLiteral("6 items were left out: 6 duplicates.\n\n")));
    EXPECT_TRUE(boxes.texts[1].endsWith(QStringLiteral("See the Log for the list.")));
    EXPECT_EQ(m.List().Tree().TopLevel(0)->Count(), 5);
}

// Cancel stops a long Add Folders or Load Project: what was added stays, with its total, and
// the progress dialog counted the files as they came.
TEST_F(MainWindowTest, CancelKeepsWhatWasAddedSoFar)
{
    // A project text: two header lines, then one song path per line, each ending in CR LF.
    QString project = QStringLiteral(";1\r\n;type=1\r\n");
    // Song names are zero-padded to two digits, s00 to s59, so they keep their order.
    for (int i = 0; i < 60; ++i)
        project += files->write(QStringLiteral("Songs/s%1.mp3").arg(i, 2, 10, QLatin1Char('0')), "x") + QStringLiteral("\r\n");
    const QString projectFile = files->write(QStringLiteral("songs.pwp"), project.toUtf8());
    Tmain& m = Start();
    m.audiocd_btn->click();
    // A slow audio library: each song takes a while to weigh.
    int weighed = 0;
    // Each call is counted and takes 10 ms, and every song weighs 60 * 75 = 4500 CD frames, that
    // is one minute.
    m.List().AudioWeigher = [&weighed](const QString&, TKLog*) -> std::optional<qint64> {
        ++weighed;
        QThread::msleep(10);
        return 60 * 75;
    };
    QString counted;
    // Declines the progress dialog until five songs have been weighed, then keeps its count label
    // and presses Cancel.
    auto cancelSoon = [&](QWidget* w) {
        auto* dlg = qobject_cast<TWorkDlg*>(w);
        if (!dlg || weighed < 5)
            return false;
        counted = dlg->count_lbl->text();
        dlg->cancel_btn->click();
        return true;
    };

    WhenModal(cancelSoon);
    AnswerFileDialog({files->file(QStringLiteral("Songs"))});
    m.addfolders_btn->click();
    // The cancelled walk still leaves its partly filled Songs group in the list.
    ASSERT_EQ(m.List().Tree().TopLevelCount(), 1);
    const int added = m.List().Tree().TopLevel(0)->Count();
    EXPECT_GE(added, 5);
    EXPECT_LT(added, 60) << "the walk stopped";
    // Every song weighs one minute, so seven songs added give 7 * 4500 = 31500.
    EXPECT_EQ(m.List().TotalWeight(), 60 * 75 * added);
    EXPECT_EQ(m.size_lbl->text(), m.List().TotalText());
    EXPECT_TRUE(counted.startsWith(QStringLiteral("Files added : "))) << counted.toStdString();
    // The label's fourth space-separated word is the file count. For "Files added : 7 ...",
    // section 3 is "7", so the duration must read as 7 * 60 seconds.
    EXPECT_TRUE(counted.endsWith(QStringLiteral("Total duration : ") + FormatDuration(60 * counted.section(' ', 3, 3).toLongLong())))
        << counted.toStdString();
    EXPECT_FALSE(m.Dialogs().AddFolderDlg->isVisible());

    // Resets the counter so the second cancel also waits for five weighings, this time during the
    // load.
    weighed = 0;
    WhenModal(cancelSoon);
    // Loading the same sixty songs from the project file, cancelled the same way.
    m.LoadProject(projectFile);
    const int loaded = m.List().Tree().TopLevelCount();
    EXPECT_GE(loaded, 5);
    EXPECT_LT(loaded, 60);
    EXPECT_EQ(m.List().TotalWeight(), 60 * 75 * loaded);
    // A cancelled load leaves the list without a project file name.
    EXPECT_TRUE(m.ListFile().isEmpty()) << "half a project does not belong to its file";
    EXPECT_FALSE(m.Dialogs().LoadProjectDlg->isVisible());
}

TEST_F(MainWindowTest, GroupAndUngroupKeepSelectionOrderAndTotal)
{
    QStringList paths;
    // Three ten-byte files, named A, B and C.
    for (const char* name : {"A", "B", "C"})
        paths << files->write(QString::fromLatin1(name), QByteArray(10, 'x'));
    Tmain& m = Start();
    Drop(m, paths);
    UI_WAIT_EQ(m.List().Tree().TopLevelCount(), 3);
    const QString totalBefore = m.size_lbl->text();

    ItemTree& tree = m.List().Tree();
    // A plain click, then Ctrl+clicks, selects the three nodes in the order they are clicked.
    ClickNode(m, tree.TopLevel(0));
    ClickNode(m, tree.TopLevel(1), Qt::ControlModifier);
    ClickNode(m, tree.TopLevel(2), Qt::ControlModifier);
    ASSERT_EQ(m.SelectedNodes().size(), 3u);

    // An empty name asks again; then the name is taken.
    int asked = 0;
    // Declared as std::function so the handler can register itself again for the second asking; a
    // lambda held in auto could not name itself. The field is expected to be empty on both
    // askings, so a refused name is not kept.
    std::function<bool(QWidget*)> answer = [&](QWidget* w) {
        auto* dlg = qobject_cast<TGroupNameDlg*>(w);
        if (!dlg)
            return false;
        EXPECT_TRUE(dlg->group_txt->text().isEmpty());
        dlg->group_txt->setText(++asked == 1 ? QString() : QStringLiteral("Bundle"));
        // The handler for the second asking has to be in place before Ok closes this one.
        if (asked == 1)
            WhenModal(answer);
        dlg->findChild<QPushButton*>(QStringLiteral("ok_btn"))->click();
        return true;
    };
    WhenModal(answer);
    m.group_btn->click();
    EXPECT_EQ(asked, 2);

    ASSERT_EQ(tree.TopLevelCount(), 1);
    TreeNode* group = tree.TopLevel(0);
    EXPECT_EQ(group->Text(), QStringLiteral("Bundle"));
    // The group holds the selection in reverse click order, and its weight is 3 * 10 = 30.
    EXPECT_EQ(ChildTexts(group), (QStringList{"C", "B", "A"}));
    EXPECT_EQ(group->Weight(), 30);
    EXPECT_EQ(m.size_lbl->text(), totalBefore);
    // A new group is shown expanded.
    EXPECT_TRUE(m.tv->isExpanded(m.Model()->IndexOf(group)));

    // Selecting only the group; Ungroup then puts the three files back at the top level as A, B,
    // C.
    ClickNode(m, group);
    m.ungroup_btn->click();
    EXPECT_EQ(TopTexts(m), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(m.List().TotalWeight(), 30);
}

TEST_F(MainWindowTest, CancelledGroupNameChangesNothing)
{
    const QString a = files->write(QStringLiteral("A"), "1");
    Tmain& m = Start();
    Drop(m, {a});
    UI_WAIT_EQ(m.List().Tree().TopLevelCount(), 1);
    ClickNode(m, m.List().Tree().TopLevel(0));
    // A name is typed but Cancel is pressed, so the name must not be used.
    WhenModal([](QWidget* w) {
        auto* dlg = qobject_cast<TGroupNameDlg*>(w);
        if (!dlg)
            return false;
        dlg->group_txt->setText(QStringLiteral("Never"));
        dlg->findChild<QPushButton*>(QStringLiteral("cancel_btn"))->click();
        return true;
    });
    m.group_btn->click();
    EXPECT_EQ(TopTexts(m), QStringList{"A"});
}

TEST_F(MainWindowTest, SelectionStaysAmongSiblings)
{
    // G is dropped as a group holding inner.bin; top.bin sits beside it.
    files->write(QStringLiteral("G/inner.bin"), "12");
    const QString top = files->write(QStringLiteral("top.bin"), "1");
    Tmain& m = Start();
    Drop(m, {files->file(QStringLiteral("G")), top});
    UI_WAIT_EQ(m.List().Tree().TopLevelCount(), 2);
    ItemTree& tree = m.List().Tree();
    TreeNode* g = tree.TopLevel(0);
    // The group is expanded so that its child has a row to click.
    m.tv->expand(m.Model()->IndexOf(g));
    ClickNode(m, tree.TopLevel(1));
    ClickNode(m, g->Child(0), Qt::ControlModifier);
    // The nested node replaces the top-level one: selections never mix parents.
    ASSERT_EQ(m.SelectedNodes().size(), 1u);
    EXPECT_EQ(m.SelectedNodes()[0], g->Child(0));

    // Ctrl+A with the group folded selects every top-level node.
    m.tv->collapse(m.Model()->IndexOf(g));
    m.tv->setFocus();
    QTest::keyClick(m.tv, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(m.SelectedNodes(), (std::vector<TreeNode*>{tree.TopLevel(0), tree.TopLevel(1)}));
}

TEST_F(MainWindowTest, RightClickOpensThePopupOnTheSelectionAndNewProjectEmptiesTheList)
{
    const QString a = files->write(QStringLiteral("A"), "1");
    const QString b = files->write(QStringLiteral("B"), "22");
    Tmain& m = Start();
    Drop(m, {a, b});
    UI_WAIT_EQ(m.List().Tree().TopLevelCount(), 2);
    ItemTree& tree = m.List().Tree();
    ClickNode(m, tree.TopLevel(0));
    ClickNode(m, tree.TopLevel(1), Qt::ControlModifier);

    // The centre of the first selected row; press and release are sent one after the other so the
    // context menu sees a full right click.
    const QPoint at = m.tv->visualRect(m.Model()->IndexOf(tree.TopLevel(0))).center();
    QTest::mousePress(m.tv->viewport(), Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(m.tv->viewport(), Qt::RightButton, Qt::NoModifier, at);
    EXPECT_TRUE(m.popup_mnu->isVisible());
    QStringList items;
    // Separators are skipped, so only the commands are compared.
    for (QAction* action : m.popup_mnu->actions())
        if (!action->isSeparator())
            items << action->text();
    EXPECT_EQ(items, (QStringList{"Add Files", "Add Folders", "Remove", "Reset", "Group", "Ungroup",
                                  "Optimize"}));
    m.popup_mnu->close();
    // Opening and closing the popup keeps both selected nodes.
    EXPECT_EQ(m.SelectedNodes().size(), 2u);

    // "Remove" in the popup removes both.
    m.findChild<QAction*>(QStringLiteral("remove_mnu"))->trigger();
    // Both nodes go and the total drops to zero.
    EXPECT_EQ(tree.TopLevelCount(), 0);
    EXPECT_EQ(m.List().TotalWeight(), 0);

    Drop(m, {a});
    UI_WAIT_EQ(tree.TopLevelCount(), 1);
    QAction* newProject = m.findChild<QAction*>(QStringLiteral("new_mnu"));
    EXPECT_EQ(newProject->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    // The list is not empty, so New Project asks first; Discard lets it go on.
    auto question = AnswerBox(QMessageBox::Discard);
    newProject->trigger();
    EXPECT_TRUE(question->seen);
    EXPECT_EQ(tree.TopLevelCount(), 0);
    EXPECT_EQ(m.size_lbl->text(), QStringLiteral("Total size : 0    b."));
}

TEST_F(MainWindowTest, DeleteKeyRemovesFromNestedGroupsAndLowersTheTotal)
{
    // The file in Inner weighs 40 and the one beside Inner weighs 2, so the whole drop weighs 42.
    files->write(QStringLiteral("Outer/Inner/f.bin"), QByteArray(40, 'f'));
    files->write(QStringLiteral("Outer/g.bin"), QByteArray(2, 'g'));
    Tmain& m = Start();
    Drop(m, {files->file(QStringLiteral("Outer"))});
    UI_WAIT_EQ(m.List().TotalWeight(), 42);
    ItemTree& tree = m.List().Tree();
    TreeNode* outer = tree.TopLevel(0);
    TreeNode* inner = tree.FindChildByText(outer, QStringLiteral("Inner"));
    ASSERT_NE(inner, nullptr);
    m.tv->expand(m.Model()->IndexOf(outer));
    m.tv->expand(m.Model()->IndexOf(inner));
    ClickNode(m, inner->Child(0));
    // Delete goes to the view, which removes the selected file.
    QTest::keyClick(m.tv, Qt::Key_Delete);
    EXPECT_EQ(inner->Count(), 0);
    EXPECT_EQ(inner->Weight(), 0);
    // Removing the 40-byte file leaves Inner at 0 and Outer at its own 2 bytes.
    EXPECT_EQ(outer->Weight(), 2);
    EXPECT_EQ(m.List().TotalWeight(), 2);
    EXPECT_EQ(m.size_lbl->text(), QStringLiteral("Total size : 2    b."));
    // The other groups stay open after the change.
    EXPECT_TRUE(m.tv->isExpanded(m.Model()->IndexOf(outer)));
    // The removed node does not stay in the selection.
    EXPECT_TRUE(m.SelectedNodes().empty());
}

TEST_F(MainWindowTest, BulkRemoveAndLoadWhileGroupsAreOpenAndSelected)
{
    // Forty files of 1 to 40 bytes, f00 to f39, plus Sub holding a 1000-byte file; the group has
    // 41 children.
    for (int i = 0; i < 40; ++i)
        files->write(QStringLiteral("Many/f%1.bin").arg(i, 2, 10, QLatin1Char('0')),
                     QByteArray(i + 1, 'x'));
    files->write(QStringLiteral("Many/Sub/keep.bin"), QByteArray(1000, 'k'));
    Tmain& m = Start();
    Drop(m, {files->file(QStringLiteral("Many"))});
    UI_WAIT_EQ(m.List().Tree().TopLevelCount(), 1);
    ItemTree& tree = m.List().Tree();
    TreeNode* many = tree.TopLevel(0);
    m.tv->expand(m.Model()->IndexOf(many));
    // With the group open, Ctrl+A ends on the group's children: the last run of siblings.
    m.tv->setFocus();
    // Every child of Many, the Sub group included, is selected, which is then checked against the
    // child count.
    QTest::keyClick(m.tv, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(m.SelectedNodes().size(), size_t(many->Count()));
    // Deleting all children leaves Many empty but still in the tree and still expanded.
    QTest::keyClick(m.tv, Qt::Key_Delete);
    EXPECT_EQ(tree.TopLevelCount(), 1);
    EXPECT_EQ(many->Count(), 0);
    EXPECT_EQ(m.List().TotalWeight(), 0);
    EXPECT_TRUE(m.tv->isExpanded(m.Model()->IndexOf(many)));

    // A project loaded over an open, selected tree replaces it cleanly.
    const QString a = files->write(QStringLiteral("a.bin"), "abc");
    // The line is a path, a tab, then a folder column "X\", which puts the file inside a group
    // named X.
    const QString project = files->write(QStringLiteral("p.pwp"), (a + "\tX\\").toUtf8());
    // The folder fills its emptied group again; the file comes beside it.
    Drop(m, {files->file(QStringLiteral("Many")), a});
    UI_WAIT_EQ(tree.TopLevelCount(), 2);
    // Every group is open and a node is selected when the project replaces the tree.
    m.tv->expandAll();
    ClickNode(m, tree.TopLevel(1));
    m.LoadProject(project);
    ASSERT_EQ(tree.TopLevelCount(), 1);
    EXPECT_EQ(tree.TopLevel(0)->Text(), QStringLiteral("X"));
    // Only the three bytes of a.bin remain, and nothing is left selected.
    EXPECT_EQ(m.List().TotalWeight(), 3);
    EXPECT_TRUE(m.SelectedNodes().empty());
}

TEST_F(MainWindowTest, ModeButtonsEmptyTheListAndLogTheirLine)
{
    const QString a = files->write(QStringLiteral("A"), "1");
    Tmain& m = Start();
    Drop(m, {a});
    UI_WAIT_EQ(m.List().Tree().TopLevelCount(), 1);

    // The button of the current mode logs its line and changes nothing else.
    ClickNode(m, m.List().Tree().TopLevel(0));
    m.media_cmb->setCurrentIndex(0);
    m.datacd_btn->click();
    EXPECT_TRUE(m.Log()->Lines().front().endsWith("Media mode : Data"));
    EXPECT_EQ(m.List().Tree().TopLevelCount(), 1);
    EXPECT_EQ(m.SelectedNodes().size(), 1u);
    EXPECT_EQ(m.media_cmb->currentIndex(), 0);
    EXPECT_EQ(m.size_lbl->text(), QStringLiteral("Total size : 1    b."));

    // A non-empty list is discarded only after the question is answered with Discard.
    auto question = AnswerBox(QMessageBox::Discard);
    m.audiocd_btn->click();
    EXPECT_TRUE(question->seen) << "the list is not thrown away without asking";
    EXPECT_EQ(m.List().Tree().TopLevelCount(), 0);
    EXPECT_TRUE(m.SelectedNodes().empty());
    EXPECT_EQ(m.List().Mode(), int(AudioMode));
    EXPECT_EQ(m.top_lbl->text(), QStringLiteral("Audio CD"));
    EXPECT_EQ(m.subtop_lbl->text(), QStringLiteral("In this mode, Fardello will minimize the time "
                                                   "wasted on every CD of your compilation."));
    // Audio mode has eight media and starts on index 1, with the total shown as a duration.
    EXPECT_EQ(m.media_cmb->count(), 8);
    EXPECT_EQ(m.media_cmb->currentIndex(), 1);
    EXPECT_EQ(m.size_lbl->text(), QStringLiteral("Total duration : 0min 0sec"));
    EXPECT_TRUE(m.Log()->Lines().front().endsWith("Media mode : Audio"));
    // Clicking the current audio button again adds exactly one log line.
    const size_t lines = m.Log()->Lines().size();
    m.audiocd_btn->click();
    EXPECT_EQ(m.Log()->Lines().size(), lines + 1);
    EXPECT_EQ(m.media_cmb->count(), 8);

    // Going back to data mode brings back its ten media.
    m.datacd_btn->click();
    EXPECT_EQ(m.media_cmb->count(), 10);
    EXPECT_TRUE(m.Log()->Lines().front().endsWith("Media mode : Data"));
}

TEST_F(MainWindowTest, AudioModeFiltersByExtensionAndWeighsByPlayingTime)
{
    const QString text = files->write(QStringLiteral("notes.txt"), "not audio");
    // The upper-case extension is still taken as audio. Its 64 zero bytes do not matter, since the
    // weigher below sets the weight.
    const QString song = files->write(QStringLiteral("song.WAV"), QByteArray(64, '\0'));
    Tmain& m = Start();
    m.audiocd_btn->click();
    // The audio library stands behind this; here a fixed playing time of 95min 10sec, in CD
    // frames.
    m.List().AudioWeigher = [](const QString&, TKLog*) -> std::optional<qint64> {
        return (95 * 60 + 10) * 75;
    };

    QStringList filters;
    // Only the filters are read; the dialog is rejected, so Add Files adds nothing.
    WhenModal([&](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        if (!fd)
            return false;
        filters = fd->nameFilters();
        QMetaObject::invokeMethod(fd, "reject");
        return true;
    });
    m.addfiles_btn->click();
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(
        filters.first().startsWith(QStringLiteral("All Supported Audio Files (*.mp1 *.mp2 *.mp3")))
        << filters.first().toStdString();

    // The text file is refused while the song is added from the same drop.
    auto leftOut = AnswerBox(QMessageBox::Ok);
    Drop(m, {text, song});
    UI_WAIT_EQ(m.List().Tree().TopLevelCount(), 1);
    // A dropped file keeps its full path as its text.
    EXPECT_EQ(m.List().Tree().TopLevel(0)->Text(), song);
    UI_WAIT_EQ(leftOut->seen, true);
    EXPECT_EQ(leftOut->text, QStringLiteral("1 item was left out: 1 file of a type the mode does not take.\n\n") + text);
    bool rejected = false;
    // The log names the refused file with its full path.
    for (const QByteArray& line : m.Log()->Lines())
        rejected |= line.endsWith("Rejecting file (not allowed) : " + text.toUtf8());
    EXPECT_TRUE(rejected);
    EXPECT_EQ(m.size_lbl->text(), QStringLiteral("Total duration : 95min 10sec"));

    // Index 0 is the 74-minute disc, shorter than the song, so Optimize refuses to plan.
    m.media_cmb->setCurrentIndex(0); // 74 minutes
    auto box = AnswerBox(QMessageBox::Ok);
    m.optimize_btn->click();
    // The message, then "\n\r", the item's path and its duration in brackets.
    EXPECT_EQ(box->text, QStringLiteral("A file/group is bigger than the media space\n\r") + song +
                             QStringLiteral(" [95min 10sec]"));
}

TEST_F(MainWindowTest, OptimizeCustomSizeGivesTwoMediaExportsAndLoadsBack)
{
    QStringList paths;
    // 700 + 400 + 300 + 200 = 1600 bytes, to be packed onto 1000-byte media.
    for (int size : {700, 400, 300, 200})
        paths << files->write(QStringLiteral("in/f%1.bin").arg(size), QByteArray(size, 'x'));
    // Weighed by their bytes alone (as every window test does unless it says otherwise), with
    // the warning that such media may not fit a disc.
    Tmain& m = Start();
    // Unit index 0 takes the size as it is, so the capacity is 1000.
    SetCustomSize(m, QStringLiteral("1000"), 0);
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QStringLiteral("1000"));
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSizeFactor")), QStringLiteral("0"));
    // The last entry of the media box is the custom size.
    m.media_cmb->setCurrentIndex(m.media_cmb->count() - 1);
    EXPECT_EQ(m.Capacity(), 1000);
    AnswerFileDialog(paths);
    m.addfiles_btn->click();
    ASSERT_EQ(m.List().Tree().TopLevelCount(), 4);

    const QString textDir = files->mkdir(QStringLiteral("text"));
    const QString projectDir = files->mkdir(QStringLiteral("project"));
    QStringList waste, stats, media;
    bool mainDisabled = false;
    bool roomWarned = false;
    std::shared_ptr<BoxSeen> textBox, projectBox;
    // While the results dialog is open, it records whether the main window is disabled, whether
    // the room warning shows, the waste list, the statistics and each medium with its files.
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TResultDlg*>(w);
        if (!dlg)
            return false;
        mainDisabled = !m.centralWidget()->isEnabled() && !m.menuBar()->isEnabled();
        roomWarned = dlg->room_lbl->isVisibleTo(dlg);
        for (int i = 0; i < dlg->waste_lst->count(); ++i)
            waste << dlg->waste_lst->item(i)->text();
        for (QLabel* l : {dlg->totsize_lbl, dlg->used_lbl, dlg->globwaste_lbl, dlg->minwaste_lbl,
                          dlg->maxwaste_lbl})
            stats << l->text();
        ItemTree& results = dlg->Results().Tree();
        for (int i = 0; i < results.TopLevelCount(); ++i) {
            media << results.TopLevel(i)->Text() + QLatin1Char(':') +
                         ChildTexts(results.TopLevel(i)).join(QLatin1Char(','));
            EXPECT_EQ(results.TopLevel(i)->ImageIndex(), 2);
        }
        // Export as text, then Save Project, each into a folder chosen in the browser.
        AnswerFileDialog({textDir});
        textBox = AnswerBox(QMessageBox::Ok);
        dlg->text_btn->click();
        AnswerFileDialog({projectDir});
        projectBox = AnswerBox(QMessageBox::Ok);
        dlg->save_btn->click();
        // Cancel closes the results dialog, which lets Optimize return.
        dlg->cancel_btn->click();
        return true;
    });
    m.optimize_btn->click();

    EXPECT_TRUE(mainDisabled);
    EXPECT_TRUE(roomWarned);
    // The main window is enabled again once the results dialog has gone.
    EXPECT_TRUE(m.centralWidget()->isEnabled() && m.menuBar()->isEnabled());
    // CD 1 takes 700 + 300 = 1000, wasting 0 %. CD 2 takes 400 + 200 = 600, wasting 400 / 1000 =
    // 40 %.
    EXPECT_EQ(waste, (QStringList{"CD #1 : 0.00 %", "CD #2 : 40.00 %"}));
    EXPECT_EQ(media, (QStringList{"CD 1:f700.bin,f300.bin", "CD 2:f400.bin,f200.bin"}));
    ASSERT_EQ(stats.size(), 5);
    EXPECT_EQ(stats[0], m.size_lbl->text());
    // Two media of 1000 bytes are 2000 bytes, and 2000 / 1024 = 1.953, shown as 1.95 Kb.
    EXPECT_EQ(stats[1], QStringLiteral("Space Used : 1.95 Kb."));
    // 1600 bytes fill 2000, so 400 / 2000 = 20 % is wasted overall.
    EXPECT_EQ(stats[2], QStringLiteral("Global Waste : 20.00 %"));
    EXPECT_EQ(stats[3], QStringLiteral("Minimum Waste : 0.00 %"));
    EXPECT_EQ(stats[4], QStringLiteral("Maximum Waste : 40.00 %"));
    ASSERT_TRUE(textBox && textBox->seen);
    // The folder is shown with a trailing slash.
    EXPECT_EQ(textBox->text, QStringLiteral("Results saved to : ") + textDir + QLatin1Char('/'));
    ASSERT_TRUE(projectBox && projectBox->seen);

    // Each medium's text export is named after the medium and lists one full path per line.
    QFile text1(textDir + QStringLiteral("/CD 1.txt"));
    ASSERT_TRUE(text1.open(QIODevice::ReadOnly));
    // Text exports end their lines as the platform does.
    EXPECT_EQ(text1.readAll(),
              (paths[0] + QStringLiteral("\n") + paths[2] + QStringLiteral("\n")).toUtf8());
    EXPECT_TRUE(QFile::exists(textDir + QStringLiteral("/CD 2.txt")));
    // Saved projects are numbered as the media are shown; they keep their CR LF.
    EXPECT_EQ(QDir(projectDir).entryList(QDir::Files), (QStringList{"CD 1.pwp", "CD 2.pwp"}));
    QFile project2(projectDir + QStringLiteral("/CD 2.pwp"));
    ASSERT_TRUE(project2.open(QIODevice::ReadOnly));
    // The raw bytes are searched, so the check holds whatever encoding the project is written in.
    EXPECT_TRUE(project2.readAll().contains(QByteArray("\r\0\n\0", 4)));

    // Load the second medium back through "Load Project...", setting the unsaved list aside.
    auto question = AnswerBox(QMessageBox::Discard);
    AnswerFileDialog({projectDir + QStringLiteral("/CD 2.pwp")});
    m.findChild<QAction*>(QStringLiteral("load_mnu"))->trigger();
    EXPECT_TRUE(question->seen);
    // CD 2 held f400.bin and f200.bin, 600 bytes in all.
    EXPECT_EQ(TopTexts(m), (QStringList{"f400.bin", "f200.bin"}));
    EXPECT_EQ(m.List().TotalWeight(), 600);
    EXPECT_EQ(m.size_lbl->text(), QStringLiteral("Total size : 600  b."));
}

TEST_F(MainWindowTest, FilesOfAnEarlierLargerExportAreAskedAboutAndKeptByDefault)
{
    QStringList paths;
    // 700 + 400 = 1100 exceeds the 1000-byte capacity, so the plan has two media.
    for (int size : {700, 400})
        paths << files->write(QStringLiteral("in/f%1.bin").arg(size), QByteArray(size, 'x'));
    Tmain& m = Start();
    SetCustomSize(m, QStringLiteral("1000"), 0);
    m.media_cmb->setCurrentIndex(m.media_cmb->count() - 1);
    AnswerFileDialog(paths);
    m.addfiles_btn->click();

    // Two media now; earlier exports went further. Names that are not ours stay out of it.
    const QString textDir = files->mkdir(QStringLiteral("text"));
    const QString projectDir = files->mkdir(QStringLiteral("project"));
    // Only "CD 3.txt" and "CD 31.txt" count as earlier exports. A leading zero, a lower-case
    // prefix or an extra suffix keeps a file out.
    for (const char* name : {"CD 3.txt", "CD 31.txt", "CD 03.txt", "cd 4.txt", "CD 4.txt.bak"})
        files->write(QStringLiteral("text/") + QLatin1String(name), "old");
    // Both project files match, so "CD 7.pwp" is the highest of the two.
    for (const char* name : {"CD 3.pwp", "CD 7.pwp"})
        files->write(QStringLiteral("project/") + QLatin1String(name), "old");
    // One earlier file is spoken of as one.
    const QString singleDir = files->mkdir(QStringLiteral("single"));
    files->write(QStringLiteral("single/CD 3.txt"), "old");
    // The text of the question box and the text of the box that confirms the export.
    struct Answered {
        QString question;
        QString confirmation;
    };
    Answered text, project, single;
    // The question, answered with `answer`, then the confirmation.
    const auto answerQuestion = [](Answered& into, QMessageBox::StandardButton answer) {
        WhenModal([&into, answer](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            into.question = box->text();
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            auto confirmation = AnswerBox(QMessageBox::Ok);
            WhenModal([&into, confirmation](QWidget*) {
                if (!confirmation->seen)
                    return false;
                into.confirmation = confirmation->text;
                return true;
            });
            box->button(answer)->click();
            return true;
        });
    };
    // Three exports in turn: text files with No, projects with Yes, then text into a folder with
    // one earlier file, answered No.
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TResultDlg*>(w);
        if (!dlg)
            return false;
        AnswerFileDialog({textDir});
        answerQuestion(text, QMessageBox::No);
        dlg->text_btn->click();
        AnswerFileDialog({projectDir});
        answerQuestion(project, QMessageBox::Yes);
        dlg->save_btn->click();
        AnswerFileDialog({singleDir});
        answerQuestion(single, QMessageBox::No);
        dlg->text_btn->click();
        dlg->cancel_btn->click();
        return true;
    });
    m.optimize_btn->click();

    // The question counts the earlier files and names the highest one.
    EXPECT_EQ(text.question, QStringLiteral("This folder also holds 2 files of an earlier export, "
                                            "up to \"CD 31.txt\". Remove them?"));
    // Answering No keeps the earlier files, and the confirmation says how many.
    EXPECT_EQ(text.confirmation, QStringLiteral("Results saved to : ") + textDir +
                                     QStringLiteral("/\n2 files of an earlier export were kept."));
    // The new CD 1 and CD 2 exports sit beside the kept files and the files that did not match.
    EXPECT_EQ(QDir(textDir).entryList(QDir::Files, QDir::Name),
              (QStringList{"CD 03.txt", "CD 1.txt", "CD 2.txt", "CD 3.txt", "CD 31.txt", "CD 4.txt.bak",
                           "cd 4.txt"}));
    EXPECT_EQ(project.question, QStringLiteral("This folder also holds 2 files of an earlier export, "
                                               "up to \"CD 7.pwp\". Remove them?"));
    // With Yes the earlier files are removed and the confirmation has no extra line.
    EXPECT_EQ(project.confirmation, QStringLiteral("Results saved to : ") + projectDir + QLatin1Char('/'));
    EXPECT_EQ(QDir(projectDir).entryList(QDir::Files, QDir::Name), (QStringList{"CD 1.pwp", "CD 2.pwp"}));
    // One earlier file is named on its own instead of being counted.
    EXPECT_EQ(single.question,
              QStringLiteral("This folder also holds a file of an earlier export, \"CD 3.txt\". Remove it?"));
    EXPECT_EQ(single.confirmation, QStringLiteral("Results saved to : ") + singleDir +
                                       QStringLiteral("/\n1 file of an earlier export was kept."));
}

TEST_F(MainWindowTest, AFullDiskIsToldOnceAndKeepsTheSettings)
{
    // A 256 KiB disk, filled later, so writing the settings fails for lack of space.
    SmallDisk disk(256 * 1024);
    ASSERT_TRUE(disk.Ok()) << disk.error().toStdString();
    // Clears the record of an earlier report so this test can see the warning; it is cleared again
    // at the end for the tests that follow.
    ResetSettingsFailureReport();
    // Points the per-user configuration into the small disk, so the settings are written there.
    qputenv("XDG_CONFIG_HOME", disk.file(QStringLiteral(".config")).toUtf8());
    // Both settings are written while the disk still has room.
    ASSERT_TRUE(WriteSetting(QStringLiteral("CustomSize"), QStringLiteral("700")));
    ASSERT_TRUE(WriteSetting(QStringLiteral("WebHost"), QStringLiteral("https://127.0.0.1:1")));
    disk.Fill();
    // The settings file is read after the fill, so its contents can later show that failed writes
    // left it alone.
    const QByteArray hive = [] {
        QFile f(HiveFilePath(RegRoot::CurrentUser));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(hive.isEmpty());
    // The failure is reported once, in a box that comes after start.
    auto told = AnswerBox(QMessageBox::Ok);
    Tmain& m = Start();
    UI_WAIT_EQ(told->seen, true);
    EXPECT_EQ(told->text, QStringLiteral("Settings could not be saved: No space left on device"));
    EXPECT_EQ(told->title, QStringLiteral("Warning"));
    // More failing writes say nothing more; the file keeps what it had.
    auto again = AnswerBox(QMessageBox::Ok);
    // A further change and the close both try to write again.
    SetCustomSize(m, QStringLiteral("900"), 0);
    m.close();
    // Posted and pending events are processed, so a late second box would have shown before it is
    // checked for.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(again->seen);
    QFile f(HiveFilePath(RegRoot::CurrentUser));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), hive);
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QStringLiteral("700"));
    // The window is destroyed before the small disk goes out of scope.
    main.reset();
    ResetSettingsFailureReport();
}

TEST_F(MainWindowTest, AProjectLineOfMillionsOfCharactersIsShownShortAndRefused)
{
    const QString kept = files->write(QStringLiteral("kept.bin"), "x");
    // The header, a line of 4 MiB of one letter, then a real path with an empty folder column. The
    // lines end in LF alone.
    const QString project = files->write(
        QStringLiteral("long.pwp"), ";\n;type=0\n" + QByteArray(4 * 1024 * 1024, 'n') + "\n" + kept.toUtf8() + "\t\n");
    Tmain& m = Start();
    // Every line a label shows during the load (the progress, the box telling what was left
    // out) is short enough to lay out at once.
    qsizetype longest = 0;
    // A zero-interval timer fires whenever the event loop is idle, nested loops of the progress
    // and message dialogs included. On each tick it measures every line of every label in the
    // active modal widget.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QLabel* label : QApplication::activeModalWidget()
                                 ? QApplication::activeModalWidget()->findChildren<QLabel*>()
                                 : QList<QLabel*>())
            for (const QString& line : label->text().split(QLatin1Char('\n')))
                longest = std::max(longest, line.size());
    });
    watch.start(0);
    auto box = AnswerBox(QMessageBox::Ok);
    AnswerFileDialog({project});
    m.findChild<QAction*>(QStringLiteral("load_mnu"))->trigger();
    watch.stop();
    // No label line was longer than 301 characters.
    EXPECT_LE(longest, 301);
    // The long line is refused while the path after it still loads.
    EXPECT_EQ(TopTexts(m), QStringList{"kept.bin"});
    QStringList refusals;
    for (const QByteArray& line : m.Log()->Lines())
        if (line.contains("Rejecting project line"))
            refusals << QString::fromUtf8(line);
    // The long line is refused once, and its log entry is kept under 5000 characters.
    ASSERT_EQ(refusals.size(), 1);
    EXPECT_LT(refusals.first().size(), 5000);
}

TEST_F(MainWindowTest, TheAddFilesDialogIsMadeWhenFirstUsed)
{
    Tmain& m = Start();
    // The window starts with no dialog named "OD"; the first Add Files creates it.
    EXPECT_EQ(m.findChild<QFileDialog*>(QStringLiteral("OD")), nullptr);
    const QString a = files->write(QStringLiteral("a.bin"), "a");
    AnswerFileDialog({a});
    m.addfiles_btn->click();
    EXPECT_NE(m.findChild<QFileDialog*>(QStringLiteral("OD")), nullptr);
    EXPECT_EQ(TopTexts(m), QStringList{"a.bin"});
}

// By default a plan leaves room for the file system, and the results say nothing about it;
// a stored choice is kept.
TEST_F(MainWindowTest, PlansLeaveRoomForTheFileSystemByDefault)
{
    // The stored choice runs through "", "1" and "0", each in a fresh window.
    const QString a = files->write(QStringLiteral("a.bin"), QByteArray(10, 'a'));
    for (const char* stored : {"", "1", "0"}) {
        SCOPED_TRACE(stored);
        // An empty value reads as none stored.
        WriteSetting(QStringLiteral("FileSystemRoom"), QString::fromLatin1(stored));
        Tmain& m = Start();
        // The file is added directly, with no dialog.
        m.List().AddFile(a, nullptr);
        // Starts as true, so if the results dialog never shows, the cases that leave room fail.
        bool warned = true;
        WhenModal([&](QWidget* w) {
            auto* dlg = qobject_cast<TResultDlg*>(w);
            if (!dlg)
                return false;
            warned = dlg->room_lbl->isVisibleTo(dlg);
            dlg->cancel_btn->click();
            return true;
        });
        m.optimize_btn->click();
        // Only "0" turns the room off; "" and "1" keep it, and only then must the warning be
        // hidden.
        const bool room = QLatin1String(stored) != QLatin1String("0");
        EXPECT_EQ(warned, !room);
        bool checked = false;
        // The Settings checkbox must show the same choice; rejecting the dialog stores nothing.
        WhenModal([&](QWidget* w) {
            auto* dlg = qobject_cast<TSettingsDlg*>(w);
            if (!dlg)
                return false;
            checked = dlg->fsroom_chk->isChecked();
            dlg->reject();
            return true;
        });
        m.settings_btn->click();
        EXPECT_EQ(checked, room);
        // The list is emptied and the window destroyed, so the next round starts a new one.
        m.List().Reset();
        main->close();
        main.reset();
    }
}

TEST_F(MainWindowTest, BurnWritesProjectFilesAndOffersTheBurnerDownload)
{
    const QString a = files->write(QStringLiteral("a.bin"), QByteArray(10, 'a'));
    Tmain& m = Start();
    Drop(m, {a});
    UI_WAIT_EQ(m.List().Tree().TopLevelCount(), 1);
    // Yes on the question opens the download link, which the test records.
    std::shared_ptr<BoxSeen> question;
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TResultDlg*>(w);
        if (!dlg)
            return false;
        question = AnswerBox(QMessageBox::Yes);
        dlg->burn_btn->click();
        return true;
    });
    m.optimize_btn->click();
    ASSERT_TRUE(question && question->seen);
    EXPECT_EQ(question->text,
              QStringLiteral(
                  "Pyrewrite is required to burn CDs or DVDs. Do you want to download it now ?"));
    EXPECT_EQ(question->title, QStringLiteral("Warning"));
    EXPECT_EQ(question->icon, QMessageBox::Warning);
    // The question offers two buttons.
    EXPECT_EQ(question->buttons.size(), 2);
    EXPECT_EQ(OpenedLinks(), QStringList{Links().burnerDownload});
    // Burning first writes the plan as project files in the data folder.
    EXPECT_TRUE(QFile::exists(DataFolderPath() + QStringLiteral("fdlout_0.pwp")));
    EXPECT_TRUE(m.centralWidget()->isEnabled() && m.menuBar()->isEnabled());
}

// No custom size has been stored, so choosing the custom entry gives a capacity of zero.
TEST_F(MainWindowTest, CapacityZeroSaysInvalidCustomSizeAndOpensSettings)
{
    const QString a = files->write(QStringLiteral("a.bin"), "abc");
    Tmain& m = Start();
    Drop(m, {a});
    UI_WAIT_EQ(m.List().Tree().TopLevelCount(), 1);
    m.media_cmb->setCurrentIndex(m.media_cmb->count() - 1);
    // With zero capacity the item is marked too big as soon as the custom entry is chosen.
    EXPECT_EQ(m.List().Tree().TopLevel(0)->ImageIndex(), 3);

    auto box = AnswerBox(QMessageBox::Ok);
    bool settingsShown = false;
    // Closing the Settings dialog without Ok leaves the custom size unset.
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TSettingsDlg*>(w);
        if (!dlg)
            return false;
        settingsShown = true;
        dlg->close(); // closed without "Ok": nothing is stored
        return true;
    });
    m.optimize_btn->click();
    EXPECT_TRUE(box->seen);
    // The message comes first, then the Settings dialog opens.
    EXPECT_EQ(box->text, QStringLiteral("Invalid custom size"));
    EXPECT_EQ(box->title, QStringLiteral("Fardello"));
    EXPECT_TRUE(settingsShown);
    EXPECT_TRUE(ReadSetting(QStringLiteral("CustomSize")).isEmpty());
}

TEST_F(MainWindowTest, EmptyListSaysNoFilesToOptimize)
{
    Tmain& m = Start();
    auto box = AnswerBox(QMessageBox::Ok);
    // The menu action is used here instead of the button.
    m.findChild<QAction*>(QStringLiteral("optimize_mnu"))->trigger();
    EXPECT_EQ(box->text, QStringLiteral("No files to optimize"));
}

TEST_F(MainWindowTest, OversizedItemShowsItsMessageAndIcon)
{
    const QString small = files->write(QStringLiteral("small.bin"), QByteArray(10, 's'));
    const QString big = files->write(QStringLiteral("big.bin"), QByteArray(1536, 'b'));
    Tmain& m = Start();
    // Unit index 1 is kilobytes, so the capacity is 1024 bytes.
    SetCustomSize(m, QStringLiteral("1"), 1); // 1 Kb.
    m.media_cmb->setCurrentIndex(m.media_cmb->count() - 1);
    Drop(m, {small, big});
    UI_WAIT_EQ(m.List().Tree().TopLevelCount(), 2);
    auto box = AnswerBox(QMessageBox::Ok);
    m.optimize_btn->click();
    // 1536 bytes is 1.5 Kb, more than the 1 Kb medium.
    EXPECT_EQ(box->text, QStringLiteral("A file/group is bigger than the media space\n\r") + big +
                             QStringLiteral(" [1.5 Kb.]"));
    // Sorted heaviest first; the big one carries the "too big" icon.
    EXPECT_EQ(m.List().Tree().TopLevel(0)->Text(), big);
    EXPECT_EQ(m.List().Tree().TopLevel(0)->ImageIndex(), 3);
    EXPECT_EQ(m.List().Tree().TopLevel(1)->ImageIndex(), 0);
    // A refused plan leaves the window enabled.
    EXPECT_TRUE(m.centralWidget()->isEnabled() && m.menuBar()->isEnabled());
}

TEST_F(MainWindowTest, DroppedFolderArrivesAsAGroupAndMoveOnlyIsRefused)
{
    // Photos holds the 2019 folder, which holds a 7-byte file.
    files->write(QStringLiteral("Photos/2019/p.jpg"), QByteArray(7, 'p'));
    const QString loose = files->write(QStringLiteral("loose.txt"), "12");
    Tmain& m = Start();

    // A source that offers only moving is refused.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(loose)});
    // A drag that only offers moving is refused when it moves over the view.
    QDragMoveEvent move(m.tv->viewport()->rect().center(), Qt::MoveAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(m.tv->viewport(), &move);
    EXPECT_FALSE(move.isAccepted());
    // Even when it is delivered, a move-only drop takes nothing and is not accepted: the
    // source would otherwise delete what it believes was moved.
    QDropEvent moveDrop(m.tv->viewport()->rect().center(), Qt::MoveAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(m.tv->viewport(), &moveDrop);
    EXPECT_FALSE(moveDrop.isAccepted());
    // A refused drop leaves nothing queued.
    EXPECT_TRUE(m.DropList.isEmpty());

    // Copy and Move both offered: the drop is taken as a copy.
    Drop(m, {files->file(QStringLiteral("Photos")), loose}, Qt::CopyAction | Qt::MoveAction);
    // The drop only posts; the work happens once the event loop runs.
    EXPECT_EQ(m.List().Tree().TopLevelCount(), 0);
    // The two paths wait in DropList until the event loop runs.
    EXPECT_EQ(m.DropList.size(), 2);
    UI_WAIT_EQ(m.List().Tree().TopLevelCount(), 2);
    TreeNode* photos = m.List().Tree().TopLevel(0);
    EXPECT_EQ(photos->Text(), QStringLiteral("Photos"));
    // The folder comes in as a group with its subfolder as a group inside it.
    EXPECT_EQ(ChildTexts(photos), QStringList{"2019"});
    EXPECT_EQ(photos->Weight(), 7);
    EXPECT_EQ(m.List().Tree().TopLevel(1)->Text(), loose);
    EXPECT_TRUE(m.DropList.isEmpty());
    // 7 bytes of photo plus the 2-byte loose file make 9.
    EXPECT_EQ(m.List().TotalWeight(), 9);
}

// A dropped file whose name is not UTF-8 arrives under the name it has on disk.
TEST_F(MainWindowTest, DroppedNamesKeepTheirBytes)
{
    // The file is created with ::open from raw bytes, so no conversion of the name takes place.
    const QByteArray raw = QFile::encodeName(files->path()) + "/caf\xE9.txt";
    const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    Tmain& m = Start();
    // The URL is built from the percent-encoded raw bytes, with "/" left as it is.
    DropUrls(m, {QUrl::fromEncoded("file://" + raw.toPercentEncoding("/"))});
    ASSERT_EQ(m.DropList.size(), 1);
    // Encoding the queued name again gives back exactly the bytes on disk.
    EXPECT_EQ(EncodeFileName(m.DropList[0]), raw);
    UI_WAIT_EQ(m.List().Tree().TopLevelCount(), 1);
    // The tree keeps the same name, and the file is found and weighed as 3 bytes.
    EXPECT_EQ(EncodeFileName(m.List().Tree().TopLevel(0)->Text()), raw);
    EXPECT_EQ(m.List().TotalWeight(), 3);
}

TEST_F(MainWindowTest, CommandLineProjectLoadsAtStart)
{
    const QString a = files->write(QStringLiteral("a.bin"), QByteArray(5, 'a'));
    const QString b = files->write(QStringLiteral("b.bin"), QByteArray(6, 'b'));
    // A UTF-8 project with a folder column for the second file.
    const QString project = files->write(
        QStringLiteral("my project.pwp"),
        ("\xEF\xBB\xBF;fardello\r\n;type=0\r\n" + a + "\r\n" + b + "\tKeep\\Deep\\").toUtf8());
    // The path is passed wrapped in double quotes, and still loads.
    Tmain& m = Start({QLatin1Char('"') + project + QLatin1Char('"')});
    ItemTree& tree = m.List().Tree();
    ASSERT_EQ(tree.TopLevelCount(), 2);
    EXPECT_EQ(tree.TopLevel(0)->Text(), a);
    EXPECT_EQ(tree.TopLevel(1)->Text(), QStringLiteral("Keep"));
    // Keep weighs b.bin's 6 bytes; 5 + 6 = 11 appears as "11   b.".
    EXPECT_EQ(tree.TopLevel(1)->Weight(), 6);
    EXPECT_EQ(m.size_lbl->text(), QStringLiteral("Total size : 11   b."));
}

TEST_F(MainWindowTest, ShortCommandLineLoadsNothing)
{
    // A three-character argument loads nothing.
    Tmain& m = Start({QStringLiteral("a.p")});
    EXPECT_EQ(m.List().Tree().TopLevelCount(), 0);
}

TEST_F(MainWindowTest, QuitRunsTheCloseSequenceAndRemembersTheGeometry)
{
    Tmain& m = Start();
    // Within the offscreen screen (800 x 800), frame included.
    m.resize(700, 560);
    // Quit hides the window and stores its geometry.
    m.findChild<QAction*>(QStringLiteral("quit_mnu"))->trigger();
    EXPECT_FALSE(m.isVisible());
    EXPECT_FALSE(ReadSetting(QStringLiteral("MainWindowGeometry")).isEmpty());
    // The window is destroyed so the next Start builds a new one from the stored geometry.
    main.reset();

    Tmain& again = Start();
    EXPECT_EQ(again.size(), QSize(700, 560));
}

TEST(QtFilterFromVcl, ConvertsTheClassicFilterText)
{
    // Each case is a description and pattern text with "|" between them, and the filter expected
    // back.
    const struct {
        const char* vcl;
        const char* qt;
    } cases[] = {
        {"All Files (*.*)|*.*", "All Files (*)"},
        {"Fardello / Pyrewrite Project (*.pwp)|*.pwp", "Fardello / Pyrewrite Project (*.pwp)"},
        {"All Supported Audio Files|*.mp1;*.mp2|OGG Files|*.ogg",
         "All Supported Audio Files (*.mp1 *.mp2);;OGG Files (*.ogg)"},
    };
    // "*.*" turns into "*". Patterns joined by ";" are joined by spaces inside parentheses. A
    // description that already shows its patterns does not get them twice. Several filters are
    // joined by ";;".
    for (const auto& c : cases)
        EXPECT_EQ(QtFilterFromVcl(QString::fromUtf8(c.vcl)), QString::fromUtf8(c.qt)) << c.vcl;
}
