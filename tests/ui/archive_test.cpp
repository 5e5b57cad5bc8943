// The window's archive: Find in Archive, Media Written with Forget, Check a Disc on real images
// made by xorriso, and "Skip files already archived" when adding.

#include "app/ui/checkdlg.h"
#include "app/ui/finddlg.h"
#include "app/ui/mediadlg.h"
#include "archivefixture.h"
#include "uitest.h"
#include "util/settings.h"

#include <QAction>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include <sys/stat.h>

using namespace fardello;
using namespace fardello::uitest;
namespace at = fardello::archive::test;

namespace {

// Reads one column of every top-level row in display order, so a test compares a whole list at
// once.
QStringList Column(const QTreeWidget* list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(column);
    return texts;
}

// The SHA-256 of the whole file, or an empty array when the file cannot be opened; the
// damaged-catalog test requires a non-empty digest before it compares.
QByteArray Digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

class ArchiveTest : public WindowTest {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Only a path: no catalog file exists until a test records media.
        catalogPath = files->file(QStringLiteral("catalog.sqlite"));
    }

    std::unique_ptr<archive::Catalog> MakeCatalog()
    {
        // The catalog is open as long as the returned pointer lives; the tests keep it in a block
        // or helper so it is gone before a dialog opens the same file.
        return archive::Catalog::Open(at::Bytes(catalogPath), true);
    }

    // Types into the search box and waits until that text's search has been shown.
    static void Type(TFindDlg& dlg, const QString& text)
    {
        // Counted before typing, so the wait needs a search newer than any already shown.
        const int before = dlg.SearchesShown();
        dlg.find_txt->clear();
        QTest::keyClicks(dlg.find_txt, text);
        // The typing timer must also have stopped, so that the search shown was started after the
        // last key.
        UI_WAIT_EQ(dlg.SearchesShown() > before && !dlg.typing_tmr->isActive(), true);
        // The search that answered was the one for the last key.
        QTest::qWait(50);
        // Then the status must have left "Searching...", so the rows and status belong to a
        // finished search.
        UI_WAIT_EQ(dlg.status_lbl->text() != QStringLiteral("Searching..."), true);
    }

    // "CD 1" with 3 files in Photos, "CD 2" with 2 in Music.
    void RecordTwoMedia()
    {
        auto catalog = MakeCatalog();
        catalog->Record(at::SampleMedium("CD 1", "V1"), at::SampleFiles("Photos", 3));
        catalog->Record(at::SampleMedium("CD 2", "V2"), at::SampleFiles("Music", 2));
    }

    QString catalogPath;
};

