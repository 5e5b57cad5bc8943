// Signals and the application's end reach the main window's close.

#include "app/ui/shutdownwatch.h"
#include "uitest.h"
#include "util/settings.h"

#include <QSignalSpy>

#include <csignal>

using namespace fardello;
using namespace fardello::uitest;

namespace {

// The new-action pointer is null, so the current action is only read, and its plain handler is
// returned.
void (*CurrentHandler(int number))(int)
{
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

class ShutdownTest : public WindowTest {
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

TEST_F(ShutdownTest, ASignalClosesTheWindowAndEndsOpenDialogs)
{
    Tmain& m = Start();
    TShutdownWatch watch;
    CloseOnShutdown(m, &watch);
    ASSERT_TRUE(ReadSetting(QStringLiteral("MainWindowGeometry")).isEmpty());

    bool boxReturned = false;
    // The modal box runs its own loop inside the application's loop; the flag is set only once
    // that box has been closed.
    QTimer::singleShot(0, &m, [&] {
        QMessageBox::information(&m, QStringLiteral("Fardello"), QStringLiteral("waiting"));
        boxReturned = true;
    });
    // Raised 300 ms later, while the box is open.
    QTimer::singleShot(300, [] { ::raise(SIGTERM); });
    EXPECT_EQ(RunLoop(), 0);
    EXPECT_TRUE(boxReturned);
    EXPECT_FALSE(m.isVisible());
    // Empty before and set now, showing the window's close sequence ran and saved its geometry.
    EXPECT_FALSE(ReadSetting(QStringLiteral("MainWindowGeometry")).isEmpty());
}

TEST_F(ShutdownTest, QuittingFromAnywhereClosesTheWindow)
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
