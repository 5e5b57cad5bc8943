// The real pyreburn in batch mode on projects written by the program's own writer, read back
// with xorriso.

#include "archive/catalog.h"
#include "burnfixture.h"
#include "util/namecodec.h"
#include "util/runningmarker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>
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
        ExpectMediumHolds(image, into, expected);
        struct stat st;
        EXPECT_EQ(::stat(QFile::encodeName(into) + "/Docs/Nothing yet", &st), 0);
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

// The read-back proves the image: a byte of one file's data that is not what xorriso read and
// hashed fails the medium, names the file, and leaves no image. Here the writer is an xorriso
// that writes beside and then copies its image into the burner's, that byte changed, so the
// burner sees the spoilt byte arrive as it follows the image. Copied with its first blocks last,
// the image shows the burner no files while it is written, and every file is hashed afterwards.
TEST_F(PyreburnTest, AnImageSpoiledWhileItIsWrittenFails)
{
    const QString project = TrickyProject();
    const QString real = QStandardPaths::findExecutable(QStringLiteral("xorriso"));
    ASSERT_FALSE(real.isEmpty());
    QByteArray script = R"sh(#!/bin/sh
case " $* " in *" -dialog on "*) ;; *) exec '@REAL@' "$@" ;; esac
# The writer's first line names its command file, which names the image.
IFS= read -r first
commands=${first#-options_from_file \"}; commands=${commands%\"}
image=$(sed -n 's/^-outdev "stdio:\(.*\)"$/\1/p' "$commands")
side=$image.side
sed -i "s|^-outdev .*|-outdev \"stdio:$side\"|" "$commands"
{ printf '%s\n' "$first"; cat; } | '@REAL@' "$@"
code=$?
lba=$('@REAL@' -no_rc -indev "stdio:$side" -find /A/B/C/D/E/F/G/H/I/J/K/L/random.bin -exec report_lba -- 2>/dev/null |
      awk -F, '/File data lba/ { gsub(/ /, "", $2); print $2 }')
[ -n "$lba" ] && [ -f "$image" ] && touch "$SPOILT"
[ "$SPOIL" = yes ] && printf X | dd of="$side" bs=1 seek=$((lba * 2048 + 5000)) conv=notrunc 2>/dev/null
if [ "$FIRST_BLOCKS" = last ]; then
  dd if="$side" of="$image" bs=2048 skip=32 seek=32 conv=notrunc 2>/dev/null
  sleep 1 # the burner looks for the volume descriptors every few milliseconds
  dd if="$side" of="$image" bs=2048 count=32 conv=notrunc 2>/dev/null
else
  dd if="$side" of="$image" bs=64k conv=notrunc 2>/dev/null
fi
rm -f "$side"
exit $code
)sh";
    const QString spoiler = dir.write("bin/xorriso", script.replace("@REAL@", QFile::encodeName(real)));
    ASSERT_TRUE(QFile::setPermissions(spoiler, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const struct {
        const char* firstBlocks;
        bool spoil;
    } cases[] = {{"first", true}, {"last", true}, {"last", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("first blocks ") + c.firstBlocks + (c.spoil ? ", spoilt" : ""));
        const QString iso = dir.file(QStringLiteral("out/CD %1 %2.iso").arg(c.firstBlocks).arg(c.spoil));
        const QString spoilt = dir.file("spoilt");
        QFile::remove(spoilt);
        const QByteArray run = "PATH='" + QFile::encodeName(dir.file("bin")) + "':\"$PATH\" SPOIL=" +
                               (c.spoil ? "yes" : "no") + " FIRST_BLOCKS=" + c.firstBlocks + " SPOILT='" +
                               QFile::encodeName(spoilt) + "' exec '" + QFile::encodeName(Pyreburn()) +
                               "' /datafl '" + QFile::encodeName(project) + "' '/isoonly=" +
                               QFile::encodeName(iso) + "' --catalog '" + QFile::encodeName(TestCatalog()) + "'\n";
        const Outcome r = RunProgram(QStringLiteral("sh"), {dir.write("run.sh", run)});
        EXPECT_TRUE(QFileInfo::exists(spoilt)) << "the spoiler found the file and the image";
        const QStringList left = QDir(dir.file("out")).entryList({QFileInfo(iso).fileName() + '*'}, QDir::Files);
        if (c.spoil) {
            EXPECT_EQ(r.code, 1) << r.out.toStdString();
            EXPECT_TRUE(r.err.contains("1 file differs from its source:")) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains("random.bin")) << r.err.toStdString();
            EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
        } else {
            EXPECT_EQ(r.code, 0) << r.err.toStdString();
            EXPECT_EQ(left, QStringList{QFileInfo(iso).fileName()});
            ExpectImageHoldsTheProject(iso);
        }
    }
}

