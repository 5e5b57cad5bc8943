// What users expect of a desktop window: Save List and loading it back, the weight column,
// the hint of an empty list, message-box icons, hints, and windows that fit their screen.

#include "app/core/formatting.h"
#include "app/ui/groupnamedlg.h"
#include "app/ui/itemtreemodel.h"
#include "app/ui/msgdlg.h"
#include "app/ui/platform.h"
#include "app/ui/resultdlg.h"
#include "app/ui/windowfit.h"
#include "uitest.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QWindow>

using namespace fardello;
using namespace fardello::uitest;

namespace {

// Answers the next file dialog (open or save) with one path.
void AnswerFileDialog(const QString& path)
{
    // The callback returns false for any modal widget that is not a file dialog, so such a widget
    // is not taken as answered here.
    WhenModal([path](QWidget* w) {
        auto* fd = qobject_cast<QFileDialog*>(w);
        if (!fd)
            return false;
        // A folder picker takes the whole path as its directory, while an open or save dialog gets
        // the folder and the file name separately.
        if (fd->fileMode() == QFileDialog::Directory) {
            fd->setDirectory(path);
        } else {
            fd->setDirectory(QFileInfo(path).absolutePath());
            // The name box is looked up by object name; where no such child exists, only the
            // folder is set before accepting.
            if (auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(QFileInfo(path).fileName());
        }
        // Accepting through the meta-object stands for the user's press of the dialog's accept
        // button.
        QMetaObject::invokeMethod(fd, "accept");
        return true;
    });
}

// The whole tree: each node's depth, text and weight, and the weight column's text.
QStringList Dump(Tmain& m)
{
    // One line per node: two spaces per level, then text, raw weight and the weight column's text,
    // so a level-1 node with weight 70 starts with two spaces and carries " 70 " before its
    // formatted size.
    QStringList out;
    ItemTreeModel* model = m.Model();
    m.List().Tree().ForEachNode([&](const TreeNode* n) {
        // The weight is read from the node's own row, moved to the weight column.
        const QModelIndex weight = model->IndexOf(n).siblingAtColumn(ItemTreeModel::WeightColumn);
        out << QString(n->Level() * 2, QLatin1Char(' ')) + n->Text() + QLatin1Char(' ') +
                   QString::number(n->Weight()) + QLatin1Char(' ') + model->data(weight).toString();
    });
    return out;
}

// Pixels of the text colour in the middle band of the tree's viewport.
int InkInTheMiddle(Tmain& m)
{
    // The viewport is grabbed after painting, so the count reflects what the user would see.
    const QImage image = m.tv->viewport()->grab().toImage();
    const QColor base = m.tv->palette().color(QPalette::Base);
    int ink = 0;
    // Only the band from two fifths to three fifths of the height is scanned; for a 500-pixel
    // viewport that is rows 200 to 299. Any pixel that differs from the base colour counts, not
    // only text.
    for (int y = image.height() * 2 / 5; y < image.height() * 3 / 5; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != base)
                ++ink;
    return ink;
}

QAction* Action(Tmain& m, const char* name)
{
    // Actions are found by object name, so a renamed action makes this return null.
    return m.findChild<QAction*>(QString::fromLatin1(name));
}

// The fixture has no members of its own; each test starts the main window through WindowTest.
class PolishTest : public WindowTest {};

} // namespace

TEST_F(PolishTest, SaveListThenLoadProjectGivesBackTheSameTreeGroupsAndWeights)
{
    files->write(QStringLiteral("Archive/Photos/p1.jpg"), QByteArray(3000, 'p'));
    files->write(QStringLiteral("Archive/Photos/p2.jpg"), QByteArray(2000, 'p'));
    files->write(QStringLiteral("Archive/notes.txt"), QByteArray(70, 'n'));
    files->mkdir(QStringLiteral("Archive/Empty"));
    // The loose file sits outside the folder and becomes the second top-level item.
    const QString loose = files->write(QStringLiteral("loose.bin"), QByteArray(5, 'l'));
    Tmain& m = Start();
    m.AddFolder(files->file(QStringLiteral("Archive")));
    m.List().AddFile(loose, nullptr);
    // Archive was added first, so index 1 is the loose file.
    TreeNode* looseNode = m.List().Tree().TopLevel(1);
    // The group name holds a backslash, and the group must survive the save and the reload too.
    ASSERT_NE(m.List().Group({looseNode}, QStringLiteral("Odds\\Ends")), nullptr);
    m.RefreshTotal();
    // The dump taken before saving is what the reload must reproduce line for line.
    const QStringList before = Dump(m);
    const QString caption = QStringLiteral("Fardello v") + ProgramVersionText();
    EXPECT_EQ(m.windowTitle(), caption);

    // The name has a space in it, and that name must show in the title.
    const QString saved = files->file(QStringLiteral("my list.pwp"));
    AnswerFileDialog(saved);
    QAction* saveList = Action(m, "savelist_mnu");
    ASSERT_NE(saveList, nullptr);
    EXPECT_EQ(saveList->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
    saveList->trigger();
    ASSERT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(m.ListFile(), saved);
    // The "[*]" in the title is where Qt marks unsaved changes, and a fresh save leaves the window
    // unmodified.
    EXPECT_EQ(m.windowTitle(), QStringLiteral("my list.pwp[*] - ") + caption);
    EXPECT_FALSE(m.isWindowModified());

    // A new list forgets the file; loading the saved one brings the same tree back.
    Action(m, "new_mnu")->trigger();
    // A new list empties the tree and drops the file name from the title.
    EXPECT_EQ(m.List().Tree().TopLevelCount(), 0);
    EXPECT_EQ(m.windowTitle(), caption);
    AnswerFileDialog(saved);
    Action(m, "load_mnu")->trigger();
    EXPECT_EQ(Dump(m), before);
    // 3000 + 2000 + 70 + 5 = 5075; the empty folder weighs nothing.
    EXPECT_EQ(m.List().TotalWeight(), 5075);
    EXPECT_EQ(m.windowTitle(), QStringLiteral("my list.pwp[*] - ") + caption);
    EXPECT_FALSE(m.isWindowModified());

    // A change after loading marks the title.
    m.List().Remove({m.List().Tree().TopLevel(1)});
    // Any change after a load must set the modified flag, even though the title text itself stays
    // the same.
    EXPECT_TRUE(m.isWindowModified());
}

TEST_F(PolishTest, ASaveThatFailsSaysSoWithTheErrorIcon)
{
    Tmain& m = Start();
    m.List().AddFile(files->write(QStringLiteral("a.bin"), "a"), nullptr);
    auto box = AnswerBox(QMessageBox::Ok);
    // The folder does not exist, so the write fails, SaveList returns false, and an error box
    // names the file.
    EXPECT_FALSE(m.SaveList(files->file(QStringLiteral("no/such/folder/list.pwp"))));
    ASSERT_TRUE(box->seen);
    EXPECT_EQ(box->title, QStringLiteral("Error"));
    EXPECT_EQ(box->icon, QMessageBox::Critical);
    EXPECT_TRUE(box->text.contains(QLatin1String("list.pwp"))) << box->text.toStdString();
    // A failed save must not adopt the path as the list's file.
    EXPECT_TRUE(m.ListFile().isEmpty());
}

TEST_F(PolishTest, WeightColumnShowsEachItemsWeightAndDoesNotSortOnClicks)
{
    files->write(QStringLiteral("Music/a.bin"), QByteArray(1536, 'a'));
    files->write(QStringLiteral("Music/b.bin"), QByteArray(100, 'b'));
    const QString big = files->write(QStringLiteral("big.bin"), QByteArray(2048, 'c'));
    Tmain& m = Start();
    m.List().AddFile(big, nullptr);
    m.AddFolder(files->file(QStringLiteral("Music")));
    ItemTreeModel* model = m.Model();
    ASSERT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Item"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Size"));
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Folder"));
    // big.bin was added before the folder, so Music is row 1.
    const QModelIndex music = model->index(1, ItemTreeModel::WeightColumn);
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), FormatSize(2048));
    // Music's weight is the sum of its files: 1536 + 100 = 1636.
    EXPECT_EQ(model->data(music).toString(), FormatSize(1636));
    // Row 0 under Music is expected to be a.bin, shown with its own weight.
    EXPECT_EQ(model->data(model->index(0, 1, music.siblingAtColumn(0))).toString(), FormatSize(1536));
    EXPECT_TRUE(model->data(music, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
    EXPECT_FALSE(m.tv->isHeaderHidden());

    // A click on the header changes nothing: the order is the list's own.
    QHeaderView* header = m.tv->header();
    // Sections are not clickable, so the click below must leave the rows in the list's own order.
    EXPECT_FALSE(header->sectionsClickable());
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    EXPECT_EQ(m.List().Tree().TopLevel(0)->Text(), big);

    // Audio mode counts playing time.
    auto question = AnswerBox(QMessageBox::Discard);
    // Switching to audio mode asks first; Discard is the answer given.
    m.audiocd_btn->click();
    EXPECT_TRUE(question->seen);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Duration"));
    // The expected text reads the weigher's value at 75 units per second: 90 × 75 = 6750 gives 90
    // seconds, shown as "1min 30sec".
    m.List().AudioWeigher = [](const QString&, TKLog*) { return std::optional<qint64>(90 * 75); };
    m.List().AddFile(files->write(QStringLiteral("x.wav"), "x"), nullptr);
    // After the Discard, row 0 is expected to be x.wav.
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), QStringLiteral("1min 30sec"));
}

