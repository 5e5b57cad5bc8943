// fardello-pack as scripts use it: media aliases, --version and --help, paths fed through
// --files-from, per-medium path and graft-point lists (fed to a real xorriso), and groups too
// big for the medium broken up with --split-oversized.

#include "support/tempdir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Run answers this default, with code -1, when the program fails to start or to finish in time, so
// no real exit status can be taken for it.
struct Outcome {
    int code = -1;
    QByteArray out;
    QString err;
};

class ScriptsTest : public ::testing::Test {
protected:
    // Runs fardello-pack from FARDELLO_BUILD_DIR, or another program when one is named. Settings
    // are read from the test's own config folder, the locale is fixed, and relative paths resolve
    // against the files folder. The input is written to standard input before the run; 10 s to
    // start and 120 s to finish, else the default Outcome.
    Outcome Run(const QStringList& args, const QByteArray& input = {}, const QString& program = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("LC_ALL", "C.UTF-8");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(files.path());
        p.start(program.isEmpty() ? qEnvironmentVariable("FARDELLO_BUILD_DIR") + "/src/cli/fardello-pack"
                                  : program,
                args);
        if (!p.waitForStarted(10000))
            return {};
        p.write(input);
        // Closing standard input gives a reader of "--files-from -" its end of input; without it
        // the run would wait until the timeout.
        p.closeWriteChannel();
        if (!p.waitForFinished(120000))
            return {};
        return {p.exitCode(), p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError())};
    }

    // A file whose name is given as raw bytes (not every name is UTF-8).
    QByteArray WriteRaw(const QByteArray& relative, const QByteArray& content)
    {
        // The path is built as bytes and the name appended unchanged, so a name that is not valid
        // UTF-8 reaches fopen as given. The full path bytes are returned for comparison with the
        // tool's output.
        const QByteArray path = QFile::encodeName(files.path()) + '/' + relative;
        std::FILE* f = std::fopen(path.constData(), "wb");
        EXPECT_NE(f, nullptr) << path.constData();
        if (f) {
            std::fwrite(content.constData(), 1, size_t(content.size()), f);
            std::fclose(f);
        }
        return path;
    }

    // A file of that size that takes no room on disk.
    QString Sparse(const QString& relative, qint64 size)
    {
        const QString path = files.write(relative, {});
        QFile f(path);
        // resize grows the empty file without writing data, so sizes of several GiB cost no disk
        // space where the file system keeps holes.
        EXPECT_TRUE(f.resize(size));
        return path;
    }

    TestDir config;
    TestDir files;
};

} // namespace

TEST_F(ScriptsTest, VersionAndHelp)
{
    const Outcome version = Run({"--version"});
    EXPECT_EQ(version.code, 0);
    // The whole of standard output must be this one line, with the version the build defines.
    EXPECT_EQ(version.out, QByteArray("fardello-pack (Fardello) " FARDELLO_PROJECT_VERSION "\n"));
    const Outcome help = Run({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* part : {"--files-from", "--split-oversized", "--format", "Examples:", "bd25"})
        EXPECT_TRUE(help.out.contains(part)) << part;
    // After "--" every word is a path, even one that looks like an option.
    const Outcome path = Run({"--size", "1K", "--", "--version"});
    EXPECT_EQ(path.code, 1);
    EXPECT_TRUE(path.err.contains("no such file or folder: --version")) << path.err.toStdString();
}

// One second of 8 kHz 8-bit mono silence: the smallest song Audio mode weighs.
QByteArray OneSecondWav()
{
    // Each lambda copies the value's bytes as held in memory, which gives the little-endian fields
    // WAV uses on a little-endian host.
    auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char*>(&v), 4); };
    auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char*>(&v), 2); };
    // 0x80 is the midpoint of unsigned 8-bit PCM, so 8000 such samples make one second of silence
    // at 8000 Hz.
    const QByteArray samples(8000, char(0x80));
    // The RIFF size is 36 plus the data: "WAVE" (4) + fmt chunk header and body (8 + 16) + data
    // header (8). Then PCM format 1, 1 channel, 8000 Hz, 8000 bytes a second, 1-byte blocks, 8
    // bits.
    return "RIFF" + le32(36 + samples.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) +
           le32(8000) + le16(1) + le16(8) + "data" + le32(quint32(samples.size())) + samples;
}

