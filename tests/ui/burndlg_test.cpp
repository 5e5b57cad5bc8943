// The hand-over to the burner: finding it, its command lines, and whole runs of "Create ISO"
// with the real pyreburn behind the real dialogs.

#include "app/ui/burndlg.h"
#include "app/ui/platform.h"
#include "app/ui/resultdlg.h"
#include "app/ui/settingsdlg.h"
#include "uitest.h"
#include "util/registry.h"
#include "util/runningmarker.h"
#include "util/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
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
    // with "Create ISO".
    Tmain& StartThreeMedia()
    {
        for (int i = 0; i < 3; ++i)
            inputs << files->write(QStringLiteral("in/part%1.bin").arg(i),
                                   QByteArray(600 * 1024, char('a' + i)));
        Tmain& m = Start();
        EXPECT_TRUE(WriteSetting(QStringLiteral("CustomSize"), QStringLiteral("1")));
        EXPECT_TRUE(WriteSetting(QStringLiteral("CustomSizeFactor"), QStringLiteral("2")));
        m.media_cmb->setCurrentIndex(m.media_cmb->count() - 1);
        for (const QString& p : inputs)
            EXPECT_EQ(m.List().AddFile(p, nullptr), AddResult::Added);
        m.RefreshTotal();
        WhenModal([](QWidget* w) {
            auto* dlg = qobject_cast<TResultDlg*>(w);
            if (!dlg)
                return false;
            dlg->createiso_btn->click();
            return true;
        });
        return m;
    }

    QString Iso(int k) const { return DataFolderPath() + QStringLiteral("fdlout_%1.iso").arg(k); }

    QStringList inputs;
};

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
    const QString ours = QStringLiteral("/opt/x/pyreburn");
    dlg->ProjectPrefix = QStringLiteral("fdlout");
    dlg->Capacity = 734003200;
    EXPECT_EQ(dlg->JobArguments(ours, 1),
              (QStringList{"/datafl", data + "fdlout_0.pwp", "/capacity=734003200"}));
    dlg->IsoOnly = true;
    EXPECT_EQ(dlg->JobArguments(ours, 3),
              (QStringList{"/datafl", data + "fdlout_2.pwp", "/isoonly=" + data + "fdlout_2.iso",
                           "/capacity=734003200"}));
    // Another burner gets the switches every burner knows, and no more.
    EXPECT_EQ(dlg->JobArguments(QStringLiteral("/opt/other/burner"), 3),
              (QStringList{"/datafl", data + "fdlout_2.pwp", "/isoonly=" + data + "fdlout_2.iso"}));
    dlg->AudioMode = true;
    dlg->IsoOnly = false;
    dlg->Capacity = 4800;
    EXPECT_EQ(dlg->JobArguments(ours, 2),
              (QStringList{"/cdaudio", data + "fdlout_1.pwp", "/capacity=4800"}));
    // Without a burner nothing runs.
    dlg->MediaCount = 2;
    EXPECT_FALSE(dlg->Execute());
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(BurnDlgTest, CreateIsoWritesOneCheckedImagePerMedium)
{
    SetBurnerValue(QStringLiteral("Pyreburn"), BuiltBurner());
    Tmain& m = StartThreeMedia();
    bool heldWhileWaiting = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout,
                     [&] { heldWhileWaiting |= TBurnDlg::BurnerRunning(); });
    watch.start(5);
    auto done = AnswerLaterBox(30);
    m.optimize_btn->click();
    watch.stop();
    ASSERT_TRUE(done->seen);
    EXPECT_EQ(done->text, QStringLiteral("Job done successfully."));
    EXPECT_TRUE(heldWhileWaiting);
    EXPECT_FALSE(TBurnDlg::BurnerRunning());
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(QFile::exists(Iso(k))) << k;
        const QString listing = ImageListing(Iso(k));
        // The medium's one file, at the top of the disc.
        EXPECT_EQ(listing.count(QStringLiteral("'/part")), 1) << listing.toStdString();
        EXPECT_LE(QFileInfo(Iso(k)).size(), 1024 * 1024);
    }
    EXPECT_TRUE(m.centralWidget()->isEnabled());
}

TEST_F(BurnDlgTest, CancelDuringTheSecondJobStopsTheHandOver)
{
    SetBurnerValue(QStringLiteral("Pyreburn"), BuiltBurner());
    Tmain& m = StartThreeMedia();
    int cancelledAt = 0;
    WhenModal(
        [&](QWidget* w) {
            auto* dlg = qobject_cast<TBurnDlg*>(w);
            // Cancel once the second job is under way: a job only posted is dropped by Cancel.
            if (!dlg || dlg->Current < 2 || !TBurnDlg::BurnerRunning())
                return false;
            cancelledAt = dlg->Current;
            dlg->cancel_btn->click();
            return true;
        },
        3000);
    auto outcome = AnswerLaterBox(30);
    m.optimize_btn->click();
    ASSERT_TRUE(outcome->seen);
    EXPECT_EQ(outcome->text, QStringLiteral("Job Cancelled."));
    EXPECT_EQ(cancelledAt, 2);
    // The job already started runs to its end; no further one starts.
    // A whole job (write and read back) on a busy machine can take longer than the usual wait.
    QTest::qWaitFor([&] { return QFile::exists(Iso(1)) && !TBurnDlg::BurnerRunning(); }, 30000);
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

} // namespace
