// The burner's window on the offscreen platform, with real jobs behind it.

#include "burner/burnsession.h"
#include "burner/burnwindow.h"
#include "burnfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

using namespace fardello;
using namespace fardello::burntest;

namespace {

// Each test gets a fresh TestDir in dir; Project writes its project files there, and Open builds
// the window from command-line words as the burner would parse them.
class BurnWindowTest : public ::testing::Test {
  protected:
    // Parsing and loading go through ParseBurnArguments and LoadForBurn, so the window gets the
    // request and project a real run would give it. It is shown because tests check isVisible.
    std::unique_ptr<BurnWindow> Open(const QStringList& args)
    {
        QString error;
        const std::optional<BurnRequest> request = ParseBurnArguments(args, error);
        EXPECT_TRUE(request) << error.toStdString();
        std::optional<BurnProject> project = LoadForBurn(*request, error);
        EXPECT_TRUE(project) << error.toStdString();
        auto w = std::make_unique<BurnWindow>(*request, std::move(*project));
        w->show();
        return w;
    }
    // Writes a one-medium data project holding a.txt (5 bytes) under the group Docs, so it lands
    // at /Docs/a.txt, and answers the path of out/CD 0.pwp.
    QString Project(bool withMissing = false)
    {
        Medium m;
        m.File("Docs", dir.write("a.txt", "alpha"));
        // gone.txt is never created, so loading reports it as a missing file.
        if (withMissing)
            m.File("", dir.file("gone.txt"));
        return m.Write(dir.mkdir("out"));
    }

    TestDir dir;
};

TEST_F(BurnWindowTest, AnImageJobStartsAtOnceAndTheWindowLeavesOnSuccess)
{
    const QString iso = dir.file("out/CD 0.iso");
    // /isoonly= makes the job write an image file, not a drive, so the drive choice stays hidden
    // and Begin starts at once.
    auto w = Open({"/datafl", Project(), "/isoonly=" + iso});
    EXPECT_FALSE(w->drive_cmb->isVisible());
    EXPECT_TRUE(w->project_lbl->text().contains("Data disc: 1 file, "));
    w->Begin();
    // Leaving the screen is how success shows here; 60 s leaves time for a real xorriso run.
    ASSERT_TRUE(WaitFor([&] { return !w->isVisible(); }, 60000));
    EXPECT_TRUE(w->Succeeded());
    EXPECT_TRUE(QFile::exists(iso));
    EXPECT_EQ(w->prog->value(), 100);
}

// A medium written and checked that the archive cannot take is still a success, but the
// window stays to say so instead of leaving at once.
TEST_F(BurnWindowTest, AMediumLeftOutOfTheArchiveIsToldAndTheWindowStays)
{
    const QString iso = dir.file("out/CD 0.iso");
    const QString catalog = dir.write("notes/catalog.sqlite", "my notes");
    // A text file stands as the catalog, so recording the medium fails after the image is written.
    auto w = Open({"/datafl", Project(), "/isoonly=" + iso, "--catalog", catalog});
    w->Begin();
    // Waits on Running, not on visibility, because this window is expected to stay.
    ASSERT_TRUE(WaitFor([&] { return !w->Running(); }, 60000));
    EXPECT_TRUE(w->Succeeded());
    EXPECT_TRUE(QFile::exists(iso));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->warning_lbl->isHidden());
    EXPECT_TRUE(w->warning_lbl->text().startsWith(
        "The medium was written but could not be recorded in the archive: " + catalog))
        << w->warning_lbl->text().toStdString();
    EXPECT_TRUE(w->Outcome().contains("could not be recorded in the archive")) << w->Outcome().toStdString();
    // With the job over, the cancel button only closes the window.
    w->cancel_btn->click();
    EXPECT_FALSE(w->isVisible());
}

TEST_F(BurnWindowTest, ARefusalStaysOnScreenUntilClosed)
{
    // /capacity=4096 is smaller than the image of even this one-file project, so the job refuses,
    // and the status names the capacity.
    auto w = Open({"/datafl", Project(), "/isoonly=" + dir.file("out/CD 0.iso"), "/capacity=4096"});
    w->Begin();
    ASSERT_TRUE(WaitFor([&] { return !w->Running(); }, 60000));
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->Succeeded());
    EXPECT_TRUE(w->status_lbl->text().contains("but the medium holds 4096 bytes"))
        << w->status_lbl->text().toStdString();
    // After a refusal the cancel button reads Close.
    EXPECT_EQ(w->cancel_btn->text(), "Close");
    w->cancel_btn->click();
    EXPECT_FALSE(w->isVisible());
}

