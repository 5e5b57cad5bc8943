// The update check and the file download against a real HTTPS server on 127.0.0.1 with the
// test's own certificate authority.

#include "support/httpsserver.h"
#include "support/tempdir.h"
#include "update/filegrabber.h"
#include "update/makersite.h"
#include "update/zunolite.h"
#include "update/zunoversion.h"
#include "util/log.h"
#include "util/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace fardello;
using namespace fardello::testhttps;

namespace {

class WebTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Stops the test when the test certificates could not be made, and shows why.
        ASSERT_TRUE(TestCertificates().Ok()) << TestCertificates().error.toStdString();
        // Only the test's own authority is trusted, which is why the self-signed and other-host
        // identities below get refused.
        webtest::TrustAuthorities({TestCertificates().authority});
        log = std::make_unique<TKLog>(dir.file(QStringLiteral("test.log")), false, 10000, false);
    }
    void TearDown() override
    {
        // Undoes what the tests change: the timeout override, the trusted authorities and the host
        // setting.
        webtest::SetTimeoutMs(0);
        webtest::TrustAuthorities({});
        WriteSetting(QString::fromLatin1(WebHostSetting), QString());
    }

    // A server presenting identity, made the maker's web site.
    std::unique_ptr<Server> Serve(const Identity& identity = TestCertificates().local)
    {
        auto server = std::make_unique<Server>(identity);
        EXPECT_TRUE(server->Listening());
        // The server's root becomes the web host, so MakerPage and the update check address this
        // server.
        WriteSetting(QString::fromLatin1(WebHostSetting), server->Root());
        return server;
    }

    // The messages of the log, oldest first.
    QList<QByteArray> Messages() const
    {
        QList<QByteArray> messages;
        for (const QByteArray& line : log->Lines())
            messages.prepend(line.mid(line.indexOf('\t', line.indexOf('\t') + 1) + 1));
        return messages;
    }
    bool Logged(const QByteArray& start) const
    {
        for (const QByteArray& m : Messages())
            if (m.startsWith(start))
                return true;
        return false;
    }

    TestDir dir;
    std::unique_ptr<TKLog> log;
};

// --- Update check -----------------------------------------------------------------------------

class UpdateCheckTest : public WebTest {
  protected:
    // Runs one check of this test program (which carries the program's version block).
    int RunCheck(TZunoLite& checker)
    {
        int calls = 0;
        // Check starts the request and returns at once; the callback must see the checker itself
        // and no longer busy.
        checker.Check(QCoreApplication::applicationFilePath(), [&](TZunoLite& z) {
            ++calls;
            EXPECT_EQ(&z, &checker);
            EXPECT_FALSE(z.Busy);
        });
        // Still busy right after Check returns, because the reply arrives later on the event loop.
        EXPECT_TRUE(checker.Busy);
        static_cast<void>(QTest::qWaitFor([&] { return calls > 0; }, 20000));
        // A completion is a posted event: a second one would be waiting now.
        QCoreApplication::sendPostedEvents();
        return calls;
    }
};

const TZunoVersion& Running()
{
    // Built once from the build's version macro.
    static const TZunoVersion v(QByteArrayLiteral(FARDELLO_PROJECT_VERSION));
    return v;
}

QByteArray WithBuild(int delta)
{
    TZunoVersion v = Running();
    v.Build += delta;
    return v.ToText();
}