TEST_F(ArchiveTest, FindShowsTheFilesOnTheMediaAsTheUserTypes)
{
    RecordTwoMedia();
    // Opening the dialog runs one search on its own, with an empty status.
    TFindDlg dlg(nullptr, catalogPath);
    dlg.show();
    UI_WAIT_EQ(dlg.SearchesShown(), 1);
    EXPECT_TRUE(dlg.status_lbl->text().isEmpty());

    // Each case gives the typed text with the names, folders, media and status expected; an empty
    // folders list leaves the folder column unchecked, as for "*.dat". "PHOTOS/F1" finds
    // /Photos/f1.dat, so matching ignores case and takes in the folder.
    const struct {
        const char* typed;
        QStringList names, folders, media;
        const char* status;
    } cases[] = {
        {"PHOTOS/F1", {"f1.dat"}, {"/Photos"}, {"CD 1"}, "1 file found."},
        {"music", {"f0.dat", "f1.dat"}, {"/Music", "/Music"}, {"CD 2", "CD 2"}, "2 files found."},
        {"*.dat", {"f0.dat", "f1.dat", "f2.dat", "f0.dat", "f1.dat"}, {}, {"CD 1", "CD 1", "CD 1", "CD 2", "CD 2"},
         "5 files found."},
        {"nothing here", {}, {}, {}, "No file found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(dlg, QString::fromUtf8(c.typed));
        EXPECT_EQ(Column(dlg.result_lst, TFindDlg::NameColumn), c.names);
        if (!c.folders.isEmpty()) {
            EXPECT_EQ(Column(dlg.result_lst, TFindDlg::FolderColumn), c.folders);
        }
        EXPECT_EQ(Column(dlg.result_lst, TFindDlg::MediumColumn), c.media);
        EXPECT_EQ(dlg.status_lbl->text(), QString::fromUtf8(c.status));
    }
    // f2.dat of SampleFiles weighs 2 bytes.
    Type(dlg, QStringLiteral("photos/f2"));
    ASSERT_EQ(dlg.result_lst->topLevelItemCount(), 1);
    // The size text starts with the 2 of its 2 bytes.
    EXPECT_TRUE(dlg.result_lst->topLevelItem(0)->text(TFindDlg::SizeColumn).startsWith(QLatin1Char('2')));
    EXPECT_FALSE(dlg.result_lst->topLevelItem(0)->text(TFindDlg::DateColumn).isEmpty());
}

TEST_F(ArchiveTest, ALaterSearchReplacesAnEarlierOneAndLargeResultsAreCapped)
{
    {
        auto catalog = MakeCatalog();
        // ShownAtMost + 5 files; the expected status "1,000 of 1,005" holds only while ShownAtMost
        // is 1000.
        catalog->Record(at::SampleMedium("DVD 1", "V1"), at::SampleFiles("Big", TFindDlg::ShownAtMost + 5));
        catalog->Record(at::SampleMedium("DVD 2", "V2"), at::SampleFiles("Small", 1));
    }
    TFindDlg dlg(nullptr, catalogPath);
    dlg.show();
    Type(dlg, QStringLiteral("big"));
    EXPECT_EQ(dlg.result_lst->topLevelItemCount(), TFindDlg::ShownAtMost);
    EXPECT_EQ(dlg.status_lbl->text(), QStringLiteral("The first 1,000 of 1,005 files found are shown."));

    // Two searches started one after the other: only the later one is shown.
    dlg.find_txt->setText(QStringLiteral("big"));
    // Both searches are started with no wait between them, so the answer for "big" can still
    // arrive after the one for "small".
    dlg.Search();
    dlg.find_txt->setText(QStringLiteral("small"));
    dlg.Search();
    UI_WAIT_EQ(dlg.status_lbl->text(), QStringLiteral("1 file found."));
    // The extra wait leaves time for a late "big" answer to replace the list, which the check
    // below would then catch.
    QTest::qWait(100);
    EXPECT_EQ(Column(dlg.result_lst, TFindDlg::MediumColumn), QStringList{"DVD 2"});
}

TEST_F(ArchiveTest, FindWithoutACatalogSaysSoAndMakesNone)
{
    TFindDlg dlg(nullptr, catalogPath);
    dlg.show();
    UI_WAIT_EQ(dlg.status_lbl->text(), QStringLiteral("No medium has been recorded yet."));
    Type(dlg, QStringLiteral("photo"));
    EXPECT_EQ(dlg.status_lbl->text(), QStringLiteral("No medium has been recorded yet."));
    EXPECT_EQ(dlg.result_lst->topLevelItemCount(), 0);
    // Checked after each dialog: neither creates the catalog by opening or searching it.
    EXPECT_FALSE(QFile::exists(catalogPath));

    TMediaDlg media(nullptr, catalogPath);
    EXPECT_EQ(media.status_lbl->text(), QStringLiteral("No medium has been recorded yet."));
    EXPECT_EQ(media.media_lst->topLevelItemCount(), 0);
    EXPECT_FALSE(media.forget_btn->isEnabled());
    EXPECT_FALSE(QFile::exists(catalogPath));
}

TEST_F(ArchiveTest, ADamagedOrForeignCatalogIsNamedAndLeftAsItWas)
{
    // Two unusable catalogs: a plain text file, and an SQLite database with a table of its own
    // made by the sqlite3 tool.
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"text", [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("CD 1: photos\n");
         }},
        {"foreign", [](const QString& p) {
             QProcess::execute(QStringLiteral("sqlite3"), {p, QStringLiteral("CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('x');")});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case in its own sub-folder, so both files can be named catalog.sqlite.
        const QString path = files->file(QStringLiteral("%1/catalog.sqlite").arg(QLatin1String(c.name)));
        files->mkdir(QLatin1String(c.name));
        c.make(path);
        // Taken before the dialogs open and compared after both have run, so any write to the file
        // fails the case.
        const QByteArray before = Digest(path);
        ASSERT_FALSE(before.isEmpty());

        TFindDlg dlg(nullptr, path);
        dlg.show();
        Type(dlg, QStringLiteral("photos"));
        EXPECT_TRUE(dlg.status_lbl->text().startsWith(QStringLiteral("The archive catalog cannot be used: ")));
        EXPECT_TRUE(dlg.status_lbl->text().contains(path)) << dlg.status_lbl->text().toStdString();
        EXPECT_EQ(dlg.result_lst->topLevelItemCount(), 0);

        TMediaDlg media(nullptr, path);
        EXPECT_TRUE(media.status_lbl->text().contains(path));
        EXPECT_FALSE(media.forget_btn->isEnabled());
        EXPECT_EQ(Digest(path), before);
    }
}

TEST_F(ArchiveTest, MediaWrittenListsTheMediaAndForgetAsksFirst)
{
    RecordTwoMedia();
    TMediaDlg dlg(nullptr, catalogPath);
    dlg.show();
    EXPECT_EQ(Column(dlg.media_lst, TMediaDlg::NameColumn), (QStringList{"CD 1", "CD 2"}));
    EXPECT_EQ(Column(dlg.media_lst, TMediaDlg::FilesColumn), (QStringList{"3", "2"}));
    EXPECT_EQ(Column(dlg.media_lst, TMediaDlg::TypeColumn), (QStringList{"DVD", "DVD"}));
    // Forget stays off until a row is chosen.
    EXPECT_FALSE(dlg.forget_btn->isEnabled());

    dlg.media_lst->setCurrentItem(dlg.media_lst->topLevelItem(0));
    ASSERT_TRUE(dlg.forget_btn->isEnabled());
    // No keeps the medium; Yes forgets it.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        auto box = AnswerBox(answer);
        dlg.forget_btn->click();
        ASSERT_TRUE(box->seen);
        EXPECT_TRUE(box->text.contains(QStringLiteral("CD 1")));
    }
    const auto catalog = archive::Catalog::Open(at::Bytes(catalogPath), false);
    const auto remembered = catalog->Media(false);
    // The catalog now answers only CD 2, while the dialog keeps two rows and marks CD 1 as
    // forgotten.
    ASSERT_EQ(remembered.size(), 1u);
    EXPECT_EQ(remembered[0].record.name, "CD 2");
    ASSERT_EQ(dlg.media_lst->topLevelItemCount(), 2);
    EXPECT_EQ(dlg.media_lst->topLevelItem(0)->text(TMediaDlg::NameColumn), QStringLiteral("CD 1 (forgotten)"));
    dlg.media_lst->setCurrentItem(dlg.media_lst->topLevelItem(0));
    // A forgotten medium cannot be forgotten again.
    EXPECT_FALSE(dlg.forget_btn->isEnabled());

    // Its files are not found any more.
    TFindDlg find(nullptr, catalogPath);
    find.show();
    Type(find, QStringLiteral("photos"));
    EXPECT_EQ(find.status_lbl->text(), QStringLiteral("No file found."));
}

