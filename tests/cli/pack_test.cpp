#include "app/core/projectloader.h"
#include "app/core/resultset.h"
#include "support/packinstances.h"
#include "support/tempdir.h"
#include "util/namecodec.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

#include <cstdlib>
#include <unistd.h>
#include <vector>

using namespace fardello;

namespace {

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Runs the real fardello-pack with a private settings hive and the C locale.
class PackTest : public ::testing::Test {
protected:
    Outcome Run(const QStringList& args, const QString& workingFolder = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("LC_ALL", "C.UTF-8");
        env.insert("LANG", "C.UTF-8");
        p.setProcessEnvironment(env);
        if (!workingFolder.isEmpty())
            p.setWorkingDirectory(workingFolder);
        p.start(qEnvironmentVariable("FARDELLO_BUILD_DIR") + "/src/cli/fardello-pack", args);
        if (!p.waitForFinished(60000))
            return {};
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    TestDir config;
    TestDir files;
};

struct RawOutcome {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs fardello-pack with arguments given as bytes, as a shell would hand them over (QProcess
// would re-encode them and lose what is not UTF-8); output is kept as bytes.
RawOutcome RunRaw(const std::vector<QByteArray>& args, const TestDir& config)
{
    TestDir io;
    const QByteArray program = QFile::encodeName(qEnvironmentVariable("FARDELLO_BUILD_DIR") + "/src/cli/fardello-pack");
    std::vector<char*> argv{const_cast<char*>(program.constData())};
    for (const QByteArray& a : args)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    std::vector<QByteArray> env{"XDG_CONFIG_HOME=" + QFile::encodeName(config.path()), "LC_ALL=C.UTF-8", "LANG=C.UTF-8",
                                "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (QByteArray& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray out = QFile::encodeName(io.file("out")), err = QFile::encodeName(io.file("err"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    RawOutcome r;
    if (posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            r.code = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    r.out = ReadBytes(io.file("out"));
    r.err = ReadBytes(io.file("err"));
    return r;
}

// Makes folder/d/d/.../d, levels deep, with leaf.txt at the bottom, one folder at a time (the
// whole path is far past PATH_MAX); answers the leaf's path as the program holds it.
QString MakeDeepTree(const QString& folder, int levels, const QByteArray& content)
{
    QDir().mkpath(folder);
    QByteArray path = QFile::encodeName(folder);
    int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        ::mkdirat(fd, "d", 0755);
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        path += "/d";
    }
    const int leaf = ::openat(fd, "leaf.txt", O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(leaf, 0);
    EXPECT_EQ(::write(leaf, content.constData(), size_t(content.size())), content.size());
    ::close(leaf);
    ::close(fd);
    return DecodeFileName(path + "/leaf.txt");
}

// A file whose name holds any bytes; answers its path as the program holds it.
QString WriteRaw(const QString& folder, const QByteArray& name, const QByteArray& content)
{
    const QByteArray dir = QFile::encodeName(folder);
    QDir().mkpath(folder);
    const QByteArray path = dir + '/' + name;
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
    return DecodeFileName(path);
}

} // namespace

// The trees that used to lose files (case pairs, "?" and "*" in folder names, a name that is not
// UTF-8, a tree 3,000 folders deep) go through --save-project and come back with --load as the
// same files with the same weights, byte for byte in their paths.
TEST_F(PackTest, TreesRoundTripThroughSavedProjects)
{
    const TestDir files(TestDir::FastParent());
    files.write("Tree/README", "1");
    files.write("Tree/readme", "22");
    files.write("Tree/Photos/x.jpg", "333");
    files.write("Tree/photos/x.jpg", "4444");
    files.write("Tree/Why?/q.txt", "55555");
    files.write("Tree/*/s.txt", "666666");
    const QString latin = WriteRaw(files.file("Tree"), "caf\xE9.txt", "7777777");
    WriteRaw(files.file("Tree/Ordner"), "\xFF\xFE.bin", "88888888");
    const QString deep = MakeDeepTree(files.file("Tree/deep"), 3000, "999999999");
    ASSERT_GT(EncodeFileName(deep).size(), 4096);

    TestDir saved;
    const QByteArray tree = QFile::encodeName(files.file("Tree"));
    const QByteArray to = QFile::encodeName(saved.path());
    const RawOutcome first = RunRaw({"--json", "--size", "1G", "--save-project", to, "--export-text", to, tree}, config);
    ASSERT_EQ(first.code, 0) << first.err.constData();
    EXPECT_TRUE(first.err.isEmpty()) << first.err.constData();
    EXPECT_TRUE(first.out.contains("\"totalWeight\": 45")) << "every file was weighed";
    EXPECT_TRUE(first.out.contains("caf\\udce9.txt")) << "JSON keeps the byte as an escape";

    const RawOutcome second = RunRaw({"--json", "--size", "1G", "--load", to + "/CD 1.pwp"}, config);
    ASSERT_EQ(second.code, 0) << second.err.constData();
    EXPECT_TRUE(second.err.isEmpty()) << second.err.constData();
    EXPECT_EQ(second.out, first.out);

    // The project and the text export name each file by its bytes on disk.
    const QByteArray project = EncodeFileName(DecodeProjectLines(ReadBytes(saved.file("CD 1.pwp"))).join('\n'));
    const QByteArray text = ReadBytes(saved.file("CD 1.txt"));
    for (const QString& path : {latin, deep}) {
        EXPECT_TRUE(project.contains(EncodeFileName(path) + '\t'));
        EXPECT_TRUE(text.contains(EncodeFileName(path) + '\n'));
    }
    EXPECT_TRUE(text.contains(tree + "/Ordner/\xFF\xFE.bin\n"));

    // A path given on the command line keeps its bytes too.
    const RawOutcome one = RunRaw({"--list", tree + "/caf\xE9.txt"}, config);
    EXPECT_EQ(one.code, 0) << one.err.constData();
    EXPECT_EQ(one.out, "7\t" + tree + "/caf\xE9.txt\n");
}

TEST_F(PackTest, PacksAFolderTreeAndPrintsMediaWasteAndStatistics)
{
    const QString a = files.write("Music/a.txt", QByteArray(600, 'a'));
    const QString b = files.write("Music/Live/b.txt", QByteArray(300, 'b'));
    const QString c = files.write("c.txt", QByteArray(500, 'c'));
    const Outcome r = Run({"--size", "1000", files.file("Music"), c});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QString expected = "CD 1\n"
                             "  " + a + "\tMusic\\\n"
                             "  " + b + "\tMusic\\Live\\\n"
                             "CD 2\n"
                             "  " + c + "\t\n"
                             "CD #1 : 10.00 %\n"
                             "CD #2 : 50.00 %\n"
                             "Total size : 1.37 Kb.\n"
                             "Space Used : 1.95 Kb.\n"
                             "Global Waste : 30.00 %\n"
                             "Minimum Waste : 10.00 %\n"
                             "Maximum Waste : 50.00 %\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    // A folder typed with a trailing slash, or through "..", is the same folder.
    for (const QString& spelling : {files.file("Music/"), files.file("Music/Live/../")}) {
        const Outcome again = Run({"--size", "1000", spelling, c});
        EXPECT_EQ(again.out, expected) << spelling.toStdString();
    }
}

// Pack a tree, save one project per medium, load the first back with --load: the same lines
// come out for it, groups included.
TEST_F(PackTest, SavedProjectsLoadBack)
{
    files.write("Photos/2020/one.jpg", QByteArray(4000, 'x'));
    files.write("Photos/2021/two.jpg", QByteArray(3000, 'x'));
    files.write("Docs/three.txt", QByteArray(5000, 'x'));
    files.write("four.bin", QByteArray(2500, 'x'));
    TestDir saved;
    const Outcome first = Run({"--size", "8K", "--save-project", saved.path(), "--export-text", saved.path(),
                               files.file("Photos"), files.file("Docs"), files.file("four.bin")});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    const QStringList written = QDir(saved.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(written, (QStringList{"CD 1.pwp", "CD 1.txt", "CD 2.pwp", "CD 2.txt"}));

    const QStringList out = first.out.split('\n');
    const qsizetype cd2 = out.indexOf("CD 2");
    ASSERT_GT(cd2, 0);
    const QStringList medium1 = out.mid(1, cd2 - 1);

    const Outcome again = Run({"--size", "8K", "--load", saved.file("CD 1.pwp")});
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    const QStringList back = again.out.split('\n');
    EXPECT_EQ(back.first(), "CD 1");
    EXPECT_EQ(back.mid(1, medium1.size()), medium1);
    EXPECT_TRUE(back.value(1 + medium1.size()).startsWith("CD #1 : ")) << "one medium only";

    const Outcome list = Run({"--list", "--load", saved.file("CD 1.pwp"), "--load", saved.file("CD 2.pwp")});
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_EQ(list.out, "7000\tPhotos\\\n5000\tDocs\\\n2500\t" + files.file("four.bin") + "\n") << "groups end in a backslash";
}

TEST_F(PackTest, JsonCarriesTheSameFacts)
{
    const QString a = files.write("a.bin", QByteArray(700, 'a'));
    files.write("b.bin", QByteArray(400, 'b'));
    files.write("c.bin", QByteArray(300, 'c'));
    files.write("d.bin", QByteArray(200, 'd'));
    const Outcome r = Run({"--json", "--size", "1000", a, files.file("b.bin"), files.file("c.bin"), files.file("d.bin")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QJsonArray media = doc["media"].toArray();
    ASSERT_EQ(media.size(), 2);
    EXPECT_EQ(media[0].toObject()["name"].toString(), "CD 1");
    EXPECT_EQ(media[0].toObject()["lines"].toArray()[0].toString(), a + "\t");
    EXPECT_EQ(media[1].toObject()["waste"].toString(), "CD #2 : 40.00 %");
    EXPECT_EQ(doc["statistics"].toObject()["globalWaste"].toString(), "Global Waste : 20.00 %");
    EXPECT_EQ(doc["totalWeight"].toInteger(), 1600);
}

// A disc of the media list is planned with room for its file system, as the window does by
// default, so that what is planned fits when it is burnt; a size in bytes is taken as it
// stands. Either can be turned the other way.
TEST_F(PackTest, MediaLeaveRoomForTheFileSystemUnlessToldOtherwise)
{
    const QString a = files.write("a.bin", QByteArray(5000, 'a'));
    struct Case {
        QStringList args;
        bool room;
    };
    for (const Case& c : {Case{{"--media", "cd"}, true}, Case{{"--media", "DVD"}, true}, Case{{"--media", "bd25"}, true},
                          Case{{"--media", "cd", "--no-fs-room"}, false}, Case{{"--size", "700M"}, false},
                          Case{{"--size", "700M", "--fs-room"}, true}, Case{{"--fs-room", "--no-fs-room", "--media", "dvd"}, false}}) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome r = Run(c.args + QStringList{"--json", a});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        const qint64 weight = QJsonDocument::fromJson(r.out.toUtf8()).object()["totalWeight"].toInteger();
        // With the room, a file takes whole sectors and the image its own structures.
        if (c.room)
            EXPECT_GE(weight, 3 * 2048);
        else
            EXPECT_EQ(weight, 5000);
    }
    // Audio CDs have no file system: nothing to turn off, and nothing to turn on.
    EXPECT_NE(Run({"--audio", "--media", "cd", "--no-fs-room", a}).code, 2);
    EXPECT_EQ(Run({"--audio", "--media", "cd", "--fs-room", a}).code, 2);
}

// The whole JSON document as scripts read it: members in the order of their keys, four spaces
// per level, an empty list on two lines. It is written as it is made, so its exact shape is
// pinned here.
TEST_F(PackTest, JsonDocumentShape)
{
    const QString x = files.write("Docs/x.txt", "0123456789");
    files.mkdir("Docs/Empty");
    const Outcome r = Run({"--json", "--size", "1000", files.file("Docs")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "{\n"
                     "    \"capacity\": 1000,\n"
                     "    \"leftOut\": [\n"
                     "    ],\n"
                     "    \"media\": [\n"
                     "        {\n"
                     "            \"items\": [\n"
                     "                {\n"
                     "                    \"kind\": \"file\",\n"
                     "                    \"path\": \"" + x + "\",\n"
                     "                    \"target\": \"Docs\\\\\"\n"
                     "                },\n"
                     "                {\n"
                     "                    \"kind\": \"group\",\n"
                     "                    \"name\": \"Empty\",\n"
                     "                    \"target\": \"Docs\\\\Empty\\\\\"\n"
                     "                }\n"
                     "            ],\n"
                     "            \"lines\": [\n"
                     "                \"" + x + "\\tDocs\\\\\",\n"
                     "                \"Empty\\tDocs\\\\\"\n"
                     "            ],\n"
                     "            \"name\": \"CD 1\",\n"
                     "            \"waste\": \"CD #1 : 99.00 %\"\n"
                     "        }\n"
                     "    ],\n"
                     "    \"mode\": \"data\",\n"
                     "    \"statistics\": {\n"
                     "        \"globalWaste\": \"Global Waste : 99.00 %\",\n"
                     "        \"maximumWaste\": \"Maximum Waste : 99.00 %\",\n"
                     "        \"minimumWaste\": \"Minimum Waste : 99.00 %\",\n"
                     "        \"total\": \"Total size : 10   b.\",\n"
                     "        \"used\": \"Space Used : 1000 b.\"\n"
                     "    },\n"
                     "    \"totalWeight\": 10\n"
                     "}\n");
    const Outcome list = Run({"--json", "--list", files.file("Docs"), files.file("none.txt")});
    EXPECT_EQ(list.code, 1) << "a path that is not there stops the run";
    const Outcome listed = Run({"--json", "--list", files.file("Docs")});
    EXPECT_EQ(listed.out, "{\n"
                          "    \"items\": [\n"
                          "        {\n"
                          "            \"kind\": \"group\",\n"
                          "            \"text\": \"Docs\",\n"
                          "            \"weight\": 10\n"
                          "        }\n"
                          "    ],\n"
                          "    \"leftOut\": [\n"
                          "    ],\n"
                          "    \"mode\": \"data\",\n"
                          "    \"total\": 10\n"
                          "}\n");
}

// Paths typed relative to the working folder, however spelled, name the same files.
TEST_F(PackTest, RelativePathsNameTheSameFiles)
{
    files.write("Music/a.txt", QByteArray(600, 'a'));
    const QString c = files.write("c.txt", QByteArray(500, 'c'));
    const Outcome absolute = Run({"--size", "1000", files.file("Music"), c});
    ASSERT_EQ(absolute.code, 0) << absolute.err.toStdString();
    for (const QStringList& spelling : {QStringList{"Music", "c.txt"}, QStringList{"./Music", "./c.txt"},
                                        QStringList{"Music//", "Music/../c.txt"}, QStringList{"../" + QFileInfo(files.path()).fileName() + "/Music", "c.txt"}}) {
        const Outcome relative = Run(QStringList{"--size", "1000"} + spelling, files.path());
        EXPECT_EQ(relative.code, 0) << spelling.join(' ').toStdString();
        EXPECT_EQ(relative.out, absolute.out) << spelling.join(' ').toStdString();
    }
}

// The graft point of a file 3,000 folders deep names every folder on its way, once.
TEST_F(PackTest, GraftPointsOfADeepTree)
{
    const QString leaf = MakeDeepTree(files.file("Deep"), 3000, "12345");
    const Outcome r = Run({"--format", "graft", "--size", "1G", files.file("Deep")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QString folders = "/Deep";
    for (int i = 0; i < 3000; ++i)
        folders += "/d";
    EXPECT_EQ(r.out, folders + "/leaf.txt=" + leaf + "\n\n");
}

TEST_F(PackTest, MediaNamesIgnoreCase)
{
    const QString a = files.write("a.bin", QByteArray(10, 'a'));
    const Outcome r = Run({"--media", "dvd", "--list", a});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const Outcome cd = Run({"--media", "700MB (80MINS)", a});
    ASSERT_EQ(cd.code, 0) << cd.err.toStdString();
    EXPECT_TRUE(cd.out.contains("Space Used : 700 Mb.")) << cd.out.toStdString();
    const Outcome wrong = Run({"--media", "BluRay 25", "--audio", a});
    EXPECT_EQ(wrong.code, 2) << "BluRay is not an Audio-mode entry";
    EXPECT_TRUE(wrong.err.contains("unknown media type"));
}

TEST_F(PackTest, MistakesEndWithAMessageAndANonZeroCode)
{
    const QString a = files.write("a.bin", QByteArray(10, 'a'));
    const QString big = files.write("big.bin", QByteArray(2000, 'b'));
    files.write("x.pwp", ResultSet::EncodeProjectFile({";1", ";type=0", a + "\t"}));
    struct Case {
        QStringList args;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {{a}, 2, "give one of --media, --size and --duration"},
        {{"--size", "10", "--media", "DVD", a}, 2, "give only one"},
        {{"--size", "ten", a}, 2, "not a valid size"},
        {{"--frobnicate", a}, 2, "unknown option --frobnicate"},
        {{"--duration", "60", a}, 2, "add --audio"},
        {{"--size", "10"}, 1, "No files to optimize"},
        {{"--size", "1000", files.file("missing")}, 1, "no such file or folder"},
        {{"--size", "0", a}, 1, "Invalid custom size"},
        {{"--size", "1000", a, big}, 1, "A file/group is bigger than the media space\n"},
        {{"--size", "1000", "--load", files.file("none.pwp")}, 1, "no such project file"},
        // A name is a name, not a search: "*.pwp" is no project even beside one.
        {{"--size", "1000", "--load", files.file("*.pwp")}, 1, "no such project file"},
        {{"--size", "1000", files.file("?.bin")}, 1, "no such file or folder"},
        {{"--size", "1000", "--export-text", files.file("no/such/dir"), a}, 1, "Cannot create file"},
    };
    for (const Case& c : cases) {
        const Outcome r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
    }
    const Outcome big2 = Run({"--size", "1000", big});
    EXPECT_TRUE(big2.err.contains(big + " [1.95 Kb.]")) << big2.err.toStdString();
}

// Two files of one name clash where they would take one place: given twice, or put at the top
// with --flat.
TEST_F(PackTest, DuplicatesAreReportedAndLeftOut)
{
    const QString one = files.write("x/same.txt", "1");
    const QString two = files.write("y/same.txt", "22");
    const Outcome r = Run({"--list", "--flat", one, two});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "fardello-pack: Duplicate found : " + two + "\nfardello-pack: 1 item left out: 1 duplicate\n");
    EXPECT_EQ(r.out, "1\t" + one + "\n");
    const Outcome allowed = Run({"--list", "--flat", "--allow-missing", one, two});
    EXPECT_EQ(allowed.code, 0);
    EXPECT_EQ(allowed.err, r.err);
    // In their folders they are two files; the same file given twice is still one.
    const Outcome kept = Run({"--list", one, two, one});
    EXPECT_EQ(kept.code, 3);
    EXPECT_EQ(kept.out, "1\t" + one + "\n2\t" + two + "\n");
    EXPECT_EQ(kept.err, "fardello-pack: Duplicate found : " + one + "\nfardello-pack: 1 item left out: 1 duplicate\n");
}

TEST_F(PackTest, AudioModeTellsWhichFilesItRefused)
{
    const QString song = files.write("song.mp3", "not really audio");
    const QString text = files.write("notes.txt", "x");
    const Outcome r = Run({"--audio", "--list", song, text});
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(r.err.contains("Rejecting file (not allowed) : " + text)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Rejecting file (not valid) : " + song)) << r.err.toStdString();
    // A Data project cannot be loaded into an Audio run.
    TestDir saved;
    ASSERT_EQ(Run({"--size", "1000", "--save-project", saved.path(), text}).code, 0);
    const Outcome mixed = Run({"--audio", "--duration", "600", "--load", saved.file("CD 1.pwp")});
    EXPECT_EQ(mixed.code, 1);
    EXPECT_TRUE(mixed.err.contains("leave out --audio")) << mixed.err.toStdString();
}

// Each item left out is one line on stderr; a summary ends the run, whose code is then 3 unless
// --allow-missing is given.
TEST_F(PackTest, EverythingLeftOutIsToldAndTheRunEndsWithThree)
{
    const QString one = files.write("a/f.txt", "1");
    const QString two = files.write("b/f.txt", "22");
    files.write("T/ok.txt", "333");
    ASSERT_EQ(::mkfifo(QFile::encodeName(files.file("T/pipe")).constData(), 0600), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(files.file("T")).constData(), QFile::encodeName(files.file("T/up")).constData()), 0);
    const QStringList args{"--size", "1000", "--flat", one, two, files.file("T")};
    const Outcome r = Run(args);
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("CD 1\n")) << "what could be packed is packed";
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << r.err.toStdString();
    EXPECT_EQ(lines[0], "fardello-pack: Duplicate found : " + two);
    EXPECT_TRUE(lines.contains("fardello-pack: Rejecting file (not a regular file) : " + files.file("T/pipe")));
    EXPECT_TRUE(lines.contains("fardello-pack: Link not followed : " + files.file("T/up")));
    EXPECT_EQ(lines[3], "fardello-pack: 3 items left out: 1 duplicate, 1 symbolic link not followed, 1 special file");

    const Outcome allowed = Run(QStringList{"--allow-missing"} + args);
    EXPECT_EQ(allowed.code, 0);
    EXPECT_EQ(allowed.err, r.err);

    const Outcome json = Run(QStringList{"--json"} + args);
    EXPECT_EQ(json.code, 3);
    const QJsonArray leftOut = QJsonDocument::fromJson(json.out.toUtf8()).object()["leftOut"].toArray();
    ASSERT_EQ(leftOut.size(), 3);
    EXPECT_EQ(leftOut[0].toObject()["kind"].toString(), "duplicate");
    EXPECT_EQ(leftOut[0].toObject()["path"].toString(), two);
}

// With --flat, inputs of one name land under one parent: two folders Photos share a group,
// where a file of the same name is a duplicate; photos, differing in case, is a group of its own.
TEST_F(PackTest, SameNamedInputsShareTheirParentButCaseCounts)
{
    files.write("a/Photos/x.jpg", "1");
    const QString dup = files.write("b/Photos/x.jpg", "22");
    files.write("b/Photos/y.jpg", "333");
    files.write("c/photos/x.jpg", "4444");
    const Outcome r = Run({"--list", "--flat", files.file("a/Photos"), files.file("b/Photos"), files.file("c/photos")});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "4\tPhotos\\\n4\tphotos\\\n");
    EXPECT_EQ(r.err, "fardello-pack: Duplicate found : " + dup + "\nfardello-pack: 1 item left out: 1 duplicate\n");
}

// An empty group is never taken for a file: in the output its folder ends in a backslash, and
// JSON calls it a group.
TEST_F(PackTest, EmptyGroupsAreShownAsGroups)
{
    files.write("Docs/notes.txt", "x");
    const Outcome audio = Run({"--audio", "--duration", "600", files.file("Docs")});
    EXPECT_EQ(audio.code, 0) << audio.err.toStdString();
    EXPECT_TRUE(audio.out.startsWith("CD 1\n  Docs\\\nCD #1 : 100.00 %\n")) << audio.out.toStdString();
    EXPECT_EQ(Run({"--audio", "--list", files.file("Docs")}).out, "0\tDocs\\\n");
    const Outcome json = Run({"--audio", "--json", "--duration", "600", files.file("Docs")});
    const QJsonObject item = QJsonDocument::fromJson(json.out.toUtf8()).object()["media"].toArray()[0].toObject()["items"].toArray()[0].toObject();
    EXPECT_EQ(item["kind"].toString(), "group");
    EXPECT_EQ(item["name"].toString(), "Docs");

    const QString a = files.write("Music/a.txt", "abc");
    files.mkdir("Music/Empty");
    const Outcome data = Run({"--size", "1000", files.file("Music")});
    EXPECT_TRUE(data.out.startsWith("CD 1\n  " + a + "\tMusic\\\n  Music\\Empty\\\n")) << data.out.toStdString();
    const QJsonArray items =
        QJsonDocument::fromJson(Run({"--json", "--size", "1000", files.file("Music")}).out.toUtf8()).object()["media"].toArray()[0].toObject()["items"].toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].toObject(), (QJsonObject{{"kind", "file"}, {"path", a}, {"target", "Music\\"}}));
    EXPECT_EQ(items[1].toObject(), (QJsonObject{{"kind", "group"}, {"name", "Empty"}, {"target", "Music\\Empty\\"}}));
}

// A media type that gives the mode no capacity is named for what it is, with what the mode
// offers; "Custom Size" would take the window's stored size, so the packer asks for the size.
TEST_F(PackTest, MediaMessagesSayWhatTheModeOffers)
{
    const QString a = files.write("a.mp3", "x");
    struct Case {
        QStringList args;
        const char* message;
    };
    const Case cases[] = {
        {{"--audio", "--media", "DVD", a},
         "\"DVD\" has no playing time; the Audio mode offers: 650Mb (74mins), 700Mb (80mins), 800Mb (90mins), 880Mb (99mins), or --duration SECONDS"},
        {{"--audio", "--media", "HD Burn (1400 Mb)", a}, "\"HD Burn (1400 Mb)\" has no playing time"},
        {{"--media", "custom size", a}, "--media \"Custom Size\" would take the window's stored custom size; give --size N[K|M|G] instead"},
        {{"--audio", "--media", "Custom Size", a}, "give --duration SECONDS instead"},
    };
    for (const Case& c : cases) {
        const Outcome r = Run(c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
}

TEST_F(PackTest, FewestFindsFewerMediaAndSaysWhetherItIsProven)
{
    // First fit needs three media of 10 bytes for these; {5,3,2} and {4,4,2} fill two.
    QStringList paths;
    int k = 0;
    for (int size : {5, 4, 4, 3, 2, 2})
        paths << files.write(QString("f%1.bin").arg(k++), QByteArray(size, 'x'));
    const Outcome first = Run(QStringList{"--size", "10"} + paths);
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains("CD 3\n"));
    EXPECT_FALSE(first.out.contains("Optimal"));

    const Outcome fewest = Run(QStringList{"--size", "10", "--fewest"} + paths);
    ASSERT_EQ(fewest.code, 0) << fewest.err.toStdString();
    EXPECT_FALSE(fewest.out.contains("CD 3\n"));
    EXPECT_TRUE(fewest.out.contains("CD #1 : 0.00 %\nCD #2 : 0.00 %\n")) << fewest.out.toStdString();
    EXPECT_TRUE(fewest.out.endsWith("Global Waste : 0.00 %\nMinimum Waste : 0.00 %\nMaximum Waste : 0.00 %\n"
                                    "Optimal: no plan uses fewer than 2 media\n"))
        << fewest.out.toStdString();

    const Outcome json = Run(QStringList{"--size", "10", "--fewest", "--time-limit", "5", "--json"} + paths);
    ASSERT_EQ(json.code, 0) << json.err.toStdString();
    const QJsonObject doc = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(doc["media"].toArray().size(), 2);
    EXPECT_EQ(doc["lowerBound"].toInteger(), 2);
    EXPECT_TRUE(doc["proven"].toBool());
    // The default mode's document stays as it was.
    const QJsonObject plain = QJsonDocument::fromJson(Run(QStringList{"--size", "10", "--json"} + paths).out.toUtf8()).object();
    EXPECT_FALSE(plain.contains("lowerBound"));
    EXPECT_FALSE(plain.contains("proven"));
}

TEST_F(PackTest, FewestWithoutTimeToProveSaysWhatItFound)
{
    // 120 items in perfect triplets of 1000 bytes: 40 media are enough, first fit needs more,
    // and a millisecond is not enough to get there.
    QStringList paths;
    int k = 0;
    for (qint64 size : fardello::testing::TripletWeights(120, 1))
        paths << files.write(QString("t%1.bin").arg(k++), QByteArray(int(size), 't'));
    const Outcome r = Run(QStringList{"--size", "1000", "--fewest", "--time-limit", "0.001"} + paths);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QRegularExpression verdict("Best found: (\\d+) media \\(at least 40 needed\\)\n$");
    const QRegularExpressionMatch m = verdict.match(r.out);
    ASSERT_TRUE(m.hasMatch()) << r.out.right(200).toStdString();
    EXPECT_GT(m.captured(1).toInt(), 40);
}

TEST_F(PackTest, FewestOptionMistakes)
{
    const QString a = files.write("a.bin", QByteArray(10, 'a'));
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"--size", "100", "--time-limit", "5", a}, "--time-limit applies to --fewest"},
        {{"--size", "100", "--fewest", "--time-limit", "soon", a}, "not a number of seconds"},
        {{"--size", "100", "--fewest", "--time-limit", "0", a}, "not a number of seconds"},
        {{"--size", "100", "--fewest", "--time-limit"}, "--time-limit needs a value"},
        {{"--list", "--fewest", a}, "--list does not pack"},
    };
    for (const auto& c : cases) {
        const Outcome r = Run(c.args);
        EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
    }
}

namespace {

// Runs fardello-pack with its standard output and error on a real terminal (a pseudo-terminal
// whose other end the test reads), as a person at a shell would.
RawOutcome RunOnTerminal(const std::vector<QByteArray>& args, const TestDir& config)
{
    RawOutcome r;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return r;
    const QByteArray slave = ::ptsname(master);
    // No translation of line feeds, so that the bytes read are the bytes written.
    const int slaveFd = ::open(slave.constData(), O_RDWR | O_NOCTTY);
    termios mode {};
    ::tcgetattr(slaveFd, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slaveFd, TCSANOW, &mode);
    const QByteArray program = QFile::encodeName(qEnvironmentVariable("FARDELLO_BUILD_DIR") + "/src/cli/fardello-pack");
    std::vector<QByteArray> env{"XDG_CONFIG_HOME=" + QFile::encodeName(config.path()), "LC_ALL=C.UTF-8", "LANG=C.UTF-8",
                                "PATH=/usr/bin:/bin", "TERM=xterm"};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::dup2(slaveFd, 1);
        ::dup2(slaveFd, 2);
        std::vector<char*> argv{const_cast<char*>(program.constData())};
        for (const QByteArray& a : args)
            argv.push_back(const_cast<char*>(a.constData()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (QByteArray& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        ::execve(program.constData(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(slaveFd);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break; // EIO once the program has ended and closed its side
        r.out.append(buffer, n);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.code = WEXITSTATUS(status);
    ::close(master);
    return r;
}

} // namespace

TEST_F(PackTest, NamesCannotDriveTheTerminal)
{
    // A file whose name sets the window's title and clears the screen, named by a project.
    // (A carriage return would end the project line: backspace stands for it.)
    const QByteArray hostile = "title\x1b]0;pwned\x07\x1b[2J\b\x9b" "1m\xc2\x9b" "2J.txt";
    // Made with its bytes: the name is not all UTF-8.
    const QByteArray file = QFile::encodeName(files.path()) + "/" + hostile;
    const int fd = ::open(file.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "data", 4), 4);
    ::close(fd);
    const QString project = files.write("hostile.pwp", ";\n;type=0\n" + file + "\t\n" +
                                                           QFile::encodeName(files.file("gone\x1b[2J.txt")) + "\t\n");
    const QByteArray escaped = "title\\033]0;pwned\\a\\033[2J\\b\\233" "1m\\302\\233" "2J.txt";

    const RawOutcome text = RunOnTerminal({"--size", "1000", "--load", QFile::encodeName(project)}, config);
    EXPECT_EQ(text.code, 3); // the missing file is left out
    EXPECT_FALSE(text.out.contains('\x1b')) << text.out.constData();
    EXPECT_FALSE(text.out.contains("\x9b"));
    EXPECT_TRUE(text.out.contains("  " + QFile::encodeName(files.path()) + "/" + escaped + "\t\n")) << text.out.constData();
    // Messages name files too.
    EXPECT_TRUE(text.out.contains("File not found : " + QFile::encodeName(files.path()) + "/gone\\033[2J.txt\n"));

    // Programs reading the output get the bytes: NUL-ended paths and JSON (which escapes).
    const RawOutcome paths = RunOnTerminal({"--size", "1000", "--format", "paths", "-0", "--allow-missing",
                                            "--load", QFile::encodeName(project)},
                                           config);
    EXPECT_EQ(paths.code, 0);
    EXPECT_TRUE(paths.out.contains(file + '\0')) << paths.out.constData();
    const RawOutcome json = RunOnTerminal({"--size", "1000", "--json", "--load", QFile::encodeName(project)}, config);
    EXPECT_TRUE(json.out.contains("title\\u001b]0;pwned\\u0007\\u001b[2J")) << json.out.constData();
    // Not on a terminal, text output keeps the bytes as well.
    const RawOutcome piped = RunRaw({"--size", "1000", "--load", QFile::encodeName(project)}, config);
    EXPECT_TRUE(piped.out.contains(hostile));
}

TEST_F(PackTest, AFileThatIsNoProjectIsRefused)
{
    QByteArray noise(20 * 1024, '\0');
    quint32 state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u; // a fixed sequence: the same bytes every run
        c = char(state >> 24);
    }
    const QByteArray line = QFile::encodeName(files.write("f.txt", "x")) + "\t\n";
    const struct {
        const char* what;
        QByteArray bytes;
        int code;
    } cases[] = {
        {"random bytes", noise, 1},
        {"random bytes after a valid start", line + noise, 3}, // its lines are refused one by one
        {"a header line", ";2.26.4.78\r\n;type=0\r\n" + line, 0},
        {"lines without header", line, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString project = files.write("input.pwp", c.bytes);
        const Outcome r = Run({"--size", "1000", "--load", project});
        EXPECT_EQ(r.code, c.code) << r.err.left(2000).toStdString();
        EXPECT_EQ(r.err.contains(project + ": not a project file"), c.code == 1) << r.err.left(2000).toStdString();
    }
}

TEST_F(PackTest, ALineLongerThanAnyPathIsLeftOutAndTold)
{
    const QString kept = files.write("kept.txt", "x");
    const QString project = files.write("long.pwp", ";\n;type=0\n" + QByteArray(1024 * 1024, 'n') + "\n" +
                                                        QFile::encodeName(kept) + "\t\n");
    const Outcome r = Run({"--size", "1000", "--load", project});
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(kept));
    const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.err.left(500).toStdString();
    EXPECT_TRUE(lines[0].startsWith("fardello-pack: Rejecting project line (NUL character, or a name longer than any path) : nnnn"));
    EXPECT_LT(lines[0].size(), 5000); // shown shortened
    EXPECT_EQ(lines[1], "fardello-pack: 1 item left out: 1 damaged project line");
}
