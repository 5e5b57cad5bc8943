// The real pyreburn in batch mode on projects written by the program's own writer, read back
// with xorriso.

#include "burnfixture.h"
#include "util/namecodec.h"
#include "util/runningmarker.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace fardello;
using namespace fardello::burntest;

namespace {

// Reads a file by the bytes of its name (names that are not UTF-8 included).
QByteArray ReadBytes(const QByteArray& path)
{
    QByteArray data;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray("<missing>");
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        data.append(buffer, n);
    ::close(fd);
    return data;
}

void WriteBytes(const QByteArray& path, const QByteArray& data)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ASSERT_EQ(::write(fd, data.constData(), size_t(data.size())), data.size());
    ::close(fd);
}

// Qt cannot name what is not UTF-8, so such trees are removed by the shell's tool.
void RemoveTree(const QString& path)
{
    QProcess::execute("rm", {"-rf", "--", path});
}

class PyreburnTest : public ::testing::Test {
  protected:
    void TearDown() override
    {
        RemoveTree(dir.file("src"));
        RemoveTree(dir.file("out"));
    }

    // A tree with the names that trouble burners, and the project that puts it on a disc.
    QString TrickyProject()
    {
        dir.mkdir("src/deep");
        const QByteArray src = QFile::encodeName(dir.file("src"));
        QByteArray random(100000, '\0');
        for (qsizetype i = 0; i < random.size(); ++i)
            random[i] = char((i * 7919 + i / 13) & 0xFF);
        struct Entry {
            QByteArray name;
            QByteArray data;
            QString groups;
        } entries[] = {
            {"a b.txt", "spaces", ""},
            {"\xc3\xa9t\xc3\xa9 \xe2\x99\xab.txt", "non-ASCII", "Musique \xc3\xa0 moi"},
            {"README", "upper", "Docs"},
            {"readme", "lower", "Docs"},
            {"it's \"q\"=x\\y.txt", "quotes", "Docs"},
            {"lat\xe9in.bin", "latin", "Docs"},
            {"empty.dat", "", "Docs"},
            {"random.bin", random, "A\\B\\C\\D\\E\\F\\G\\H\\I\\J\\K\\L"},
            {QByteArray(90, 'L') + ".txt", "long", ""},
        };
        Medium m;
        for (const Entry& e : entries) {
            const QByteArray path = src + "/deep/" + e.name;
            WriteBytes(path, e.data);
            m.File(e.groups, DecodeFileName(path));
            expected.append({QByteArray(e.groups.isEmpty()
                                            ? ""
                                            : "/" + EncodeFileName(e.groups).replace('\\', '/')) +
                                 "/" + e.name,
                             e.data});
        }
        m.EmptyGroup("Docs", "Nothing yet");
        dir.mkdir("out");
        return m.Write(dir.file("out"));
    }

