// The hand-over to the burner: finding it, its command lines, and whole runs of "Create ISO"
// with the real pyreburn behind the real dialogs.

#include "app/core/resultset.h"
#include "archive/catalog.h"
#include "app/ui/burndlg.h"
#include "app/ui/platform.h"
#include "app/ui/resultdlg.h"
#include "app/ui/settingsdlg.h"
#include "uitest.h"
#include "util/appfolders.h"
#include "util/registry.h"
#include "util/runningmarker.h"
#include "util/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>

using namespace fardello;
using namespace fardello::uitest;

namespace {

const QString BurnerKey = QStringLiteral("Software\\QOR");

QString BuiltBurner()
{
    return qEnvironmentVariable("FARDELLO_BUILD_DIR") + QStringLiteral("/src/app/ui/pyreburn");
}

void SetBurnerValue(const QString& name, const QString& value)
{
    ASSERT_TRUE(
        Registry::WriteValue(RegRoot::CurrentUser, BurnerKey, name, RegValue::String(value)));
}

// Answers the next message box with OK once it shows, waiting up to about seconds.
std::shared_ptr<BoxSeen> AnswerLaterBox(int seconds)
{
    auto seen = std::make_shared<BoxSeen>();
    WhenModal(
        [seen](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            seen->text = box->text();
            seen->seen = true;
            box->accept();
            return true;
        },
        seconds * 100);
    return seen;
}

// Leaves the next results dialog with one of its buttons ("Burn", "Create ISO").
void AnswerResults(QPushButton* TResultDlg::*button)
{
    WhenModal([button](QWidget* w) {
        auto* dlg = qobject_cast<TResultDlg*>(w);
        if (!dlg)
            return false;
        (dlg->*button)->click();
        return true;
    });
}

// The names of the files an image holds, as xorriso reads them back.
QString ImageListing(const QString& image)
{
    QProcess x;
    x.start(QStringLiteral("xorriso"),
            {"-no_rc", "-indev", image, "-find", "/", "-type", "f", "--"});
    if (!x.waitForFinished(60000) || x.exitCode() != 0)
        return QStringLiteral("<unreadable>");
    return QString::fromUtf8(x.readAllStandardOutput()).trimmed();
}

class BurnDlgTest : public WindowTest {
  protected:
    // Three files that go on three media of 1 MiB each, and the run's results dialog answered
    // with "Create ISO"; the images go into a folder of the test.
    Tmain& StartThreeMedia()
    {
        for (int i = 0; i < 3; ++i)
            inputs << files->write(QStringLiteral("in/part%1.bin").arg(i),
                                   QByteArray(600 * 1024, char('a' + i)));
        images = files->mkdir(QStringLiteral("images"));
        Tmain& m = Start();
        EXPECT_TRUE(WriteSetting(QStringLiteral("CustomSize"), QStringLiteral("1")));
        EXPECT_TRUE(WriteSetting(QStringLiteral("CustomSizeFactor"), QStringLiteral("2")));
        EXPECT_TRUE(WriteSetting(QStringLiteral("ImageFolder"), images));
        m.media_cmb->setCurrentIndex(m.media_cmb->count() - 1);
        for (const QString& p : inputs)
            EXPECT_EQ(m.List().AddFile(p, nullptr), AddResult::Added);
        m.RefreshTotal();
        AnswerResults(&TResultDlg::createiso_btn);
        return m;
    }

    // Presses the burn dialog's start button once it shows, after look has seen it.
    void StartWhenShown(std::function<void(TBurnDlg*)> look = {})
    {
        WhenModal([look](QWidget* w) {
            auto* dlg = qobject_cast<TBurnDlg*>(w);
            if (!dlg)
                return false;
            if (look)
                look(dlg);
            dlg->start_btn->click();
            return true;
        });
    }

    QString Iso(int k) const { return images + QStringLiteral("/CD %1.iso").arg(k + 1); }