TEST_F(PyreburnTest, BurnsOnAPseudoDriveAndReadsTheDiscBack)
{
    const QString project = TrickyProject();
    const QString disc = dir.file("out/disc.img");
    const QString catalog = dir.file("out/catalog.sqlite");
    const Outcome r = RunPyreburn({"--batch", "/datafl", project, "--drive", "stdio:" + disc, "--catalog", catalog});
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Disc burnt and checked in stdio:" + disc)) << r.out.toStdString();
    // Its 94-byte name makes the layout worth a trial run first, which passes.
    EXPECT_TRUE(r.out.contains("Checking the layout of 9 files")) << r.out.toStdString();
    ExpectImageHoldsTheProject("stdio:" + disc);

    // The archive has every file under its exact name, with the MD5 of its bytes as the disc
    // records it: quotes, backslashes and names that are not UTF-8 included.
    const auto archive = archive::Catalog::Open(QFile::encodeName(catalog).toStdString(), false);
    const std::vector<archive::MediumInfo> media = archive->Media();
    ASSERT_EQ(media.size(), 1u);
    QHash<QByteArray, QByteArray> recorded;
    archive->ForEachFile(media[0].id, [&](const archive::FileEntry& f) {
        recorded.insert(QByteArray::fromStdString(f.path),
                        f.md5 ? QByteArray(reinterpret_cast<const char*>(f.md5->data()), 16) : QByteArray("none"));
    });
    EXPECT_EQ(recorded.size(), expected.size());
    for (const auto& [path, data] : std::as_const(expected))
        EXPECT_EQ(recorded.value(path), QCryptographicHash::hash(data, QCryptographicHash::Md5)) << path.constData();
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
    const QString outcome = dir.file("out/outcome");
    Outcome r = RunPyreburn({"/datafl", project, "/isoonly=" + dir.file("out/x.iso"),
                             "/outcome=" + outcome});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("Missing file: " + dir.file("gone.txt"))) << r.err.toStdString();
    // Whoever started the burner learns why from the outcome file as well.
    EXPECT_TRUE(QString::fromUtf8(ReadBytes(QFile::encodeName(outcome)))
                    .contains("Missing file: " + dir.file("gone.txt")));

    r = RunPyreburn({"/cdaudio", project, "/isoonly=" + dir.file("out/x.iso")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("is a data disc project: burn it with /datafl"))
        << r.err.toStdString();
    r = RunPyreburn({"/burn", project});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("Usage: pyreburn"));
}

// xorriso's reader takes lines of at most 4094 bytes: a path of about 4,000 bytes of CJK names
// (each character three bytes, twelve escaped) reaches the image whole.
TEST_F(PyreburnTest, APathOfFourThousandBytesOfCjkNamesIsWritten)
{
    const QByteArray name = QByteArray("\xe6\xbc\xa2").repeated(80); // 240 bytes
    QByteArray folder = QFile::encodeName(dir.mkdir("src"));
    while (folder.size() + name.size() + 100 < 4000) {
        folder += '/' + name;
        ASSERT_EQ(::mkdir(folder.constData(), 0755), 0) << folder.size();
    }
    // The file's own name takes the path to about 4,000 bytes.
    const QByteArray file =
        folder + '/' + QByteArray("\xe5\xad\x97").repeated((4000 - folder.size() - 5) / 3) + ".txt";
    ASSERT_GE(file.size(), 3990);
    WriteBytes(file, "deep inside");
    Medium m;
    m.File(DecodeFileName(name) + "\\" + DecodeFileName(name), DecodeFileName(file));
    const QString project = m.Write(dir.mkdir("out"));
    const QString iso = dir.file("out/deep.iso");
    const Outcome r = RunPyreburn({"/datafl", project, "/isoonly=" + iso});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    ExpectMediumHolds(iso, dir.file("out/x"),
                      {{"/" + name + "/" + name + file.mid(file.lastIndexOf('/')), "deep inside"}});
}