    // Extracts the image and compares every file with its source, and the empty folder.
    void ExpectImageHoldsTheProject(const QString& image)
    {
        const QString into = dir.file("out/extracted");
        const Outcome x = RunProgram(
            "xorriso", {"-no_rc", "-osirrox", "on", "-indev", image, "-extract", "/", into});
        ASSERT_EQ(x.code, 0) << x.err.toStdString();
        const QByteArray root = QFile::encodeName(into);
        for (const auto& [path, data] : expected)
            EXPECT_EQ(ReadBytes(root + path), data) << path.constData();
        struct stat st;
        EXPECT_EQ(::stat(root + "/Docs/Nothing yet", &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }

    TestDir dir;
    QList<std::pair<QByteArray, QByteArray>> expected;
};

TEST_F(PyreburnTest, AnImageHoldsEveryFileUnderItsFolderAndIsCheckedBeforeItIsNamed)
{
    const QString project = TrickyProject();
    const QString iso = dir.file("out/CD 0.iso");
    const Outcome r = RunPyreburn({"/datafl", project, "/isoonly=" + iso, "/capacity=734003200"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Image written and checked: " + iso)) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("100% Done"));
    ExpectImageHoldsTheProject(iso);
    // Only the image is left beside the project: no partial file.
    EXPECT_EQ(QDir(dir.file("out")).entryList({"CD 0.iso*"}, QDir::Files), QStringList{"CD 0.iso"});

    // Joliet, for systems without Rock Ridge, keeps case pairs and long names too.
    const Outcome joliet =
        RunProgram("xorriso", {"-no_rc", "-rockridge", "off", "-indev", "stdio:" + iso, "-find",
                               "/", "-name", "*", "--"});
    ASSERT_EQ(joliet.code, 0) << joliet.err.toStdString();
    for (const QString& name :
         {QString("/Docs/README"), QString("/Docs/readme"), QString(90, 'L') + ".txt"})
        EXPECT_TRUE(joliet.out.contains(name)) << name.toStdString() << joliet.out.toStdString();
    const Outcome volume = RunProgram("xorriso", {"-no_rc", "-indev", iso, "-pvd_info"});
    EXPECT_TRUE(volume.out.contains("Volume Id    : CD_0")) << volume.out.toStdString();
}

TEST_F(PyreburnTest, BurnsOnAPseudoDriveAndReadsTheDiscBack)
{
    const QString project = TrickyProject();
    const QString disc = dir.file("out/disc.img");
    const Outcome r = RunPyreburn({"--batch", "/datafl", project, "--drive", "stdio:" + disc});
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Disc burnt and checked in stdio:" + disc)) << r.out.toStdString();
    // Its 94-byte name makes the layout worth a trial run first, which passes.
    EXPECT_TRUE(r.out.contains("Checking the layout of 9 files")) << r.out.toStdString();
    ExpectImageHoldsTheProject("stdio:" + disc);
}

// libisofs 1.5.4 miscounts a folder of many long names and notices only while writing: the
// trial run over stand-ins refuses such a disc before anything reaches the drive.
TEST_F(PyreburnTest, ADiscWhoseLayoutXorrisoMiscountsIsRefusedUntouched)
{
    const QByteArray src = QFile::encodeName(dir.mkdir("src"));
    Medium m;
    for (int i = 0; i < 180; ++i) {
        const QByteArray path = src + '/' + QByteArray::number(1000 + i) + QByteArray(216, 'n');
        WriteBytes(path, "x");
        m.File("Long", DecodeFileName(path));
    }
    const QString project = m.Write(dir.mkdir("out"));
    const QString disc = dir.file("out/disc.img");
    const Outcome r = RunPyreburn({"--batch", "/datafl", project, "--drive", "stdio:" + disc});
    EXPECT_EQ(r.code, 1) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("This disc cannot be burnt") && r.err.contains("Nothing was written to the disc"))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(disc));
}

TEST_F(PyreburnTest, AnImageLargerThanTheMediumIsRefusedWithTheAdvice)
{
    const QString big = dir.write("big.bin", QByteArray(600 * 1024, 'b'));
    Medium m;
    m.File("", big);
    const QString project = m.Write(dir.mkdir("out"));
    const Outcome r = RunPyreburn(
        {"/datafl", project, "/isoonly=" + dir.file("out/CD 0.iso"), "/capacity=614400"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(
        QRegularExpression("The image needs \\d+ bytes, but the medium holds 614400 bytes")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Leave room for the file system"));
    EXPECT_EQ(QDir(dir.file("out")).entryList(QDir::Files), QStringList{"CD 0.pwp"});
}

TEST_F(PyreburnTest, RefusesMissingFilesAndTheWrongKindOfProject)
{
    Medium m;
    m.File("", dir.file("gone.txt"));
    const QString project = m.Write(dir.mkdir("out"));
    Outcome r = RunPyreburn({"/datafl", project, "/isoonly=" + dir.file("out/x.iso")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("Missing file: " + dir.file("gone.txt"))) << r.err.toStdString();

    r = RunPyreburn({"/cdaudio", project, "/isoonly=" + dir.file("out/x.iso")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("is a data disc project: burn it with /datafl"))
        << r.err.toStdString();
    r = RunPyreburn({"/burn", project});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("Usage: pyreburn"));
}

TEST_F(PyreburnTest, AudioTracksBecomeABinCuePairToTheFrame)
{
    dir.mkdir("out");
    // Sources of several rates and channel counts; their lengths are not whole frames.
    struct Track {
        QString file;
        QStringList sox;
        qint64 samples44k; // after resampling to 44.1 kHz
    } tracks[] = {
        {"one.wav", {"-r", "44100", "-c", "2", "-b", "16"}, 145530},   // 3.3 s
        {"two.wav", {"-r", "48000", "-c", "1", "-b", "16"}, 119511},   // 2.71 s
        {"three.flac", {"-r", "44100", "-c", "2", "-b", "16"}, 54419}, // 1.234 s
    };
    const double seconds[] = {3.3, 2.71, 1.234};
    Medium m(AudioMode);
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.file("out/" + tracks[i].file);
        const int sox = QProcess::execute(
            "sox", QStringList{"-n"} + tracks[i].sox +
                       QStringList{path, "synth", QString::number(seconds[i]), "sine", "440"});
        ASSERT_EQ(sox, 0) << tracks[i].file.toStdString();
        m.File("", path);
    }
    const QString project = m.Write(dir.file("out"));
    const Outcome r = RunPyreburn(
        {"/cdaudio", project, "/isoonly=" + dir.file("out/CD 0.iso"), "/capacity=4800"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();

    QFile cue(dir.file("out/CD 0.cue"));
    ASSERT_TRUE(cue.open(QIODevice::ReadOnly));
    const QString sheet = QString::fromUtf8(cue.readAll());
    std::vector<qint64> starts;
    const QRegularExpression index("INDEX 01 (\\d\\d):(\\d\\d):(\\d\\d)");
    for (auto it = index.globalMatch(sheet); it.hasNext();) {
        const auto mm = it.next();
        starts.push_back((mm.captured(1).toLongLong() * 60 + mm.captured(2).toLongLong()) * 75 +
                         mm.captured(3).toLongLong());
    }
    EXPECT_TRUE(sheet.startsWith("FILE \"CD 0.bin\" BINARY"));
    ASSERT_EQ(starts.size(), 3u) << sheet.toStdString();
    const qint64 binBytes = QFileInfo(dir.file("out/CD 0.bin")).size();
    starts.push_back(binBytes / 2352);
    EXPECT_EQ(binBytes % 2352, 0);
    for (int i = 0; i < 3; ++i) {
        // Each track takes the frames its sound needs, the last one filled with silence.
        const qint64 frames = (tracks[i].samples44k * 4 + 2351) / 2352;
        EXPECT_EQ(starts[size_t(i) + 1] - starts[size_t(i)], frames)
            << tracks[i].file.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.file("out/CD 0.iso")));

    // cdrskin reads the sheet (it then stops: a file is no CD). Only root may use the
    // pseudo-drive it needs for that.
    if (::geteuid() == 0) {
        QProcess cdrskin;
        cdrskin.setWorkingDirectory(dir.file("out"));
        cdrskin.start("cdrskin", {"-v", "--allow_emulated_drives", "dev=stdio:/dev/null", "-sao",
                                  "-dummy", "cuefile=" + dir.file("out/CD 0.cue")});
        ASSERT_TRUE(cdrskin.waitForFinished(60000));
        const QString said =
            QString::fromUtf8(cdrskin.readAllStandardOutput() + cdrskin.readAllStandardError());
        EXPECT_FALSE(said.contains("Cue sheet")) << said.toStdString();
        EXPECT_TRUE(said.contains("audio track prohibited by non-CD")) << said.toStdString();
    }

    // A CD too short for the tracks is refused, and nothing is left of the attempt.
    const Outcome refused =
        RunPyreburn({"/cdaudio", project, "/isoonly=" + dir.file("out/short.iso"), "/capacity=5"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("The tracks play 0:07, but the CD holds 0:05."))
        << refused.err.toStdString();
    EXPECT_TRUE(QDir(dir.file("out")).entryList({"short*"}).isEmpty());
}

TEST_F(PyreburnTest, TheRunningMarkerIsHeldDuringAJobAndDropsWhenTheBurnerDies)
{
    const QString file = dir.write("a.txt", "a");
    Medium m;
    m.File("", file);
    const QString project = m.Write(dir.mkdir("out"));
    // A drive that is a named pipe nobody reads: the write waits until the burner is stopped.
    const QByteArray fifo = QFile::encodeName(dir.file("out/drive"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    EXPECT_FALSE(RunningMarkerHeld());

    for (const int signal : {SIGKILL, SIGTERM}) {
        QProcess burner;
        burner.setProcessEnvironment(BatchEnvironment());
        burner.start(Pyreburn(), {"/datafl", project, "--drive", "stdio:" + dir.file("out/drive")});
        ASSERT_TRUE(burner.waitForStarted());
        ASSERT_TRUE(WaitFor([] { return RunningMarkerHeld(); }));
        QByteArray said;
        ASSERT_TRUE(WaitFor([&] {
            burner.waitForReadyRead(50);
            said += burner.readAllStandardOutput();
            return said.contains("Writing") || burner.state() == QProcess::NotRunning;
        }));
        ASSERT_EQ(burner.state(), QProcess::Running) << said.constData();
        ::kill(pid_t(burner.processId()), signal);
        ASSERT_TRUE(burner.waitForFinished(10000));
        EXPECT_FALSE(RunningMarkerHeld()) << signal;
        if (signal == SIGTERM) {
            // Stopped like Cancel: it says so and ends with a failure.
            EXPECT_EQ(burner.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(burner.exitCode(), 1);
            EXPECT_TRUE(burner.readAllStandardError().contains("Cancelled."));
        }
    }
}

} // namespace