    QStringList inputs;
    QString images;
};

// A stand-in burner: a real process that takes a few seconds and writes down when each job
// starts (and in which working folder) and ends; it fails the media whose project is named in
// failFor.
QString StandInBurner(const TestDir& dir, const QString& log, const QString& failFor)
{
    const QString path = dir.write(
        QStringLiteral("bin/burner"),
        ("#!/bin/sh\n"
         "echo \"start $2 in $(pwd)\" >> '" + log + "'\n"
         "sleep 2\n"
         "echo \"end $2\" >> '" + log + "'\n"
         "case \"$2\" in *" + failFor + ") exit 3;; esac\n"
         "exit 0\n")
            .toUtf8());
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

TEST_F(BurnDlgTest, FindsTheBurnerThroughItsValuesThenBesideTheProgram)
{
    Tmain& m = Start();
    TBurnDlg* dlg = m.Dialogs().BurnDlg;
    ASSERT_TRUE(dlg);
    const QString program = files->write(QStringLiteral("bin/pyreburn"), "#!/bin/sh\n");
    const QString other = files->write(QStringLiteral("other/burner"), "#!/bin/sh\n");
    const QString folder = files->file(QStringLiteral("bin"));

    EXPECT_EQ(dlg->LocateBurner(), QString()); // nothing recorded, nothing beside the test
    struct Case {
        QString pyreburn; // value text; empty: absent
        QString pyrebase;
        QString found;
    } cases[] = {
        {program, {}, program},
        {folder, {}, folder + QStringLiteral("/pyreburn")}, // a folder without separator
        {folder + QLatin1Char('/'), {}, folder + QStringLiteral("/pyreburn")},
        {{}, other, other},                                    // only "Pyrebase"
        {files->file(QStringLiteral("gone")), other, other},   // a stale "Pyreburn"
        {files->file(QStringLiteral("other")), {}, QString()}, // a folder without the burner
    };
    for (const Case& c : cases) {
        Registry::DeleteKeyTree(RegRoot::CurrentUser, BurnerKey);
        if (!c.pyreburn.isEmpty())
            SetBurnerValue(QStringLiteral("Pyreburn"), c.pyreburn);
        if (!c.pyrebase.isEmpty())
            SetBurnerValue(QStringLiteral("Pyrebase"), c.pyrebase);
        EXPECT_EQ(dlg->LocateBurner(), c.found)
            << c.pyreburn.toStdString() << " / " << c.pyrebase.toStdString();
    }
}

TEST_F(BurnDlgTest, CommandLinesNameTheProjectTheImageAndTheMedium)
{
    Tmain& m = Start();
    TBurnDlg* dlg = m.Dialogs().BurnDlg;
    const QString data = DataFolderPath();
    // The burner records in the window's own archive catalog.
    const QString catalog = CatalogFile(QCoreApplication::applicationFilePath());
    const QString ours = QStringLiteral("/opt/x/pyreburn");
    dlg->ProjectPrefix = QStringLiteral("fdlout");
    dlg->Capacity = 734003200;
    dlg->ImageFolder = QStringLiteral("/home/u/Images");
    dlg->ImageNames = QStringList{"CD 1.iso", "CD 2.iso", "CD 3 (2).iso"};
    dlg->LanguagePack = [] { return QStringLiteral("/usr/share/fardello/languages/FDL_0000040C.SPK"); };
    EXPECT_EQ(dlg->JobArguments(ours, 1),
              (QStringList{"/datafl", data + "fdlout_0.pwp", "/capacity=734003200",
                           "/language=/usr/share/fardello/languages/FDL_0000040C.SPK",
                           "/outcome=" + data + "fdlout_0.outcome", "--catalog", catalog}));
    dlg->IsoOnly = true;
    dlg->LanguagePack = [] { return QString(); };
    EXPECT_EQ(dlg->JobArguments(ours, 3),
              (QStringList{"/datafl", data + "fdlout_2.pwp", "/isoonly=/home/u/Images/CD 3 (2).iso",
                           "/capacity=734003200", "/outcome=" + data + "fdlout_2.outcome", "--catalog",
                           catalog}));
    // Another burner gets the switches every burner knows, and no more.
    EXPECT_EQ(dlg->JobArguments(QStringLiteral("/opt/other/burner"), 3),
              (QStringList{"/datafl", data + "fdlout_2.pwp", "/isoonly=/home/u/Images/CD 3 (2).iso"}));
    // An audio CD's capacity goes over in seconds; the plan counts CD frames.
    dlg->AudioMode = true;
    dlg->IsoOnly = false;
    dlg->Capacity = 4800 * 75;
    EXPECT_EQ(dlg->JobArguments(ours, 2),
              (QStringList{"/cdaudio", data + "fdlout_1.pwp", "/capacity=4800",
                           "/outcome=" + data + "fdlout_1.outcome", "--catalog", catalog}));
    // Without a burner nothing runs.
    dlg->MediaCount = 2;
    EXPECT_FALSE(dlg->Execute());
    EXPECT_FALSE(dlg->isVisible());
}

// Images are named after their medium, and after the project the list came from; a name that
// is taken (by an image, a BIN or CUE of an audio pair, or a link) gets a number.
TEST(ImageNames, NamedAfterTheMediumAndNeverOverAFile)
{
    struct Case {
        QStringList media;
        QString list;
        QStringList taken;
        QStringList names;
    } cases[] = {
        {{"CD 1", "CD 2"}, "", {}, {"CD 1.iso", "CD 2.iso"}},
        {{"CD 1", "CD 2"}, "Holiday", {}, {"Holiday - CD 1.iso", "Holiday - CD 2.iso"}},
        {{"CD 1", "CD 2"}, "", {"CD 2", "CD 2 (2)"}, {"CD 1.iso", "CD 2 (3).iso"}},
        {{"CD 1"}, "Say \"hi\"", {}, {"Say 'hi' - CD 1.iso"}},
        // Two media of one name in one run still get two files.
        {{"CD 1", "CD 1"}, "", {}, {"CD 1.iso", "CD 1 (2).iso"}},
    };
    for (const Case& c : cases) {
        const QStringList names = ChooseImageNames(
            c.media, c.list, [&](const QString& stem) { return c.taken.contains(stem); });
        EXPECT_EQ(names, c.names) << c.list.toStdString();
    }
}

TEST_F(BurnDlgTest, CreateIsoWritesCheckedImagesIntoTheImageFolderAndReplacesNothing)
{
    SetBurnerValue(QStringLiteral("Pyreburn"), BuiltBurner());
    Tmain& m = StartThreeMedia();
    // The burner records the media in the window's own catalog.
    const QString catalog = files->file(QStringLiteral("mine/catalog.sqlite"));
    files->mkdir(QStringLiteral("mine"));
    m.SetCatalogPath(catalog);
    // An image of an earlier run: kept, and this run's second image is named around it.
    files->write(QStringLiteral("images/CD 2.iso"), "an earlier image");
    bool heldWhileWaiting = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { heldWhileWaiting |= TBurnDlg::BurnerRunning(); });
    watch.start(5);
    QString title, shownFolder;
    StartWhenShown([&](TBurnDlg* dlg) {
        title = dlg->windowTitle();
        shownFolder = dlg->folder_txt->text();
    });
    auto done = AnswerLaterBox(60);
    m.optimize_btn->click();
    watch.stop();
    EXPECT_EQ(title, QStringLiteral("Create ISO"));
    EXPECT_EQ(shownFolder, images);
    ASSERT_TRUE(done->seen);
    EXPECT_EQ(done->text, QStringLiteral("Job done successfully.\n\nThe images are in %1:\n"
                                         "CD 1.iso\nCD 2 (2).iso\nCD 3.iso")
                              .arg(images));
    EXPECT_TRUE(heldWhileWaiting);
    EXPECT_FALSE(TBurnDlg::BurnerRunning());
    const QStringList made{images + "/CD 1.iso", images + "/CD 2 (2).iso", images + "/CD 3.iso"};
    for (const QString& iso : made) {
        ASSERT_TRUE(QFile::exists(iso)) << iso.toStdString();
        const QString listing = ImageListing(iso);
        // The medium's one file, at the top of the disc.
        EXPECT_EQ(listing.count(QStringLiteral("'/part")), 1) << listing.toStdString();
        EXPECT_LE(QFileInfo(iso).size(), 1024 * 1024);
    }
    QFile earlier(images + "/CD 2.iso");
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "an earlier image");
    QStringList recorded;
    for (const archive::MediumInfo& medium : archive::Catalog::Open(QFile::encodeName(catalog).toStdString(), false)->Media())
        recorded << QString::fromStdString(medium.record.name + " " + medium.record.destination);
    EXPECT_EQ(recorded, (QStringList{"CD 1 " + made[0], "CD 2 " + made[1], "CD 3 " + made[2]}));
    // The data folder keeps only the program's own files: no image, no outcome left behind.
    EXPECT_TRUE(QDir(DataFolderPath()).entryList({"*.iso", "*.outcome"}, QDir::Files).isEmpty());
    EXPECT_TRUE(m.centralWidget()->isEnabled());
}