TEST_F(BurnWindowTest, MissingFilesAreAskedAboutAndLeftOut)
{
    const QString iso = dir.file("out/CD 0.iso");
    auto w = Open({"/datafl", Project(true), "/isoonly=" + iso});
    QString asked;
    // Begin shows a modal question and blocks in its own event loop, so the answer comes from a
    // timer armed beforehand. The 50 ms delay lets the box appear first.
    QTimer::singleShot(50, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        asked = box->text();
        // Yes leaves the missing file out and goes on to write the rest.
        box->button(QMessageBox::Yes)->click();
    });
    w->Begin();
    EXPECT_TRUE(asked.contains("Missing file: " + dir.file("gone.txt"))) << asked.toStdString();
    ASSERT_TRUE(WaitFor([&] { return !w->isVisible(); }, 60000));
    EXPECT_TRUE(w->Succeeded());
    EXPECT_TRUE(QFile::exists(iso));
}

// Files a disc cannot hold are told once per group, leaving them out is never the default,
// and a medium left with nothing to write says so: it is no success, nor "exit code 0".
TEST_F(BurnWindowTest, LeavingFilesOutIsAskedOnceAndNeverTheDefault)
{
    // 1,204 files under a group whose name holds '/', which no disc folder can take, so every file
    // in the project cannot be written.
    Medium m;
    for (int i = 0; i < 1204; ++i)
        m.File("Mix/Set", dir.write(QStringLiteral("mix/%1.wav").arg(i), "m"));
    const QString project = m.Write(dir.mkdir("out"));
    // The same project is opened twice: once answered with Return, once with an explicit Yes.
    for (const QMessageBox::StandardButton answer : {QMessageBox::NoButton, QMessageBox::Yes}) {
        auto w = Open({"/datafl", project, "/isoonly=" + dir.file("out/CD 0.iso")});
        QString asked;
        QMessageBox::StandardButton byDefault = QMessageBox::NoButton;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            asked = box->text();
            byDefault = box->standardButton(box->defaultButton());
            // Enter takes the default; Yes must be chosen.
            if (answer == QMessageBox::Yes)
                box->button(QMessageBox::Yes)->click();
            else
                QTest::keyClick(box, Qt::Key_Return);
        });
        w->Begin();
        // Return takes the default, so a default of No means leaving files out always needs a
        // deliberate Yes.
        EXPECT_EQ(byDefault, QMessageBox::No);
        // All 1,204 files are told in a single line, not one line each.
        EXPECT_EQ(asked.count("cannot be written"), 1) << asked.toStdString();
        EXPECT_TRUE(asked.contains("1,204 files in 'Mix/Set' cannot be written: a folder name on "
                                   "a disc cannot hold \"/\""))
            << asked.toStdString();
        ASSERT_TRUE(WaitFor([&] { return !w->Running(); }));
        EXPECT_FALSE(w->Succeeded());
        // Yes leaves every file out, so nothing remains to write. Return takes No, which cancels.
        EXPECT_EQ(w->Outcome(), answer == QMessageBox::Yes
                                    ? QStringLiteral("The project holds nothing to write.")
                                    : QStringLiteral("Cancelled: the project is incomplete."));
        EXPECT_FALSE(w->Outcome().contains("exit code"));
        w->close();
    }
    // Neither answer writes an image.
    EXPECT_FALSE(QFile::exists(dir.file("out/CD 0.iso")));
}

// The window opens inside the screen's free area, whatever size it asks for.
TEST_F(BurnWindowTest, TheWindowIsPlacedInsideTheScreen)
{
    auto w = Open({"/datafl", Project(), "/isoonly=" + dir.file("out/CD 0.iso")});
    w->hide();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // One size that fits and one 400×300 larger than the free area. The window is first pushed
    // near the area's bottom-right corner, so PlaceOnScreen has to move it back.
    for (const QSize asked : {QSize(520, 320), area.size() + QSize(400, 300)}) {
        w->resize(asked);
        w->move(area.right() - 10, area.bottom() - 10);
        w->PlaceOnScreen();
        EXPECT_TRUE(area.contains(w->geometry())) << w->geometry().x() << "," << w->geometry().y();
        // Besides fitting, the window must be centred horizontally, within 2 pixels.
        EXPECT_LE(std::abs(w->geometry().center().x() - area.center().x()), 2);
    }
}

// A track shorter than audio CDs allow is burnt, with a warning that stays in the window.
TEST_F(BurnWindowTest, AShortTrackIsWarnedAbout)
{
    const QString track = dir.file("out/short.wav");
    dir.mkdir("out");
    // sox makes a 2.5-second stereo 16-bit track at 44.1 kHz. That is shorter than the 4 seconds
    // audio CDs need, and shows as 0:02.
    ASSERT_EQ(QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", track, "synth",
                                        "2.5", "sine", "440"}),
              0);
    Medium m(AudioMode);
    m.File("", track);
    const QString project = m.Write(dir.file("out"));
    auto w = Open({"/cdaudio", project, "/isoonly=" + dir.file("out/CD 0.iso")});
    // Before Begin nothing has been checked, so no warning shows yet.
    EXPECT_TRUE(w->warning_lbl->isHidden());
    w->Begin();
    ASSERT_TRUE(WaitFor([&] { return !w->Running(); }, 60000));
    EXPECT_TRUE(w->Succeeded()) << w->Outcome().toStdString();
    EXPECT_FALSE(w->warning_lbl->isHidden());
    EXPECT_TRUE(w->warning_lbl->text().startsWith("Track 1 (" + track + ") plays 0:02: audio CDs "
                                                  "need at least 4 seconds a track"))
        << w->warning_lbl->text().toStdString();
}