TEST_F(PolishTest, AnEmptyListShowsWhatToDo)
{
    Tmain& m = Start();
    // A fixed size gives the ink count a known viewport to scan.
    m.resize(700, 560);
    EXPECT_EQ(m.tv->PlaceholderText(),
              QStringLiteral("Drop files and folders here, or use Add Files / Add Folders"));
    EXPECT_TRUE(m.tv->ShowsPlaceholder());
    // The hint must actually be painted in the middle band, not just stored as text.
    EXPECT_GT(InkInTheMiddle(m), 50);

    m.List().AddFile(files->write(QStringLiteral("a.bin"), "a"), nullptr);
    m.RefreshTotal();
    EXPECT_FALSE(m.tv->ShowsPlaceholder());
    // One row draws only at the top, so the middle band stays blank.
    EXPECT_EQ(InkInTheMiddle(m), 0);

    auto question = AnswerBox(QMessageBox::Discard);
    // Reset asks too, and once it is answered the empty list shows the hint again.
    m.reset_btn->click();
    EXPECT_TRUE(question->seen);
    EXPECT_TRUE(m.tv->ShowsPlaceholder());
}

// The list shows each file by its name, whatever the length of its folder, which has a column
// of its own (the whole path is in the tooltip); wider columns scroll sideways.
TEST_F(PolishTest, NamesStayVisibleWithTheirFoldersBeside)
{
    QString deep = QStringLiteral("Archive");
    // Twelve long folder levels make a path far wider than the 700-pixel window.
    for (int i = 0; i < 12; ++i)
        deep += QStringLiteral("/a rather long folder name %1").arg(i);
    const QString song = files->write(deep + QStringLiteral("/Track 01.flac"), "x");
    files->mkdir(QStringLiteral("Shelf/Empty"));
    Tmain& m = Start();
    m.resize(700, 500);
    m.List().AddFile(song, nullptr);
    m.AddFolder(files->file(QStringLiteral("Shelf")));
    ItemTreeModel* model = m.Model();
    const QModelIndex row = model->index(0, ItemTreeModel::TextColumn);
    EXPECT_EQ(model->data(row).toString(), QStringLiteral("Track 01.flac"));
    EXPECT_EQ(model->data(row, Qt::ToolTipRole).toString(), song);
    // The folder column holds the parent path, while the name column holds only the file name.
    EXPECT_EQ(model->data(row.siblingAtColumn(ItemTreeModel::FolderColumn)).toString(), QFileInfo(song).path());
    const QModelIndex shelf = model->index(1, ItemTreeModel::TextColumn);
    EXPECT_EQ(model->data(shelf).toString(), QStringLiteral("Shelf"));
    // A top-level folder added whole shows nothing in the folder column.
    EXPECT_EQ(model->data(shelf.siblingAtColumn(ItemTreeModel::FolderColumn)).toString(), QString());
    // An empty folder is a folder too.
    const QModelIndex empty = model->index(0, 0, shelf);
    // The empty subfolder still gets the group icon, and the model returns a decoration for it.
    EXPECT_EQ(m.List().Tree().TopLevel(1)->Child(0)->ImageIndex(), DispatchList::IconGroup);
    EXPECT_FALSE(model->data(empty, Qt::DecorationRole).isNull());

    // The name column is wide enough for the name, and the folder column can be scrolled to.
    QApplication::processEvents();
    const QFontMetrics fm(m.tv->font());
    EXPECT_GE(m.tv->header()->sectionSize(ItemTreeModel::TextColumn), fm.horizontalAdvance(QStringLiteral("Track 01.flac")));
    // Widening the folder column to the full path pushes the total width past the viewport, which
    // must bring up a sideways scroll range.
    m.tv->header()->resizeSection(ItemTreeModel::FolderColumn, fm.horizontalAdvance(QFileInfo(song).path()));
    QApplication::processEvents();
    EXPECT_GT(m.tv->horizontalScrollBar()->maximum(), 0);
}