TEST_F(BurnDlgTest, ImagesOfAListLoadedFromAProjectCarryItsName)
{
    SetBurnerValue(QStringLiteral("Pyreburn"), BuiltBurner());
    const QString file = files->write(QStringLiteral("in/a.txt"), "a");
    images = files->mkdir(QStringLiteral("images"));
    const QString project = files->write(QStringLiteral("Holiday 2024.pwp"),
                                         ResultSet::EncodeProjectFile({";1", ";type=0", file + "\t"}));
    Tmain& m = Start();
    EXPECT_TRUE(WriteSetting(QStringLiteral("ImageFolder"), images));
    m.LoadProject(project);
    AnswerResults(&TResultDlg::createiso_btn);
    StartWhenShown();
    // The end message offers the folder, and opens it on request.
    auto done = std::make_shared<BoxSeen>();
    WhenModal(
        [done](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box)
                return false;
            done->text = box->text();
            done->seen = true;
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("Open Folder"))
                    b->click();
            return true;
        },
        6000);
    m.optimize_btn->click();
    ASSERT_TRUE(done->seen);
    EXPECT_TRUE(done->text.endsWith(images + ":\nHoliday 2024 - CD 1.iso")) << done->text.toStdString();
    EXPECT_TRUE(QFile::exists(images + "/Holiday 2024 - CD 1.iso"));
    EXPECT_EQ(OpenedLinks(), QStringList{QUrl::fromLocalFile(images).toString()});
}