class CheckTest : public ArchiveTest {
  protected:
    // An image of a small tree, recorded as the burner records it.
    void MakeRecordedImage()
    {
        // 70000 bytes fill several 2048-byte blocks of the image; with notes.txt the medium holds
        // the 2 files the verdict counts.
        files->write(QStringLiteral("src/Photos/a.jpg"), QByteArray(70000, 'a'));
        files->write(QStringLiteral("src/notes.txt"), QByteArray("notes\n"));
        iso = files->file(QStringLiteral("cd1.iso"));
        // MakeImage answers an empty string when xorriso made the image.
        ASSERT_EQ(at::MakeImage(files->file(QStringLiteral("src")), iso, QStringLiteral("CD1"), "2025030412000000"), QString());
        auto catalog = MakeCatalog();
        at::RecordImage(*catalog, iso, files->file(QStringLiteral("src")), "CD 1", "CD1", "2025030412000000");
    }

    void RunCheck(TCheckDlg& dlg, const QString& device)
    {
        QSignalSpy ended(&dlg, &TCheckDlg::CheckEnded);
        dlg.Check(device);
        // ASSERT inside a helper only leaves the helper; the test goes on after a timeout.
        ASSERT_TRUE(ended.wait(60000));
    }

    QString iso;
};

TEST_F(CheckTest, AnIntactImageIsSaidIntactAndADamagedOneNamesTheFile)
{
    MakeRecordedImage();
    TCheckDlg dlg(nullptr, catalogPath);
    dlg.show();
    RunCheck(dlg, iso);
    EXPECT_EQ(dlg.Report().verdict, archive::CheckVerdict::Intact);
    EXPECT_TRUE(dlg.verdict_lbl->text().startsWith(QStringLiteral("Intact: the 2 files"))) << dlg.verdict_lbl->text().toStdString();
    EXPECT_TRUE(dlg.details_txt->toPlainText().contains(QStringLiteral("Medium: CD 1")));
    EXPECT_EQ(dlg.cancel_btn->text(), QStringLiteral("Close"));
    {
        const auto catalog = archive::Catalog::Open(at::Bytes(catalogPath), false);
        const auto media = catalog->Media();
        ASSERT_TRUE(media.at(0).lastCheck);
        EXPECT_EQ(media.at(0).lastCheck->verdict, archive::CheckVerdict::Intact);
    }

    const qint64 block = at::FileBlock(iso, QStringLiteral("/Photos/a.jpg"));
    ASSERT_GT(block, 0);
    // With the file starting at block 30, the byte flipped is 30 × 2048 + 100 = 61540, inside
    // a.jpg's data.
    ASSERT_TRUE(at::FlipByte(iso, block * 2048 + 100));
    RunCheck(dlg, iso);
    EXPECT_EQ(dlg.Report().verdict, archive::CheckVerdict::Damaged);
    // The flip changes a.jpg's content without removing it: one different, none missing.
    EXPECT_EQ(dlg.verdict_lbl->text(), QStringLiteral("Damage found: 0 missing, 1 different, 0 unreadable."));
    EXPECT_TRUE(dlg.details_txt->toPlainText().contains(QStringLiteral("Different:\n  /Photos/a.jpg")))
        << dlg.details_txt->toPlainText().toStdString();

    // The Media Written list shows the last check.
    TMediaDlg media(nullptr, catalogPath);
    // The list reads back the check just recorded, whose verdict was damage.
    EXPECT_TRUE(media.media_lst->topLevelItem(0)->text(TMediaDlg::CheckColumn).endsWith(QStringLiteral("damage found")));
}