TEST(MessageBoxIcons, EachKindDrawsItsIcon)
{
    // Each case pairs a message kind with its expected Qt icon and whether a picture is drawn;
    // kinds 0 and 9 draw none.
    const struct {
        int kind;
        QMessageBox::Icon icon;
        bool picture;
    } cases[] = {
        {0, QMessageBox::NoIcon, false},     {1, QMessageBox::Warning, true},
        {2, QMessageBox::Critical, true},    {3, QMessageBox::Question, true},
        {4, QMessageBox::Information, true}, {9, QMessageBox::NoIcon, false},
    };
    for (const auto& c : cases) {
        auto seen = AnswerBox(QMessageBox::Ok);
        // The zero argument is passed through for every kind; only the kind differs between cases.
        ShowMsgDlg(nullptr, QStringLiteral("Text"), 0, c.kind);
        ASSERT_TRUE(seen->seen) << c.kind;
        EXPECT_EQ(seen->icon, c.icon) << c.kind;
        EXPECT_EQ(seen->picture, c.picture) << c.kind;
    }
}

TEST_F(PolishTest, CommandsCarryHintsAndMenusTheirMnemonics)
{
    Tmain& m = Start();
    // Every listed button must carry a tooltip, and a failure names the button by its object name.
    for (QAbstractButton* b :
         std::initializer_list<QAbstractButton*>{m.addfiles_btn, m.addfolders_btn, m.remove_btn, m.reset_btn,
                                                m.group_btn, m.ungroup_btn, m.optimize_btn, m.datacd_btn,
                                                m.audiocd_btn, m.settings_btn, m.about_btn, m.drivers_btn})
        EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
    // The ampersand marks the mnemonic letter in each menu text.
    EXPECT_EQ(Action(m, "quit_mnu")->text(), QStringLiteral("&Quit"));
    EXPECT_EQ(Action(m, "Settings_mnu")->text(), QStringLiteral("&Settings"));
    EXPECT_EQ(Action(m, "about_mnu")->text(), QStringLiteral("&About..."));
    EXPECT_EQ(m.findChild<QMenu*>(QStringLiteral("help_mnu"))->title(), QStringLiteral("&Help"));
}