// The data folder is emptied when a copy that is not installed closes: images never go there.
TEST_F(BurnDlgTest, ImagesAreNeverKeptInTheDataFolder)
{
    SetBurnerValue(QStringLiteral("Pyreburn"), BuiltBurner());
    Tmain& m = StartThreeMedia();
    QString refusal;
    bool stillThere = false;
    std::shared_ptr<BoxSeen> outcome;
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TBurnDlg*>(w);
        if (!dlg)
            return false;
        dlg->folder_txt->setText(DataFolderPath());
        auto box = AnswerBox(QMessageBox::Ok);
        dlg->start_btn->click();
        refusal = box->text;
        stillThere = dlg->isVisible() && dlg->start_btn->isEnabled() && dlg->Current == 0;
        outcome = AnswerLaterBox(30);
        dlg->cancel_btn->click();
        return true;
    });
    m.optimize_btn->click();
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("Fardello's data folder holds only the program's own files")))
        << refusal.toStdString();
    EXPECT_TRUE(stillThere);
    ASSERT_TRUE(outcome && outcome->seen);
    EXPECT_EQ(outcome->text, QStringLiteral("Job Cancelled."));
    EXPECT_TRUE(QDir(DataFolderPath()).entryList({"*.iso"}, QDir::Files).isEmpty());
    EXPECT_EQ(ReadSetting(QStringLiteral("ImageFolder")), images);
}

