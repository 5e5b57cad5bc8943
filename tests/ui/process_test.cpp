// The built program as a real process: started with its own home folders on the offscreen
// platform, ended by a signal, then its settings and folders are looked at.

#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// Gives an empty array both when the file cannot be opened and when it is empty, so a comparison
// with expected content cannot tell the two apart.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts hidden and system entries too and skips only . and .., so an empty list means the folder
// holds nothing at all; a folder that does not exist also gives an empty list.
QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

class ProgramRun : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // A copy of the program of its own, so that settings.ini lands beside it here.
        const QString built = qEnvironmentVariable("FARDELLO_BUILD_DIR") +
                              QStringLiteral("/src/app/ui/fardello");
        ASSERT_TRUE(QFileInfo(built).isExecutable()) << built.toStdString();
        program = dir.file(QStringLiteral("prog/fardello"));
        dir.mkdir(QStringLiteral("prog"));
        // A hard link is tried first and a copy only when linking fails, for example when the
        // temporary folder and the build are on different file systems.
        const bool linked = ::link(QFile::encodeName(built).constData(),
                                   QFile::encodeName(program).constData()) == 0;
        ASSERT_TRUE(linked || QFile::copy(built, program));
        // These are the folders Start points HOME and the XDG variables at; they exist before the
        // run so that tests can check exactly what the program left inside them.
        for (const char* folder : {"home", "config", "data", "state", "system"})
            dir.mkdir(QLatin1String(folder));
    }

    // The entry goes under the folder Start passes as XDG_DATA_DIRS, which is how a run counts as
    // installed here; the tests call it before Start.
    void MakeInstalled() const
    {
        dir.write(QStringLiteral("system/applications/fardello.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Tarnwell Fardello\n");
    }

    void Start(const QStringList& extraEnvironment = {})
    {
        // The environment starts empty, so the program sees only the variables set below and none
        // of the tester's own.
        QProcessEnvironment env;
        // Each extra is split at its first '=', so "A=b=c" gives A the value "b=c"; the fixed
        // variables are inserted afterwards and override an extra of the same name.
        for (const QString& setting : extraEnvironment)
            env.insert(setting.section(QLatin1Char('='), 0, 0),
                       setting.section(QLatin1Char('='), 1));
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), dir.file(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.file(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir.file(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), dir.file(QStringLiteral("system")));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(program, {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Up: the first activation has made the data folder.
    bool WaitUntilUp()
    {
        // When the process ends early the wait stops at once and the final state check turns that
        // into false; after 20 seconds without the data folder the result is false as well.
        return QTest::qWaitFor(
            [this] {
                return QFileInfo(dir.file(QStringLiteral("data/Tarnwell/Fardello"))).isDir() ||
                       process.state() == QProcess::NotRunning;
            },
            20000) &&
               process.state() == QProcess::Running;
    }

    void Signal(int number)
    {
        // The signal goes to the process id, then the wait gives the program up to 20 seconds to
        // run its close sequence and exit.
        ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), number), 0);
        ASSERT_TRUE(process.waitForFinished(20000)) << "still running after signal " << number;
    }

    void TearDown() override
    {
        // A process still running after a failed assertion is killed here, so it does not keep
        // running while its folders are removed.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Members are destroyed in reverse order, so the process object goes before the folder the
    // program ran in.
    TestDir dir;
    QString program;
    QProcess process;
};

} // namespace

TEST_F(ProgramRun, SignalsClosePortableUseAndLeaveNoTrace)
{
    // Each signal gets a full run of its own, on the same folders: start, wait until up, signal,
    // inspect.
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        // Rewritten each round because the previous run appended its window geometry; without a
        // desktop entry the run is portable and uses this file.
        dir.write(QStringLiteral("prog/settings.ini"), "[Settings]\nCustomSize=123\n");
        Start();
        ASSERT_TRUE(WaitUntilUp()) << process.readAllStandardError().constData();
        Signal(number);
        // A normal exit with code 0 shows that the program handled the signal and closed itself
        // rather than being ended by it.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);

        // The settings went back to the file beside the program, with what the close adds.
        const QByteArray ini = ReadAll(dir.file(QStringLiteral("prog/settings.ini")));
        EXPECT_TRUE(ini.startsWith("[Settings]\nCustomSize=123\nMainWindowGeometry="))
            << ini.constData();
        // Nothing stays behind: no hive, no Qt settings, no data folder.
        EXPECT_EQ(Entries(dir.file(QStringLiteral("config"))), QStringList());
        // The data folder existed while the program was up, so finding it empty shows that the
        // close removed it.
        EXPECT_EQ(Entries(dir.file(QStringLiteral("data"))), QStringList());
        EXPECT_EQ(Entries(dir.file(QStringLiteral("state"))), QStringList());
    }
}