TEST_F(UpdateCheckTest, SendsTheProgramsNamesAndVersionAndReadsTheReply)
{
    // WithBuild(-1) needs a build above 0 so that the older case is really older.
    ASSERT_GT(Running().Build, 0) << "the older-version case needs a build number above 0";
    struct Case {
        const char* what;
        Response response;
        bool valid;
        bool newer;
    };
    const Case cases[] = {
        {"newer", Reply(WithBuild(+1)), true, true},
        {"newer release",
         Reply(QByteArray::number(Running().Major) + '.' + QByteArray::number(Running().Minor) +
               '.' + QByteArray::number(Running().Release + 1)),
         true, true},
        {"same", Reply(Running().ToText()), true, false},
        {"older", Reply(WithBuild(-1)), true, false},
        // A line break after the last number reads that number as 0.
        {"same with a line break", Reply(Running().ToText() + "\n"), true, false},
        {"garbage", Reply("<html><body>Hello</body></html>"), false, false},
        {"empty", Reply(""), false, false},
        // The status is not looked at: an error page is simply not a version.
        {"404", Reply("<html><body>Not Found</body></html>", 404, "Not Found"), false, false},
    };
    // Each case gets a new server and checker, so the server sees only this case's request.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = Serve();
        server->Route(QStringLiteral("/zuno/check.php"), c.response);
        TZunoLite checker(log.get(), "Fardello");
        ASSERT_EQ(RunCheck(checker), 1);
        EXPECT_EQ(checker.ReplyValid, c.valid);
        EXPECT_EQ(checker.NewerAvailable, c.newer);
        EXPECT_EQ(checker.CurrentHigh, Running().HighPart());
        EXPECT_EQ(checker.CurrentLow, Running().LowPart());
        // The log states the parsed reply even for garbage or an empty body.
        EXPECT_TRUE(Logged("Fardello Update self check : Server replied " +
                           TZunoVersion(c.response.body).ToText() + " in "));
        ASSERT_EQ(server->Targets.size(), 1);
        // The request names the program and company read from this test program, with the two
        // parts of its running version.
        EXPECT_EQ(server->Targets.first(),
                  QStringLiteral(
                      "/zuno/check.php?uid=0&ProductName=Fardello&Company=Tarnwell&VH=%1&VL=%2")
                      .arg(Running().HighPart())
                      .arg(Running().LowPart()));
    }
    // Messages cover the whole test, oldest first, so the first is the first check's
    // initialization.
    EXPECT_EQ(Messages().first(), QByteArray("Fardello Update self check : Initialization"));
    // Garbage, empty and 404 replies are invalid but logged without an error.
    EXPECT_EQ(log->ErrorCount(), 0);
}

TEST_F(UpdateCheckTest, SendsTheCommonHeadersOverHttp11)
{
    auto server = Serve();
    server->Route(QStringLiteral("/zuno/check.php"), Reply("1.0.0.0"));
    TZunoLite checker(log.get(), "Fardello");
    ASSERT_EQ(RunCheck(checker), 1);
    ASSERT_EQ(server->Heads.size(), 1);
    const QByteArray head = server->Heads.first();
    // The request line has to be a GET of the check path over HTTP/1.1.
    EXPECT_TRUE(head.startsWith("GET /zuno/check.php?uid=0&") && head.contains(" HTTP/1.1\r\n"))
        << head.constData();
    for (const char* line :
         {"\r\nUser-Agent: Mozilla/5.0\r\n",
          "\r\nAccept: "
          "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8\r\n",
          "\r\nAccept-Language: fr,fr-fr;q=0.8,en-us;q=0.5,en;q=0.3\r\n"})
        EXPECT_TRUE(head.contains(line)) << line << "\n" << head.constData();
    // No cookie header is sent.
    EXPECT_FALSE(head.contains("Cookie"));
}