// Scanning the buses takes seconds, and a hung drive far longer: the window is live meanwhile
// and takes each drive as it is found. A stand-in xorriso lists the drives here.
TEST_F(BurnWindowTest, DrivesAreLookedForWhileTheWindowStaysLive)
{
    // A bin folder goes first on PATH, so a shell script named xorriso runs instead of the real
    // program. The guard restores PATH even when an assertion ends the test early.
    const QString bin = dir.mkdir("bin");
    const QByteArray oldPath = qgetenv("PATH");
    const auto restore = qScopeGuard([&] { qputenv("PATH", oldPath); });
    qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);
    const auto standIn = [&](const QByteArray& body) {
        const QString path = dir.write("bin/xorriso", "#!/bin/sh\n" + body);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };

    // One drive, then a scan that goes on until the test lets it end.
    const QString release = dir.file("release");
    // The script prints one drive line in xorriso's listing form, then keeps the scan open until
    // the release file exists.
    standIn("echo \"R:1: 0  -dev '/dev/sr7' rwrw-- :  'ACME' 'Burner 9000'\"\n"
            "while [ ! -e '" + QFile::encodeName(release) + "' ]; do sleep 0.05; done\n");
    auto w = Open({"/datafl", Project()});
    w->Begin();
    // Begin starts the scan without waiting for it to end.
    EXPECT_EQ(w->status_lbl->text(), "Looking for drives...");
    EXPECT_FALSE(w->start_btn->isEnabled());
    // The drive is listed while the scan still runs, yet Burn stays off until the scan ends.
    ASSERT_TRUE(WaitFor([&] { return w->drive_cmb->count() == 1; }));
    EXPECT_EQ(w->drive_cmb->currentText(), "/dev/sr7 (ACME Burner 9000)");
    EXPECT_EQ(w->drive_cmb->currentData().toString(), "/dev/sr7");
    EXPECT_FALSE(w->start_btn->isEnabled());
    dir.write("release", "");
    ASSERT_TRUE(WaitFor([&] { return w->start_btn->isEnabled(); }));
    EXPECT_EQ(w->status_lbl->text(), "Insert a blank disc and press \"Burn\".");
    w->close();

    // No drive, and no xorriso at all: each is said, and there is nothing to press.
    standIn("exit 0\n");
    w = Open({"/datafl", Project()});
    w->Begin();
    ASSERT_TRUE(WaitFor([&] { return w->status_lbl->text() != "Looking for drives..."; }));
    EXPECT_EQ(w->status_lbl->text(), "No drive that can burn was found.");
    EXPECT_FALSE(w->start_btn->isEnabled());
    w->close();

    QFile::remove(dir.file("bin/xorriso"));
    // PATH now holds only bin, which has no xorriso left, so the scan cannot start.
    qputenv("PATH", QFile::encodeName(bin));
    w = Open({"/datafl", Project()});
    w->Begin();
    ASSERT_TRUE(WaitFor([&] { return w->status_lbl->text() != "Looking for drives..."; }));
    EXPECT_EQ(w->status_lbl->text(), "xorriso could not be started. Is it installed?");
    EXPECT_FALSE(w->start_btn->isEnabled());
}

TEST_F(BurnWindowTest, ABurnWaitsForTheDriveAndCancelStopsIt)
{
    const QString project = Project();
    // A drive nobody reads from: the burn waits there until it is cancelled.
    const QString drive = dir.file("out/drive");
    // A FIFO with no reader blocks whoever writes to it, so the burn stays in Writing until
    // cancelled.
    ASSERT_EQ(::mkfifo(QFile::encodeName(drive).constData(), 0600), 0);
    // The stdio: prefix makes a pseudo drive of the FIFO, and the combo shows it as chosen.
    auto w = Open({"/datafl", project, "--drive", "stdio:" + drive});
    w->Begin();
    EXPECT_TRUE(w->drive_cmb->isVisible());
    EXPECT_EQ(w->drive_cmb->currentData().toString(), "stdio:" + drive);
    // Naming a drive does not start the burn; Burn still has to be pressed.
    EXPECT_FALSE(w->Running());
    w->start_btn->click();
    ASSERT_TRUE(WaitFor([&] { return w->status_lbl->text() == "Writing"; }, 30000))
        << w->status_lbl->text().toStdString();
    // The drive cannot be changed while writing.
    EXPECT_FALSE(w->drive_cmb->isEnabled());
    w->cancel_btn->click();
    ASSERT_TRUE(WaitFor([&] { return !w->Running(); }));
    EXPECT_EQ(w->status_lbl->text(), "Cancelled.");
    // After a cancel the window stays to show the outcome.
    EXPECT_TRUE(w->isVisible());
}

} // namespace