TEST_F(CheckTest, AnImageTheCatalogDoesNotKnowIsCheckedAgainstItsOwnChecksums)
{
    files->write(QStringLiteral("other/x.bin"), QByteArray(5000, 'x'));
    iso = files->file(QStringLiteral("other.iso"));
    // This image is never recorded, so no catalog exists when it is checked.
    ASSERT_EQ(at::MakeImage(files->file(QStringLiteral("other")), iso, QStringLiteral("OTHER"), "2025030412000000"), QString());
    TCheckDlg dlg(nullptr, catalogPath);
    dlg.show();
    RunCheck(dlg, iso);
    EXPECT_EQ(dlg.Report().verdict, archive::CheckVerdict::Intact);
    EXPECT_TRUE(dlg.details_txt->toPlainText().contains(QStringLiteral("Unknown medium")));
    // Looking did not make a catalog.
    EXPECT_FALSE(QFile::exists(catalogPath));

    // What is not an image cannot be checked, and says so.
    RunCheck(dlg, files->write(QStringLiteral("plain.txt"), "not an image"));
    EXPECT_EQ(dlg.Report().verdict, archive::CheckVerdict::Failed);
    EXPECT_TRUE(dlg.verdict_lbl->text().startsWith(QStringLiteral("Could not check the medium: ")));
}