TEST_F(UpdateCheckTest, FailuresCompleteWithAnErrorLineAndNoResult)
{
    struct Case {
        const char* what;
        const Identity* identity;
        Response response;
        QByteArray logged;
    };
    // Six bytes under the limit plus seven characters of version make a body one byte over
    // VersionReplyMaxSize.
    const Case cases[] = {
        {"oversized", &TestCertificates().local,
         Reply(QByteArray(int(VersionReplyMaxSize) - 6, '0') + "2.0.0.0"),
         "Fardello Update self check : Server error (1000)"},
        {"certificate for another host", &TestCertificates().otherHost, Reply(WithBuild(+1)),
         "Fardello Update self check : Server error (6)"},
        {"self-signed certificate", &TestCertificates().selfSigned, Reply(WithBuild(+1)),
         "Fardello Update self check : Server error (6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A server presenting this case's identity, which for two cases the client refuses.
        auto server = Serve(*c.identity);
        server->Route(QStringLiteral("/zuno/check.php"), c.response);
        TZunoLite checker(log.get(), "Fardello");
        ASSERT_EQ(RunCheck(checker), 1);
        EXPECT_FALSE(checker.ReplyValid);
        EXPECT_FALSE(checker.NewerAvailable);
        EXPECT_EQ(Messages().last(), c.logged);
        // The newest log line carries the error level.
        EXPECT_EQ(log->Lines().front().left(5), QByteArray("Error"));
    }
    // Refused certificates: no request ever reached the server.
    EXPECT_EQ(log->ErrorCount(), 3);
}

TEST_F(UpdateCheckTest, AVersionOfExactlyTheLimitIsRead)
{
    auto server = Serve();
    // Seven bytes under the limit plus seven characters of version fill it exactly.
    const QByteArray padded = QByteArray(int(VersionReplyMaxSize) - 7, '0') + "2.0.0.0";
    ASSERT_EQ(padded.size(), VersionReplyMaxSize);
    server->Route(QStringLiteral("/zuno/check.php"), Reply(padded));
    TZunoLite checker(log.get(), "Fardello");
    ASSERT_EQ(RunCheck(checker), 1);
    EXPECT_TRUE(checker.ReplyValid);
}

TEST_F(UpdateCheckTest, AServerThatNeverAnswersTimesOut)
{
    // The checker gives up after 300 ms.
    webtest::SetTimeoutMs(300);
    auto server = Serve();
    server->Route(QStringLiteral("/zuno/check.php"), Hang());
    TZunoLite checker(log.get(), "Fardello");
    ASSERT_EQ(RunCheck(checker), 1);
    // The timeout started after the request was read.
    EXPECT_EQ(server->Targets.size(), 1); // it did accept and read the request
    EXPECT_FALSE(checker.ReplyValid);
    EXPECT_EQ(Messages().last(), QByteArray("Fardello Update self check : Server error (4)"));
}

TEST_F(UpdateCheckTest, ACheckEndedByItsOwnerCallsNobody)
{
    auto server = Serve();
    server->Route(QStringLiteral("/zuno/check.php"), Hang());
    int calls = 0;
    {
        // The checker is destroyed while the request hangs.
        TZunoLite checker(log.get(), "Fardello");
        checker.Check(QCoreApplication::applicationFilePath(), [&](TZunoLite&) { ++calls; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return server->Targets.size() == 1; }, 10000));
    }
    // The request is over once the server sees its connection closed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->Closed == 1; }, 10000));
    // Any completion already posted would be delivered here and counted.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 0);
}

TEST(ProductIdentity, NamesOfTheProgramFile)
{
    // This test program carries the program's version block, so its names are found.
    const TDisplayedFileInfo own = ProductIdentity(QCoreApplication::applicationFilePath());
    EXPECT_EQ(own.ProductName, QByteArray("Fardello"));
    EXPECT_EQ(own.CompanyName, QByteArray("Tarnwell"));
    TestDir dir;
    // A file without such a block gives empty names rather than an error.
    const TDisplayedFileInfo none = ProductIdentity(dir.write(QStringLiteral("plain.bin"), "x"));
    EXPECT_TRUE(none.ProductName.isEmpty() && none.CompanyName.isEmpty());
}

// --- File download ----------------------------------------------------------------------------

class FileGrabberTest : public WebTest {
  protected:
    int RunGrab(TFileGrabber& grabber, const QString& address, const QString& dest)
    {
        int calls = 0;
        // The callback must receive the grabber that was asked.
        grabber.Grab(address, dest, [&](TFileGrabber& g) {
            ++calls;
            EXPECT_EQ(&g, &grabber);
        });
        static_cast<void>(QTest::qWaitFor([&] { return calls > 0; }, 20000));
        // Flushing posted events lets a second completion add to calls, so callers can assert
        // exactly one.
        QCoreApplication::sendPostedEvents();
        return calls;
    }
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        // The marker tells a missing file apart from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString Dest() const { return dir.file(QStringLiteral("fardello.ini")); }
};

TEST_F(FileGrabberTest, SavesWhateverBodyArrives)
{
    auto server = Serve();
    const QByteArray links = "[links]\nhelp=https://help.example/\n";
    server->Route(QStringLiteral("/fardello/fardello.ini"), Reply(links));
    TFileGrabber grabber(log.get());
    ASSERT_EQ(RunGrab(grabber, MakerPage(LinksFileWebPath), Dest()), 1);
    EXPECT_EQ(Read(Dest()), links);
    // The body is also kept in memory, not only in the file.
    EXPECT_EQ(grabber.Reply(), links);
    EXPECT_TRUE(Logged("File downloaded in "));

    // An error page replaces the file like any body; the links then fall back to defaults.
    ASSERT_EQ(RunGrab(grabber, MakerPage("/nothing/here.ini"), Dest()), 1);
    // Here an unrouted path comes back as the server's Not Found page, and that page overwrites
    // the file.
    EXPECT_EQ(Read(Dest()), QByteArray("<html><body>Not Found</body></html>"));
    EXPECT_EQ(LinkFromLinksFile(Dest(), QStringLiteral("help")), QString());
    // Neither save counted as an error.
    EXPECT_EQ(log->ErrorCount(), 0);

    // Without a destination nothing is written.
    QFile::remove(Dest());
    // An empty destination still downloads and keeps the body in memory.
    ASSERT_EQ(RunGrab(grabber, MakerPage(LinksFileWebPath), QString()), 1);
    EXPECT_EQ(grabber.Reply(), links);
    EXPECT_FALSE(QFile::exists(Dest()));
}