TEST_F(ScriptsTest, MediaAliasesStandForTheirMedia)
{
    const QString file = files.write("a.bin", "a");
    const QString song = files.write("a.wav", OneSecondWav());
    // Aliases are matched in any case and also in long form ("CD74", "Dual Layer DVD"); "cd" and
    // "cd80" give one capacity. Audio capacities are frames: cd is 4800 s × 75 = 360000.
    const struct {
        bool audio;
        const char* media;
        qint64 capacity;
    } cases[] = {
        {false, "cd", 734003200},      {false, "CD74", 681574400},       {false, "cd80", 734003200},
        {false, "cd90", 838860800},    {false, "cd99", 922746880},       {false, "dvd", 4692251770},
        {false, "dvd-dl", 8536247500}, {false, "bd25", 26843545600},     {false, "bd50", 53687091200},
        // Audio capacities count CD frames, 75 to a second.
        {false, "Dual Layer DVD", 8536247500}, {true, "cd", 4800 * 75},  {true, "cd74", 4440 * 75},
        {true, "cd99", 5940 * 75},
    };
    for (const auto& c : cases) {
        const QStringList mode = c.audio ? QStringList{"--audio"} : QStringList{};
        // Audio mode is given the WAV so there is a song to weigh, data mode a one-byte file; the
        // capacity is read from the top level of the JSON answer.
        const Outcome r = Run(mode + QStringList{"--format", "json", "--media", c.media, c.audio ? song : file});
        ASSERT_EQ(r.code, 0) << c.media << ": " << r.err.toStdString();
        EXPECT_EQ(QJsonDocument::fromJson(r.out).object()["capacity"].toInteger(), c.capacity) << c.media;
    }
    // Exit 2 is a usage error, as for the option mistakes below.
    const Outcome wrong = Run({"--audio", "--media", "bd25", song});
    EXPECT_EQ(wrong.code, 2) << "BluRay is not an Audio-mode entry";
    EXPECT_TRUE(wrong.err.contains("cd80")) << "the message names the aliases";
}