// Each job waits for the burner before it, however long that one takes; the dialog learns how
// each ended and says which media were not written and why.
TEST_F(BurnDlgTest, EachJobWaitsForTheOneBeforeAndEveryFailureIsTold)
{
    const QString log = files->file(QStringLiteral("jobs.log"));
    SetBurnerValue(QStringLiteral("Pyreburn"), StandInBurner(*files, log, QStringLiteral("fdlout_1.pwp")));
    Tmain& m = StartThreeMedia();
    StartWhenShown();
    auto done = AnswerLaterBox(60);
    m.optimize_btn->click();
    ASSERT_TRUE(done->seen);
    EXPECT_EQ(done->text,
              QStringLiteral("1 of 3 media were not written:\n"
                             "CD 2 \u2014 the burner reported a failure (exit status 3).\n\n"
                             "The images are in %1:\nCD 1.iso\nCD 3.iso")
                  .arg(images));
    QFile jobs(log);
    ASSERT_TRUE(jobs.open(QIODevice::ReadOnly));
    const QString data = DataFolderPath();
    EXPECT_EQ(QString::fromUtf8(jobs.readAll()),
              QStringLiteral("start %1fdlout_0.pwp in /\nend %1fdlout_0.pwp\n"
                             "start %1fdlout_1.pwp in /\nend %1fdlout_1.pwp\n"
                             "start %1fdlout_2.pwp in /\nend %1fdlout_2.pwp\n")
                  .arg(data));

    // A burner that cannot be started at all fails every medium, and says so.
    QFile::setPermissions(files->file(QStringLiteral("bin/burner")), QFile::ReadOwner | QFile::WriteOwner);
    AnswerResults(&TResultDlg::burn_btn);
    auto none = AnswerLaterBox(60);
    m.optimize_btn->click();
    ASSERT_TRUE(none->seen);
    EXPECT_TRUE(none->text.startsWith(
        QStringLiteral("3 of 3 media were not written:\nCD 1 \u2014 the burner could not be started: ")))
        << none->text.toStdString();
    EXPECT_FALSE(none->text.contains(QStringLiteral("Job done successfully.")));
}