// An image is the user's: a file of its name is never replaced, nor a link of its name followed.
TEST_F(PyreburnTest, AnImageNeverReplacesAFile)
{
    const QString file = dir.write("src/a.txt", "a");
    Medium m;
    m.File("", file);
    const QString project = m.Write(dir.mkdir("out"));
    const QString victim = dir.write("out/victim", "keep me");
    const QString iso = dir.file("out/CD 0.iso");
    for (const bool link : {false, true}) {
        QFile::remove(iso);
        if (link)
            ASSERT_TRUE(QFile::link(victim, iso));
        else
            dir.write("out/CD 0.iso", "an older image");
        const Outcome r = RunPyreburn({"/datafl", project, "/isoonly=" + iso});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(iso + " exists already; it is not replaced.")) << r.err.toStdString();
        EXPECT_EQ(ReadBytes(QFile::encodeName(link ? victim : iso)), link ? "keep me" : "an older image");
    }
    // Nothing is left of the attempts.
    EXPECT_EQ(QDir(dir.file("out")).entryList(QDir::Files | QDir::System).size(), 3);
}

// A source that changes while it is written fails the medium, naming it: the tools pad a file
// that shrinks, and their read-back checks the disc only against what they read.
TEST_F(PyreburnTest, ASourceThatChangesWhileItIsWrittenFailsTheMedium)
{
    const QString steady = dir.write("src/steady.txt", "steady");
    const QString moving = dir.write("src/moving.bin", QByteArray(300000, 'm'));
    Medium m;
    m.File("", steady);
    m.File("", moving);
    const QString project = m.Write(dir.mkdir("out"));
    // A drive nobody reads from yet: the write waits there until the test reads it.
    const QString drive = dir.file("out/drive");
    ASSERT_EQ(::mkfifo(QFile::encodeName(drive).constData(), 0600), 0);
    QProcess burner;
    burner.setProcessEnvironment(BatchEnvironment());
    burner.start(Pyreburn(), WithCatalog({"--batch", "/datafl", project, "--drive", "stdio:" + drive}));
    QByteArray said;
    ASSERT_TRUE(WaitFor([&] {
        burner.waitForReadyRead(50);
        said += burner.readAllStandardOutput();
        return said.contains("Writing") || burner.state() == QProcess::NotRunning;
    }, 60000));
    ASSERT_EQ(burner.state(), QProcess::Running) << said.constData();
    // The file is cut short, then the drive takes what xorriso writes.
    ASSERT_TRUE(QFile::resize(moving, 1000));
    QProcess reader;
    reader.setStandardOutputFile(QProcess::nullDevice());
    reader.start("cat", {drive});
    ASSERT_TRUE(burner.waitForFinished(60000));
    reader.waitForFinished(10000);
    EXPECT_EQ(burner.exitCode(), 1);
    const QString err = QString::fromUtf8(burner.readAllStandardError());
    EXPECT_TRUE(err.contains("1 file changed or went away while it was written")) << err.toStdString();
    EXPECT_TRUE(err.contains(moving)) << err.toStdString();
    EXPECT_FALSE(err.contains(steady)) << err.toStdString();
}

// The burner speaks the language Fardello passes on: its texts come from the pack.
TEST_F(PyreburnTest, TheBurnerSpeaksTheLanguageItIsGiven)
{
    Medium m;
    m.File("", dir.file("gone.txt"));
    const QString project = m.Write(dir.mkdir("out"));
    const QString packs = BuiltProgram("tests/share/fardello/languages/");
    struct Case {
        QString pack;
        QString said;
    } cases[] = {
        {"", "Missing file: "},
        {packs + "FDL_0000040C.SPK", QStringLiteral("Fichier manquant\u00a0: ")},
        {packs + "FDL_00000407.SPK", "Fehlende Datei: "},
    };
    for (const Case& c : cases) {
        QStringList args{"/datafl", project, "/isoonly=" + dir.file("out/x.iso")};
        if (!c.pack.isEmpty())
            args << "/language=" + c.pack;
        const Outcome r = RunPyreburn(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains(c.said + dir.file("gone.txt"))) << r.err.toStdString();
    }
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
        burner.start(Pyreburn(), WithCatalog({"/datafl", project, "--drive", "stdio:" + dir.file("out/drive")}));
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