TEST_F(FileGrabberTest, FollowsRedirectionsUpToFive)
{
    auto server = Serve();
    server->Route(QStringLiteral("/fardello/fardello.ini"), Reply("[links]\n"));
    // One permanent redirection to the real file is followed.
    server->Route(QStringLiteral("/moved.ini"), Redirect(301, "/fardello/fardello.ini"));
    // A redirection to itself, to count how far the loop is followed.
    server->Route(QStringLiteral("/loop.ini"), Redirect(302, "/loop.ini"));
    TFileGrabber grabber(log.get());
    ASSERT_EQ(RunGrab(grabber, MakerPage("/moved.ini"), Dest()), 1);
    EXPECT_EQ(Read(Dest()), QByteArray("[links]\n"));
    ASSERT_EQ(RunGrab(grabber, MakerPage("/loop.ini"), dir.file(QStringLiteral("loop.ini"))), 1);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("loop.ini"))));
    // Six requests: the first plus five redirections followed, then the grab stops and writes
    // nothing.
    EXPECT_EQ(server->Targets.count(QStringLiteral("/loop.ini")), 6);
}

TEST_F(FileGrabberTest, BodiesUpToTheLimitAreSavedLongerOnesRefused)
{
    auto server = Serve();
    // A body of exactly LinksFileMaxSize bytes is saved.
    const QByteArray full(int(LinksFileMaxSize), 'x');
    server->Route(QStringLiteral("/full.ini"), Reply(full));
    // One byte more is refused.
    server->Route(QStringLiteral("/over.ini"), Reply(full + 'x'));
    TFileGrabber grabber(log.get());
    ASSERT_EQ(RunGrab(grabber, MakerPage("/full.ini"), Dest()), 1);
    EXPECT_EQ(Read(Dest()), full);
    const QByteArray earlier = "[links]\nhelp=https://help.example/\n";
    // A file already in place must survive the refused download unchanged.
    dir.write(QStringLiteral("fardello.ini"), earlier);
    ASSERT_EQ(RunGrab(grabber, MakerPage("/over.ini"), Dest()), 1);
    EXPECT_EQ(grabber.LastError(), WebErrorTooLarge);
    EXPECT_EQ(Read(Dest()), earlier);
    EXPECT_EQ(Messages().last(),
              QByteArray("File download : Server error (1000 Cause : Reply too large)"));
}