// xorriso's messages while it reads, as it writes them.
TEST(CheckProgress, TheBytesReadAreTakenFromXorrisosUpdates)
{
    // A size with m is taken as MiB and one with k as KiB: "512k" gives 512 × 1024 = 524288 bytes.
    // A bare number is plain bytes. Lines that count nodes or sum up the medium give nothing, and
    // so does a number too large for qint64.
    const struct {
        const char* message;
        std::optional<qint64> bytes;
    } cases[] = {
        {"xorriso : UPDATE : 1629.6m content bytes read in 5 seconds , 246.8xD", qint64(1629.6 * 1048576)},
        {"xorriso : UPDATE : 3072.0m content bytes read in 10 seconds = 228.2xD", qint64(3072) << 20},
        {"xorriso : UPDATE : 512k content bytes read in 1 seconds", qint64(512) << 10},
        {"xorriso : UPDATE : 700 content bytes read in 1 seconds", 700},
        {"xorriso : UPDATE :       3 nodes read in 1 seconds", std::nullopt},
        {"Media summary: 1 session, 1572891 data blocks, 3072m data, 72.6g free", std::nullopt},
        {"xorriso : UPDATE : 99999999999999999999999t content bytes read", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(CheckBytesRead(QString::fromUtf8(c.message)), c.bytes);
    }
}

TEST_F(CheckTest, CancelStopsTheCheckAndRecordsNothing)
{
    MakeRecordedImage();
    TCheckDlg dlg(nullptr, catalogPath);
    dlg.show();
    QSignalSpy ended(&dlg, &TCheckDlg::CheckEnded);
    // Check returns while the check is still running, so the click below lands in the middle of
    // it.
    dlg.Check(iso);
    ASSERT_TRUE(dlg.Running());
    EXPECT_EQ(dlg.cancel_btn->text(), QStringLiteral("Cancel"));
    dlg.cancel_btn->click();
    ASSERT_TRUE(ended.wait(60000));
    EXPECT_TRUE(dlg.Cancelled());
    EXPECT_EQ(dlg.Report().verdict, archive::CheckVerdict::Failed);
    EXPECT_EQ(dlg.verdict_lbl->text(), QStringLiteral("The check was cancelled: nothing was recorded."));
    const auto catalog = archive::Catalog::Open(at::Bytes(catalogPath), false);
    // The medium recorded by MakeRecordedImage still has no last check.
    EXPECT_FALSE(catalog->Media().at(0).lastCheck);
}

TEST_F(ArchiveTest, TheArchiveMenuOpensItsDialogs)
{
    Tmain& m = Start();
    // The window points at a path where no catalog exists; the end of the test checks that none
    // was made.
    m.SetCatalogPath(catalogPath);
    auto* menu = m.findChild<QMenu*>(QStringLiteral("archive_mnu"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->title(), QStringLiteral("&Archive"));
    auto* find = m.findChild<QAction*>(QStringLiteral("findarchive_mnu"));
    ASSERT_TRUE(find);
    EXPECT_EQ(find->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    const struct {
        const char* action;
        const char* dialog;
    } cases[] = {{"findarchive_mnu", "FindDlg"}, {"mediawritten_mnu", "MediaDlg"}, {"checkdisc_mnu", "CheckDlg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        QString seen;
        // Records the modal dialog's object name, closes and rejects it so that trigger returns,
        // and answers true.
        WhenModal([&](QWidget* w) {
            seen = w->objectName();
            w->close();
            if (auto* d = qobject_cast<QDialog*>(w))
                d->done(QDialog::Rejected);
            return true;
        });
        m.findChild<QAction*>(QLatin1String(c.action))->trigger();
        EXPECT_EQ(seen, QLatin1String(c.dialog));
    }
    EXPECT_FALSE(QFile::exists(catalogPath));
}

// Adding a folder with "Skip files already archived" on leaves out the file a medium holds and
// tells so as information; off, or without a catalog, everything is added and nothing is told.
TEST_F(ArchiveTest, SkipFilesAlreadyArchivedLeavesOutWhatAMediumHolds)
{
    const QString old = files->write(QStringLiteral("Tree/old.txt"), QByteArray("archived\n"));
    files->write(QStringLiteral("Tree/new.txt"), QByteArray("new\n"));
    files->write(QStringLiteral("Tree/Done/done.txt"), QByteArray("done\n"));
    const QString done = files->file(QStringLiteral("Tree/Done/done.txt"));
    {
        auto catalog = MakeCatalog();
        std::vector<archive::FileRecord> recorded;
        // Each record takes the file's real size and its modification time in nanoseconds (1 s and
        // 5 ns give 1000000005), under "/" plus the file's name.
        for (const QString& path : {old, done}) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
            archive::FileRecord f;
            f.path = "/" + QFileInfo(path).fileName().toStdString();
            f.source = at::Bytes(path);
            f.size = st.st_size;
            f.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            recorded.push_back(f);
        }
        catalog->Record(at::SampleMedium("CD 1", "V1"), recorded);
    }
    const QString tree = files->file(QStringLiteral("Tree"));
    const struct {
        const char* name;
        bool on;
        bool catalog;
        // old.txt weighs 9 bytes, new.txt 4 and done.txt 5; with skipping on only new.txt stays, 4
        // bytes.
        qint64 total; // bytes added
        QStringList nodes;
        const char* told;
    } cases[] = {
        {"on", true, true, 4, {"Tree", "new.txt"}, "2 files are already archived on 1 medium, and were not added."},
        {"off", false, true, 9 + 4 + 5, {"Tree", "Done", "done.txt", "new.txt", "old.txt"}, nullptr},
        {"no catalog", true, false, 9 + 4 + 5, {"Tree", "Done", "done.txt", "new.txt", "old.txt"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before Start, so each case's new window starts with that choice.
        WriteSetting(QStringLiteral("SkipArchived"), c.on ? QStringLiteral("1") : QStringLiteral("0"));
        Tmain& m = Start();
        // "no catalog" points at none.sqlite, which never exists; the end of each case checks it
        // still does not.
        m.SetCatalogPath(c.catalog ? catalogPath : files->file(QStringLiteral("none.sqlite")));
        auto box = AnswerBox(QMessageBox::Ok);
        m.AddFolder(tree);
        QApplication::processEvents();
        EXPECT_EQ(m.List().TotalWeight(), c.total);
        if (c.told) {
            ASSERT_TRUE(box->seen);
            EXPECT_EQ(box->text, QString::fromUtf8(c.told));
            EXPECT_EQ(box->icon, QMessageBox::Information);
        } else {
            EXPECT_FALSE(box->seen);
        }
        // The folder whose only file was skipped is not left standing empty.
        QStringList nodes;
        // Without Done in the "on" case, the folder whose only file was skipped has been removed
        // from the tree.
        m.List().Tree().ForEachNode([&](const TreeNode* n) { nodes << QFileInfo(n->Text()).fileName(); });
        nodes.sort();
        QStringList expected = c.nodes;
        expected.sort();
        // Compared as joined strings, so a failure prints both lists whole.
        EXPECT_EQ(nodes.join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
        if (c.told) {
            // Added again: the refusals and the skipped files are told in one box.
            auto again = AnswerBox(QMessageBox::Ok);
            // The second add of the same folder gives a Warning box with "left out" in it, ending
            // with the same skip message.
            m.AddFolder(tree);
            ASSERT_TRUE(again->seen);
            EXPECT_EQ(again->icon, QMessageBox::Warning);
            EXPECT_TRUE(again->text.contains(QStringLiteral("left out"))) << again->text.toStdString();
            EXPECT_TRUE(again->text.endsWith(QString::fromUtf8(c.told))) << again->text.toStdString();
        }
        // The list is emptied and the window destroyed, so the next case starts a fresh window
        // under its own setting.
        main->List().Reset();
        main->close();
        main.reset();
        QApplication::processEvents();
        EXPECT_FALSE(QFile::exists(files->file(QStringLiteral("none.sqlite"))));
    }
}

} // namespace