// Ctrl+S saves the list, as everywhere; the Settings moved to Ctrl+comma, and no two commands
// share a short-cut.
TEST_F(PolishTest, ShortcutsAreTheOnesEveryProgramUses)
{
    Tmain& m = Start();
    EXPECT_EQ(Action(m, "savelist_mnu")->shortcut(), QKeySequence(QKeySequence::Save));
    EXPECT_EQ(Action(m, "Settings_mnu")->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    // The map records each shortcut with the first action's name, so a second holder is reported
    // together with the first.
    QMap<QKeySequence, QString> taken;
    for (QAction* a : m.findChildren<QAction*>()) {
        if (a->shortcut().isEmpty())
            continue;
        EXPECT_FALSE(taken.contains(a->shortcut()))
            << a->shortcut().toString().toStdString() << ": " << a->objectName().toStdString() << " and "
            << taken.value(a->shortcut()).toStdString();
        taken.insert(a->shortcut(), a->objectName());
    }
    // Pressed, the keys open the Settings.
    m.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m));
    QString opened;
    // Whatever modal opens is recorded by object name and rejected, so the test does not block.
    WhenModal([&opened](QWidget* w) {
        opened = w->objectName();
        static_cast<QDialog*>(w)->reject();
        return true;
    });
    // The key goes to the tree view, and the Settings dialog must still open from there.
    QTest::keyClick(m.tv, Qt::Key_Comma, Qt::ControlModifier);
    UI_WAIT_EQ(opened, QStringLiteral("SettingsDlg"));
}