TEST_F(FileGrabberTest, RefusedCertificatesAndDeadServersSaveNothing)
{
    struct Case {
        const char* what;
        const Identity* identity;
        QByteArray cause;
    };
    const Case cases[] = {
        {"another host", &TestCertificates().otherHost,
         "File download : Server error (6 Cause : Certificate refused: The host name did not "
         "match"},
        {"self-signed", &TestCertificates().selfSigned,
         "File download : Server error (6 Cause : Certificate refused: The certificate is "
         "self-signed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = Serve(*c.identity);
        server->Route(QStringLiteral("/fardello/fardello.ini"), Reply("[links]\n"));
        TFileGrabber grabber(log.get());
        ASSERT_EQ(RunGrab(grabber, MakerPage(LinksFileWebPath), Dest()), 1);
        EXPECT_TRUE(Messages().last().startsWith(c.cause)) << Messages().last().constData();
        EXPECT_FALSE(QFile::exists(Dest()));
        // The handshake failed, so no request reached the server.
        EXPECT_TRUE(server->Targets.isEmpty());
    }

    // Nothing listening: refused at once.
    quint16 port = 0;
    {
        Server closed(TestCertificates().local);
        // The server is destroyed once its port is known, so nothing listens on that port
        // afterwards.
        port = quint16(QUrl(closed.Root()).port());
    }
    TFileGrabber grabber(log.get());
    ASSERT_EQ(RunGrab(grabber,
                      QStringLiteral("https://127.0.0.1:%1/fardello/fardello.ini").arg(port),
                      Dest()),
              1);
    // A closed port fails with error 1 and writes nothing.
    EXPECT_EQ(Messages().last(),
              QByteArray("File download : Server error (1 Cause : Connection refused)"));
    EXPECT_FALSE(QFile::exists(Dest()));

    // Only web addresses are ever requested.
    ASSERT_EQ(RunGrab(grabber, QStringLiteral("file:///etc/passwd"), Dest()), 1);
    // A file address is rejected with 1001 before any connection.
    EXPECT_EQ(Messages().last(),
              QByteArray("File download : Server error (1001 Cause : Invalid address)"));
    EXPECT_FALSE(QFile::exists(Dest()));
}

// The peak memory of this program since the last reset, in bytes.
qint64 PeakMemory()
{
    // Returns -1 when the status file cannot be read or has no VmHWM line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The VmHWM value is in kB: "VmHWM:    51200 kB" gives 51200 * 1024 = 52428800 bytes.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

void ResetPeakMemory()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // Open failure is ignored; the peak then spans the whole process, which only makes the bound
    // below harder to meet.
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

TEST_F(FileGrabberTest, RepliesThatNeverReachTheirBodyAreCutShort)
{
    struct Case {
        const char* what;
        Response::Flood flood;
    };
    const Case cases[] = {
        {"endless header lines", Response::Flood::HeaderLines},
        {"one endless header line", Response::Flood::OneHeaderLine},
        {"an endless status line", Response::Flood::StatusLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = Serve();
        server->Route(QStringLiteral("/fardello/fardello.ini"), Flooding(c.flood));
        const QByteArray earlier = "[links]\nhelp=https://help.example/\n";
        dir.write(QStringLiteral("fardello.ini"), earlier);
        // Reset per case, so each case's peak reflects its own grab.
        ResetPeakMemory();
        TFileGrabber grabber(log.get());
        ASSERT_EQ(RunGrab(grabber, MakerPage(LinksFileWebPath), Dest()), 1);
        // A reply that never reaches its body ends as a too-large error.
        EXPECT_EQ(grabber.LastError(), WebErrorTooLarge) << Messages().last().constData();
        // The existing file stays as it was.
        EXPECT_EQ(Read(Dest()), earlier);
        // The client closes the connection, which is how the flood stops.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server->Closed == 1; }, 10000));
        // Ended by the client long before the server's own bound.
        EXPECT_LT(server->FloodSent, 16 * 1024 * 1024);
        // The peak must be readable and stay under 100 MiB.
        const qint64 peak = PeakMemory();
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 100 * 1024 * 1024);
    }
}

TEST_F(FileGrabberTest, ASecondGrabEndsTheFirst)
{
    auto server = Serve();
    server->Route(QStringLiteral("/hang.ini"), Hang());
    server->Route(QStringLiteral("/fardello/fardello.ini"), Reply("[links]\n"));
    TFileGrabber grabber(log.get());
    int firstCalls = 0;
    // The first grab waits on a route that never answers.
    grabber.Grab(MakerPage("/hang.ini"), dir.file(QStringLiteral("first.ini")),
                 [&](TFileGrabber&) { ++firstCalls; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->Targets.size() == 1; }, 10000));
    // The second grab on the same grabber ends the first and completes on its own.
    ASSERT_EQ(RunGrab(grabber, MakerPage(LinksFileWebPath), Dest()), 1);
    // The ended grab never calls back and writes nothing.
    EXPECT_EQ(firstCalls, 0);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("first.ini"))));
    EXPECT_EQ(Read(Dest()), QByteArray("[links]\n"));
}

TEST_F(FileGrabberTest, AnUnwritableDestinationIsLogged)
{
    auto server = Serve();
    server->Route(QStringLiteral("/fardello/fardello.ini"), Reply("[links]\n"));
    TFileGrabber grabber(log.get());
    // Folders that do not exist make the destination unwritable.
    const QString dest = dir.file(QStringLiteral("no/such/folder/fardello.ini"));
    ASSERT_EQ(RunGrab(grabber, MakerPage(LinksFileWebPath), dest), 1);
    // The log names the full destination path.
    EXPECT_EQ(Messages().last(), "File download : Unable to write " + dest.toUtf8());
}

} // namespace