TEST_F(ScriptsTest, FilesFromStandardInputWithNulSeparatorsAndOddNames)
{
    // The names cover spaces at both ends, quotes, backslash and "=" (both escaped in graft
    // points), a leading dash that looks like an option, UTF-8 and glob characters.
    const QList<QByteArray> names{
        "plain.txt",          "with space.txt", " leading and trailing ", "quote'\"s",
        "back\\slash=equals", "-dash-first",    "caf\xc3\xa9.txt",        "*star?[x]",
    };
    QByteArray input;
    QSet<QByteArray> expected;
    for (const QByteArray& name : names) {
        const QByteArray path = WriteRaw(name, "x");
        // Relative entries are taken from the working folder, as a shell would.
        input += (name.startsWith('c') ? name : path) + '\0';
        expected.insert(path);
    }
    files.mkdir("Folder/Inner");
    files.write("Folder/Inner/deep.bin", "dd");
    // A folder in the list stands for the files below it, so only deep.bin is expected, not the
    // folder itself.
    input += QFile::encodeName(files.file("Folder")) + '\0';
    expected.insert(QFile::encodeName(files.file("Folder/Inner/deep.bin")));

    const Outcome r = Run({"--size", "1M", "--files-from", "-", "-0", "--format", "paths"}, input);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The output ends with two NULs: the one ending the last record and the empty record ending
    // the medium.
    ASSERT_TRUE(r.out.endsWith(QByteArray(2, '\0'))) << "records end with NUL, the medium with an empty one";
    QList<QByteArray> records = r.out.split('\0');
    // Dropping the empty pieces leaves only paths. The count check below catches a path printed
    // twice, which the set comparison would hide.
    records.removeAll(QByteArray());
    EXPECT_EQ(QSet<QByteArray>(records.begin(), records.end()), expected);
    EXPECT_EQ(records.size(), expected.size());

    // A list file of lines, written on another system with CR LF, names the same files.
    const QString list = files.write("list.txt", "plain.txt\r\nwith space.txt\r\n\r\n");
    const Outcome lines = Run({"--size", "1M", "--files-from", list, "--format", "paths"});
    ASSERT_EQ(lines.code, 0) << lines.err.toStdString();
    EXPECT_EQ(lines.out, QFile::encodeName(files.file("plain.txt")) + '\n' +
                             QFile::encodeName(files.file("with space.txt")) + "\n\n");

    // A list file that cannot be read stops the run with exit 1 and names the file.
    const Outcome missing = Run({"--size", "1M", "--files-from", files.file("no-such-list")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains("no-such-list")) << missing.err.toStdString();
}

TEST_F(ScriptsTest, GraftListsFedToXorrisoBuildImagesHoldingEveryFile)
{
    // Three folders that do not fit on one 64 KiB medium, with names graft points must escape.
    QMap<QByteArray, QByteArray> content; // path inside the image -> bytes
    // Each file's byte comes from the map size, so contents differ between files. The key drops
    // the first folder: "src/Photos/x y.jpg" becomes "/Photos/x y.jpg", since src is the common
    // folder of the three paths given.
    auto add = [&](const QByteArray& relative, int size) {
        const QByteArray bytes(size, char('a' + content.size() % 26));
        files.mkdir(QFile::decodeName(relative.left(relative.lastIndexOf('/'))));
        WriteRaw(relative, bytes);
        content.insert('/' + relative.mid(relative.indexOf('/') + 1), bytes);
    };
    add("src/Photos/2020/one=1.jpg", 20000);
    add("src/Photos/2020/back\\slash.jpg", 9000);
    add("src/Photos/x y.jpg", 5000);
    add("src/Letters/caf\xc3\xa9 to \xc3\x89mile.txt", 18000);
    add("src/Letters/Old/a.txt", 12000);
    add("src/Music/song.flac", 30000);
    const QString lists = files.mkdir("lists");
    // The files total 94000 bytes, more than 65536, so one medium cannot hold them. With --output
    // the lists go to files named per medium and standard output stays empty.
    const Outcome r = Run({"--size", "64K", "--format", "graft", "--output", lists, files.file("src/Photos"),
                           files.file("src/Letters"), files.file("src/Music")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    const QStringList graftFiles = QDir(lists).entryList({"*.graft"}, QDir::Files, QDir::Name);
    ASSERT_EQ(graftFiles, (QStringList{"CD 1.graft", "CD 2.graft"}));

    QMap<QByteArray, QByteArray> found;
    for (const QString& graft : graftFiles) {
        const QString iso = files.file(graft + ".iso");
        // The mkisofs emulation with -graft-points must read back the escaped "=" and backslash;
        // -r keeps the names, and the content map needs those names to match.
        const Outcome make = Run({"-as", "mkisofs", "-r", "-graft-points", "-path-list", QDir(lists).filePath(graft),
                                  "-o", iso},
                                 {}, "xorriso");
        ASSERT_EQ(make.code, 0) << make.err.toStdString();
        const QString out = files.mkdir("extracted/" + graft);
        const Outcome extract = Run({"-osirrox", "on", "-indev", iso, "-extract", "/", out}, {}, "xorriso");
        ASSERT_EQ(extract.code, 0) << extract.err.toStdString();
        // The image's files come out read-only; the test folder must be able to go.
        Run({"-R", "u+w", out}, {}, "chmod");
        QDirIterator it(out, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // The path is taken below the extraction folder, starting with '/', and turned back
            // into bytes to match the keys of content.
            const QByteArray inside = QFile::encodeName(path.mid(out.size()));
            // A file on two media would mean a group was placed twice.
            EXPECT_FALSE(found.contains(inside)) << "on two media: " << inside.constData();
            found.insert(inside, f.readAll());
        }
    }
    EXPECT_EQ(found, content);
}

TEST_F(ScriptsTest, SplitOversizedBreaksAFolderLargerThanADvd)
{
    // Archive holds 2 + 2 + 3 GiB plus 1000 bytes, more than a dvd's 4692251770. Its 3 parts are
    // 2019 (4 GiB), 2020 (3 GiB) and readme.txt, and each fits alone.
    const qint64 gib = qint64(1) << 30;
    Sparse("Archive/2019/a.bin", 2 * gib);
    Sparse("Archive/2019/b.bin", 2 * gib);
    Sparse("Archive/2020/Deep/c.bin", 3 * gib);
    Sparse("Archive/readme.txt", 1000);
    Sparse("Small/s.bin", 100);
    const QStringList tree{files.file("Archive"), files.file("Small")};

    const Outcome stops = Run(QStringList{"--media", "dvd"} + tree);
    EXPECT_EQ(stops.code, 1);
    EXPECT_TRUE(stops.err.contains("bigger than the media space")) << stops.err.toStdString();

    const Outcome split = Run(QStringList{"--media", "dvd", "--split-oversized", "--format", "json"} + tree);
    ASSERT_EQ(split.code, 0) << split.err.toStdString();
    EXPECT_TRUE(split.err.contains("Archive (7 Gb.) is larger than the medium: broken into its 3 parts"))
        << split.err.toStdString();
    // Every file is placed once, in its own folder on the disc.
    QStringList lines;
    // Each line is "source path, tab, folder on the disc" with backslash separators. The folder
    // keeps the path below the given folder's parent, so c.bin lands in Archive\2020\Deep\.
    for (const QJsonValue& medium : QJsonDocument::fromJson(split.out).object()["media"].toArray())
        for (const QJsonValue& line : medium.toObject()["lines"].toArray())
            lines << line.toString();
    lines.sort();
    const QString root = files.path();
    EXPECT_EQ(lines, (QStringList{root + "/Archive/2019/a.bin\tArchive\\2019\\",
                                  root + "/Archive/2019/b.bin\tArchive\\2019\\",
                                  root + "/Archive/2020/Deep/c.bin\tArchive\\2020\\Deep\\",
                                  root + "/Archive/readme.txt\tArchive\\",
                                  root + "/Small/s.bin\tSmall\\"}));

    // One file larger than the medium cannot be broken: the run still stops.
    Sparse("Huge/h.bin", 5 * gib);
    // A single 5 GiB file exceeds the dvd even after splitting, since files are not broken.
    const Outcome huge = Run({"--media", "dvd", "--split-oversized", files.file("Huge")});
    EXPECT_EQ(huge.code, 1);
    EXPECT_TRUE(huge.err.contains("bigger than the media space")) << huge.err.toStdString();
}

TEST_F(ScriptsTest, OptionMistakesAreUsageErrors)
{
    const QString a = files.write("a.bin", "a");
    // Each of these combinations is refused before any packing: exit 2, with the message prefixed
    // by the program name.
    for (const QStringList& args : {QStringList{"--size", "1K", "--format", "xml", a},
                                    QStringList{"--size", "1K", "--output", files.path(), a},
                                    QStringList{"--audio", "--duration", "60", "--format", "graft", a},
                                    QStringList{"--list", "--format", "paths", a},
                                    QStringList{"--size", "1K", "--files-from"}}) {
        const Outcome r = Run(args);
        EXPECT_EQ(r.code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("fardello-pack: ")) << r.err.toStdString();
    }
}