TEST_F(ProgramRun, SignalKeepsTheSettingsOfAnInstalledProgram)
{
    // Installed this time, so the settings are expected in the hive under config instead of beside
    // the program.
    MakeInstalled();
    Start();
    ASSERT_TRUE(WaitUntilUp()) << process.readAllStandardError().constData();
    Signal(SIGTERM);
    EXPECT_EQ(process.exitCode(), 0);
    const QByteArray hive =
        ReadAll(dir.file(QStringLiteral("config/Tarnwell/HKEY_CURRENT_USER.reg")));
    EXPECT_TRUE(hive.contains("[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwell\\Fardello]\n"
                              "\"MainWindowGeometry\"="))
        << hive.constData();
    // The data folder stays, and the log was not written on the way out.
    EXPECT_EQ(Entries(dir.file(QStringLiteral("data/Tarnwell/Fardello"))), QStringList());
    // No portable settings file appears beside the program in installed use.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("prog/settings.ini"))));
}

TEST_F(ProgramRun, WithoutARememberedChoiceTheLanguageOfTheUserIsChosen)
{
    MakeInstalled();
    // The packs beside the program, as an installation has them.
    const QString built = qEnvironmentVariable("FARDELLO_BUILD_DIR") +
                          QStringLiteral("/src/app/share/fardello/languages");
    // The packs are copied under the test folder next to prog, matching the layout an installation
    // has.
    const QString packs = dir.mkdir(QStringLiteral("share/fardello/languages"));
    for (const QString& name : Entries(built))
        ASSERT_TRUE(QFile::copy(built + QLatin1Char('/') + name, packs + QLatin1Char('/') + name));
    // The copied packs must include the one whose number the hive is expected to record below.
    ASSERT_TRUE(QFile::exists(packs + QStringLiteral("/FDL_0000040C.SPK")));
    // Canadian French: there is no pack of it, the French one is taken.
    Start({QStringLiteral("LANG=fr_CA.UTF-8")});
    ASSERT_TRUE(WaitUntilUp()) << process.readAllStandardError().constData();
    const QString hive = dir.file(QStringLiteral("config/Tarnwell/HKEY_CURRENT_USER.reg"));
    // Polled, since the choice can be written some time after the program is up.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return ReadAll(hive).contains("\"Langue\"=dword:0000040c"); }, 10000))
        << ReadAll(hive).constData();
    Signal(SIGTERM);
    EXPECT_EQ(process.exitCode(), 0);
}

TEST_F(ProgramRun, ALinkOnTheWayToTheDataFolderStopsTheStart)
{
    // A file behind the link whose content must come through the run unchanged.
    const QString theirs = dir.write(QStringLiteral("outside/Fardello/Fardello.log"), "theirs");
    // The first folder under data becomes a symbolic link to outside, so the path to the data
    // folder runs through it.
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("outside")),
                            dir.file(QStringLiteral("data/Tarnwell"))));
    Start();
    // The reason goes to the error output, then a message box waits for the user.
    QByteArray errors;
    // Each read drains what has arrived, so the pieces are appended; waiting ends at the message
    // or when the process exits.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            errors += process.readAllStandardError();
            return errors.contains("is a symbolic link") ||
                   process.state() == QProcess::NotRunning;
        },
        20000));
    EXPECT_TRUE(errors.contains(QFile::encodeName(dir.file(QStringLiteral("data/Tarnwell")))))
        << errors.constData();
    // The program is still waiting at its message box, so the signal is what ends it; exit code 1
    // marks the refused start.
    Signal(SIGTERM);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(ReadAll(theirs), "theirs");
    EXPECT_EQ(Entries(dir.file(QStringLiteral("outside/Fardello"))),
              QStringList{QStringLiteral("Fardello.log")});
    // Refusing the start also writes no settings.
    EXPECT_EQ(Entries(dir.file(QStringLiteral("config"))), QStringList());
}