// A medium written but not recorded in the archive is no plain success: the end message says
// which and why, from the second line of the burner's outcome (only a burner named pyreburn is
// asked for one).
TEST_F(BurnDlgTest, AMediumWrittenWithAWarningIsNoPlainSuccess)
{
    const QString path = files->write(
        QStringLiteral("bin/pyreburn"),
        "#!/bin/sh\n"
        "for a in \"$@\"; do case \"$a\" in /outcome=*) outcome=${a#/outcome=};; esac; done\n"
        "case \"$2\" in\n"
        "  *fdlout_1.pwp) printf 'Image written and checked.\\nNot recorded: the catalog is locked.' > \"$outcome\";;\n"
        "  *) printf 'Image written and checked.' > \"$outcome\";;\n"
        "esac\n"
        "exit 0\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetBurnerValue(QStringLiteral("Pyreburn"), path);
    Tmain& m = StartThreeMedia();
    StartWhenShown();
    auto done = AnswerLaterBox(60);
    m.optimize_btn->click();
    ASSERT_TRUE(done->seen);
    EXPECT_EQ(done->text, QStringLiteral("Written, with a warning:\n"
                                         "CD 2 \u2014 Not recorded: the catalog is locked.\n\n"
                                         "The images are in %1:\nCD 1.iso\nCD 2.iso\nCD 3.iso")
                              .arg(images));
}

TEST_F(BurnDlgTest, CancelDuringTheSecondJobStopsTheHandOver)
{
    SetBurnerValue(QStringLiteral("Pyreburn"), BuiltBurner());
    Tmain& m = StartThreeMedia();
    int cancelledAt = 0;
    StartWhenShown([&](TBurnDlg*) {
        WhenModal(
            [&](QWidget* w) {
                auto* dlg = qobject_cast<TBurnDlg*>(w);
                // Cancel once the second job is under way: a job only posted is dropped by
                // Cancel.
                if (!dlg || dlg->Current < 2 || !TBurnDlg::BurnerRunning())
                    return false;
                cancelledAt = dlg->Current;
                dlg->cancel_btn->click();
                return true;
            },
            3000);
    });
    auto outcome = AnswerLaterBox(60);
    m.optimize_btn->click();
    ASSERT_TRUE(outcome->seen);
    // The job under way is told apart from a failure; the image made before it is listed.
    EXPECT_EQ(outcome->text, QStringLiteral("Job Cancelled. CD 2 is still being written.\n\n"
                                            "The images are in %1:\nCD 1.iso")
                                 .arg(images));
    EXPECT_EQ(cancelledAt, 2);
    // The job already started runs to its end; no further one starts.
    // A whole job (write and read back) on a busy machine can take longer than the usual wait.
    static_cast<void>(QTest::qWaitFor([&] { return QFile::exists(Iso(1)) && !TBurnDlg::BurnerRunning(); }, 30000));
    ASSERT_TRUE(QFile::exists(Iso(1)));
    ASSERT_FALSE(TBurnDlg::BurnerRunning());
    EXPECT_TRUE(QFile::exists(Iso(0)));
    QTest::qWait(1500);
    EXPECT_FALSE(QFile::exists(Iso(2)));
}

TEST_F(BurnDlgTest, LeaveRoomForTheFileSystemIsASetting)
{
    Tmain& m = Start();
    EXPECT_FALSE(m.List().LeavesFileSystemRoom());
    bool shownOff = true;
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TSettingsDlg*>(w);
        if (!dlg)
            return false;
        shownOff = !dlg->fsroom_chk->isChecked();
        EXPECT_EQ(dlg->fsroom_chk->text(), QStringLiteral("Leave room for the file system"));
        dlg->fsroom_chk->setChecked(true);
        dlg->ok_btn->click();
        return true;
    });
    m.settings_btn->click();
    EXPECT_TRUE(shownOff);
    EXPECT_EQ(ReadSetting(QStringLiteral("FileSystemRoom")), QStringLiteral("1"));
    EXPECT_TRUE(m.List().LeavesFileSystemRoom());
}

// "Image folder" is a setting: the documents folder by default (the home folder when there is
// none), shown and changed in Settings; a default stays a default until a folder is chosen.
TEST_F(BurnDlgTest, TheImageFolderIsASetting)
{
    Tmain& m = Start();
    EXPECT_EQ(ImageFolderSetting(), home->path());
    const QString documents = home->mkdir(QStringLiteral("Documents"));
    EXPECT_EQ(ImageFolderSetting(), documents);
    const QString chosen = files->mkdir(QStringLiteral("My images"));
    for (const QString& typed : {documents, chosen}) {
        QString shown;
        WhenModal([&](QWidget* w) {
            auto* dlg = qobject_cast<TSettingsDlg*>(w);
            if (!dlg)
                return false;
            shown = dlg->imagefolder_txt->text();
            EXPECT_EQ(dlg->imagefolder_lbl->text(), QStringLiteral("Image folder"));
            dlg->imagefolder_txt->setText(typed);
            dlg->ok_btn->click();
            return true;
        });
        m.settings_btn->click();
        EXPECT_EQ(shown, documents) << "the default, until a folder is chosen";
        EXPECT_EQ(ReadSetting(QStringLiteral("ImageFolder")), typed == documents ? QString() : chosen);
    }
    EXPECT_EQ(ImageFolderSetting(), chosen);
}

} // namespace