TEST_F(PolishTest, WindowsOpenInsideTheScreenAndKeepTheirTitlesWhole)
{
    Tmain& m = Start();
    const QRect area = m.screen()->availableGeometry();

    // A window larger than the screen comes back inside it.
    m.hide();
    // The window is made 400 by 300 pixels larger than the available area and moved 300 pixels in,
    // then shown again so the fit is applied.
    m.setGeometry(area.x() + 300, area.y() + 300, area.width() + 400, area.height() + 300);
    m.show();
    // The frame, title bar included, must lie inside the available area.
    EXPECT_TRUE(area.contains(m.frameGeometry())) << m.frameGeometry().width() << "x"
                                                  << m.frameGeometry().height();

    // A small dialog with a long caption is as wide as the caption needs.
    TGroupNameDlg* group = m.Dialogs().GroupNameDlg;
    const QString title = QStringLiteral("A caption far longer than what this small dialog holds");
    group->setWindowTitle(title);
    int width = 0;
    // Only the group dialog is answered; its width is read while it is open.
    WhenModal([&](QWidget* w) {
        if (w != group)
            return false;
        width = w->width();
        static_cast<QDialog*>(w)->reject();
        return true;
    });
    group->AskName();
    // The width must hold the whole caption yet stay no wider than the screen's available area.
    EXPECT_GE(width, TitleWidth(title));
    EXPECT_LE(width, area.width());
}

TEST_F(PolishTest, ResultsDialogCanBeEnlargedAndItsListsGrow)
{
    Tmain& m = Start();
    TResultDlg* results = m.Dialogs().ResultDlg;
    results->show();
    const QSize small = results->size();
    const int treeWidth = results->tv->width();
    const int wasteHeight = results->waste_lst->height();
    // Differing minimum and maximum sizes mean the dialog can be resized.
    EXPECT_NE(results->minimumSize(), results->maximumSize());
    results->resize(small + QSize(200, 150));
    QApplication::processEvents();
    // The resize must be honoured exactly, and both lists must take up the extra room.
    EXPECT_EQ(results->size(), small + QSize(200, 150));
    EXPECT_GT(results->tv->width(), treeWidth);
    EXPECT_GT(results->waste_lst->height(), wasteHeight);
    // The dialog is hidden at the end because the test showed it itself.
    results->hide();
}
