// The window's start and close: damaged settings at start, signals and the application's end
// reaching the main window's close.

#include "app/ui/shutdownwatch.h"
#include "uitest.h"
#include "util/log.h"
#include "util/settings.h"

#include <QFile>
#include <QSignalSpy>

#include <csignal>

using namespace fardello;
using namespace fardello::uitest;

namespace {

void (*CurrentHandler(int number))(int)
{
    // The new-action pointer is null, so the current action is only read, and its plain handler is
    // returned.
    struct sigaction now {};
    ::sigaction(number, nullptr, &now);
    return now.sa_handler;
}

} // namespace

TEST(TShutdownWatch, SignalsArriveOnTheEventLoopAndTheOldHandlersComeBack)
{
    // Kept to compare with once the watch has been destroyed.
    const auto before = CurrentHandler(SIGHUP);
    {
        TShutdownWatch watch;
        QSignalSpy spy(&watch, &TShutdownWatch::ShutdownRequested);
        for (const int number : {SIGHUP, SIGINT, SIGTERM})
            ASSERT_EQ(::raise(number), 0); // the process lives on: the handler only notes it
        // The signals reach the spy only when the event loop runs, which UI_WAIT_EQ does while
        // polling.
        UI_WAIT_EQ(spy.size(), 3);
        EXPECT_EQ(spy.at(0).at(0).toInt(), SIGHUP);
        EXPECT_EQ(spy.at(2).at(0).toInt(), SIGTERM);
    }
    // Destroying the watch must put back the handler that was installed before it.
    EXPECT_EQ(CurrentHandler(SIGHUP), before);
}

class StartCloseTest : public WindowTest {
  protected:
    // Runs the application's loop until it ends, with a guard against waiting for ever.
    static int RunLoop()
    {
        QTimer guard;
        guard.setSingleShot(true);
        // Exit code 3 marks the guard firing, so a close that never ends fails as 3 instead of
        // hanging the test.
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
        guard.start(20000);
        return QCoreApplication::exec();
    }
};

// Nobody can answer at the end of a session: an unsaved list is kept for the next start.
TEST_F(StartCloseTest, ASignalClosesTheWindowAndEndsOpenDialogs)
{
    Tmain& m = Start();
    // Adding a file leaves the list unsaved, which is what the close has to deal with without
    // asking anyone.
    m.List().AddFile(files->write(QStringLiteral("a.txt"), "a"), nullptr);
    TShutdownWatch watch;
    CloseOnShutdown(m, &watch);
    ASSERT_TRUE(ReadSetting(QStringLiteral("MainWindowGeometry")).isEmpty());

    bool boxReturned = false;
    // The modal box runs its own loop; the flag shows the signal got that loop to return.
    QTimer::singleShot(0, &m, [&] {
        QMessageBox::information(&m, QStringLiteral("Fardello"), QStringLiteral("waiting"));
        boxReturned = true;
    });
    QTimer::singleShot(300, [] { ::raise(SIGTERM); });
    EXPECT_EQ(RunLoop(), 0);
    EXPECT_TRUE(boxReturned);
    EXPECT_FALSE(m.isVisible());
    EXPECT_FALSE(ReadSetting(QStringLiteral("MainWindowGeometry")).isEmpty());
    // The unsaved list went to the recovery file instead of being lost.
    EXPECT_TRUE(QFile::exists(RecoveryFilePath()));
}

TEST_F(StartCloseTest, QuittingFromAnywhereClosesTheWindow)
{
    Tmain& m = Start();
    CloseOnShutdown(m, nullptr);
    // Quit is called with no link to the window, so only the connection made by CloseOnShutdown
    // can close it.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    EXPECT_EQ(RunLoop(), 0);
    EXPECT_FALSE(m.isVisible());
    EXPECT_FALSE(ReadSetting(QStringLiteral("MainWindowGeometry")).isEmpty());
}

TEST_F(StartCloseTest, DamagedSettingsAreReportedInTheLogAndTheGoodPartIsKept)
{
    // A key path 60000 levels deep, appended after a well-formed section, makes the settings file
    // damaged.
    QByteArray deep = "[HKEY_CURRENT_USER";
    for (int i = 0; i < 60000; ++i)
        deep += "\\a";
    home->write(QStringLiteral(".config/Tarnwell/HKEY_CURRENT_USER.reg"),
                "Windows Registry Editor Version 5.00\n\n"
                "[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwell\\Fardello]\n\"CustomSize\"=\"777\"\n" +
                    deep + "]\n");
    Tmain& m = Start();
    // The value from the section before the damage is still read.
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QStringLiteral("777"));
    ASSERT_NE(m.Log(), nullptr);
    // Exactly one error is logged for the damaged file.
    EXPECT_EQ(m.Log()->ErrorCount(), 1);
    const auto& lines = m.Log()->Lines();
    EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [](const QByteArray& line) {
        // The log line starts with the level and a tab, then carries the message.
        return line.startsWith("Error\t") && line.contains("Settings file damaged");
    }));
}
