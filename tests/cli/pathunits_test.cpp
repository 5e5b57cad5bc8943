// Paths given to fardello-pack keep their folders on the medium: lists from find, --base,
// --flat, clashes, and symbolic links kept or followed. The media are written with a real
// xorriso (and the burner), read back and compared with the tree.

#include "support/tempdir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct Outcome {
    int code = -1;
    QByteArray out;
    QString err;
};

class PathUnitsTest : public ::testing::Test {
protected:
    Outcome Run(const QStringList& args, const QByteArray& input = {}, const QString& program = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("XDG_DATA_HOME", config.file("data"));
        env.insert("LC_ALL", "C.UTF-8");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(files.path());
        p.start(program.isEmpty() ? Built("src/cli/fardello-pack") : program, args);
        if (!p.waitForStarted(10000))
            return {};
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(300000))
            return {};
        return {p.exitCode(), p.readAllStandardOutput(), QString::fromUtf8(p.readAllStandardError())};
    }
    static QString Built(const QString& relative) { return qEnvironmentVariable("FARDELLO_BUILD_DIR") + '/' + relative; }

    // Every file below root (relative path -> content), and every link (relative path -> "-> target").
    static QMap<QString, QByteArray> Contents(const QString& root)
    {
        QMap<QString, QByteArray> found;
        QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (it.fileInfo().isDir() && !it.fileInfo().isSymLink())
                continue;
            const QString relative = path.mid(root.size() + 1);
            if (it.fileInfo().isSymLink()) {
                char target[4096];
                const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
                found.insert(relative, "-> " + QByteArray(target, n < 0 ? 0 : n));
                continue;
            }
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            found.insert(relative, f.readAll());
        }
        return found;
    }

    // Writes each graft list of folder to an image with xorriso and extracts it; answers what
    // the media hold together, failing on a file found on two media.
    QMap<QString, QByteArray> ImagesOf(const QString& lists)
    {
        QMap<QString, QByteArray> all;
        for (const QString& graft : QDir(lists).entryList({"*.graft"}, QDir::Files, QDir::Name)) {
            const QString iso = files.file(graft + ".iso");
            const Outcome make = Run({"-as", "mkisofs", "-r", "-graft-points", "-path-list", QDir(lists).filePath(graft), "-o", iso}, {}, "xorriso");
            EXPECT_EQ(make.code, 0) << make.err.toStdString();
            const QString out = files.mkdir("extracted/" + graft);
            const Outcome extract = Run({"-osirrox", "on", "-indev", iso, "-extract", "/", out}, {}, "xorriso");
            EXPECT_EQ(extract.code, 0) << extract.err.toStdString();
            Run({"-R", "u+w", out}, {}, "chmod");
            const QMap<QString, QByteArray> medium = Contents(out);
            for (auto it = medium.begin(); it != medium.end(); ++it) {
                EXPECT_FALSE(all.contains(it.key())) << "on two media: " << it.key().toStdString();
                all.insert(it.key(), it.value());
            }
        }
        return all;
    }

    TestDir config;
    TestDir files;
};

// A camera's folders: 200 folders of 100 files each, named alike in every folder.
TEST_F(PathUnitsTest, FindListOfSameNamedFilesPacksEveryFileInItsFolder)
{
    const QString root = files.mkdir("Photos");
    for (int d = 0; d < 200; ++d) {
        const QString folder = QStringLiteral("Photos/%1/DCIM").arg(2000 + d);
        files.mkdir(folder);
        for (int i = 0; i < 100; ++i)
            files.write(QStringLiteral("%1/IMG_%2.JPG").arg(folder).arg(i, 4, 10, QLatin1Char('0')),
                        QStringLiteral("%1 %2 ").arg(d).arg(i).toUtf8().repeated(1 + (d * 7 + i * 13) % 40));
    }
    const Outcome find = Run({root, "-type", "f"}, {}, "find");
    ASSERT_EQ(find.code, 0);

    const Outcome one = Run({"--size", "4G", "--files-from", "-", "--format", "paths"}, find.out);
    ASSERT_EQ(one.code, 0) << one.err.toStdString();
    EXPECT_EQ(one.out.count('\n'), 20000 + 1) << "every file, and the empty line that ends the medium";

    // Smaller media: files of one folder spread over several, each making the folders it needs.
    const QString lists = files.mkdir("lists");
    const Outcome split = Run({"--size", "1M", "--files-from", "-", "--format", "graft", "--output", lists}, find.out);
    ASSERT_EQ(split.code, 0) << split.err.toStdString();
    EXPECT_GE(QDir(lists).entryList({"*.graft"}).size(), 3);
    QMap<QString, QByteArray> expected;
    const QMap<QString, QByteArray> tree = Contents(root);
    for (auto it = tree.begin(); it != tree.end(); ++it)
        expected.insert(it.key(), it.value()); // relative to the common folder, Photos
    EXPECT_EQ(ImagesOf(lists), expected);
}

// The README's example: names ended by NUL, with its result.
TEST_F(PathUnitsTest, NulSeparatedListKeepsOddNames)
{
    files.write("Letters/2019/ two  spaces ", "a");
    files.write("Letters/2020/caf\xc3\xa9 =\\.txt", "bb");
    const Outcome find = Run({files.file("Letters"), "-type", "f", "-print0"}, {}, "find");
    const Outcome r = Run({"--size", "1M", "--files-from", "-", "-0", "--format", "json"}, find.out);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("\"target\": \"2019\\\\\"")) << r.out.constData();
    EXPECT_TRUE(r.out.contains("\"target\": \"2020\\\\\"")) << r.out.constData();
}

// --base places paths relative to a folder of the caller's choice; --flat puts them all at
// the top; two places that are one clash; a path outside its base is refused.
TEST_F(PathUnitsTest, BaseFlatAndClashes)
{
    // Heaviest first: the media list them in this order.
    const QString a = files.write("A/x/2019/f.txt", "333");
    const QString b = files.write("B/x/2019/f.txt", "22");
    const QString c = files.write("A/x/2020/g.txt", "1");
    struct Case {
        QStringList args;
        int code;
        QByteArray out; // --format graft, the one medium
        QString err;
    };
    const QString base = files.file("A");
    const Case cases[] = {
        // Common folder of A/x/2019 and A/x/2020: A/x.
        {{a, c}, 0, "/2019/f.txt=" + a.toUtf8() + "\n/2020/g.txt=" + c.toUtf8() + "\n\n", ""},
        {{"--base", base, a, c}, 0, "/x/2019/f.txt=" + a.toUtf8() + "\n/x/2020/g.txt=" + c.toUtf8() + "\n\n", ""},
        // One name in two folders: both, each in its folder.
        {{a, b}, 0, "/A/x/2019/f.txt=" + a.toUtf8() + "\n/B/x/2019/f.txt=" + b.toUtf8() + "\n\n", ""},
        {{"--flat", a, c}, 0, "/f.txt=" + a.toUtf8() + "\n/g.txt=" + c.toUtf8() + "\n\n", ""},
        {{"--flat", a, b}, 3, "/f.txt=" + a.toUtf8() + "\n\n", "Duplicate found : " + b},
        // Two bases that map two files to one place.
        {{"--base", files.file("A"), a, "--base", files.file("B"), b}, 3, "/x/2019/f.txt=" + a.toUtf8() + "\n\n",
         "Duplicate found : " + b},
        {{"--base", files.file("B"), a}, 2, "", a + " lies outside the base " + files.file("B")},
        {{"--base", base, "--flat", a}, 2, "", "--flat puts every path at the top"},
    };
    for (const Case& k : cases) {
        const Outcome r = Run(QStringList{"--size", "1M", "--format", "graft"} + k.args);
        EXPECT_EQ(r.code, k.code) << k.args.join(' ').toStdString() << "\n" << r.err.toStdString();
        EXPECT_EQ(r.out, k.out) << k.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(k.err)) << k.args.join(' ').toStdString() << "\n" << r.err.toStdString();
    }
}

// A folder given with files inside it: the folder's group packs them, once.
TEST_F(PathUnitsTest, PathsInsideAFolderGivenArePackedWithIt)
{
    const QString f = files.write("T/d/f.txt", "1");
    files.write("T/g.txt", "22");
    for (const QStringList& order : {QStringList{files.file("T"), f}, QStringList{f, files.file("T")}}) {
        const Outcome r = Run(QStringList{"--size", "1M", "--format", "graft"} + order);
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, "/T/g.txt=" + files.file("T/g.txt").toUtf8() + "\n/T/d/f.txt=" + f.toUtf8() + "\n\n")
            << order.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("1 path lies inside folders also given")) << r.err.toStdString();
    }
}

// --links keep: each link goes on the disc as a link, with the same target, through a graft
// list and through the burner; --links follow: links to folders are walked, a loop is refused.
TEST_F(PathUnitsTest, LinksKeptAndFollowed)
{
    files.write("T/data/a.txt", "aaa");
    files.write("T/data/sub/b.txt", "bb");
    ASSERT_EQ(::symlink("data/a.txt", QFile::encodeName(files.file("T/to-file")).constData()), 0);
    ASSERT_EQ(::symlink("data", QFile::encodeName(files.file("T/to-folder")).constData()), 0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(files.file("T/dangling")).constData()), 0);
    ASSERT_EQ(::symlink("..", QFile::encodeName(files.file("T/data/sub/up")).constData()), 0);
    files.write("Other/o.txt", "o");
    ASSERT_EQ(::symlink("../Other", QFile::encodeName(files.file("T/other")).constData()), 0);

    const QString lists = files.mkdir("lists");
    const Outcome keep = Run({"--size", "1M", "--links", "keep", "--format", "graft", "--output", lists, files.file("T")});
    ASSERT_EQ(keep.code, 0) << keep.err.toStdString();
    const QMap<QString, QByteArray> kept = ImagesOf(lists);
    EXPECT_EQ(kept, (QMap<QString, QByteArray>{{"T/data/a.txt", "aaa"},
                                                {"T/data/sub/b.txt", "bb"},
                                                {"T/data/sub/up", "-> .."},
                                                {"T/dangling", "-> nowhere"},
                                                {"T/other", "-> ../Other"},
                                                {"T/to-file", "-> data/a.txt"},
                                                {"T/to-folder", "-> data"}}));

    // The burner maps the same links from a saved project.
    const QString projects = files.mkdir("projects");
    ASSERT_EQ(Run({"--size", "1M", "--links", "keep", "--save-project", projects, files.file("T")}).code, 0);
    const QString iso = files.file("burnt.iso");
    const Outcome burn = Run({"--batch", "/datafl", projects + "/CD 1.pwp", "/isoonly=" + iso, "--catalog", files.file("catalog.sqlite")}, {}, Built("src/app/ui/pyreburn"));
    ASSERT_EQ(burn.code, 0) << burn.out.constData() << burn.err.toStdString();
    const QString out = files.mkdir("burnt");
    ASSERT_EQ(Run({"-osirrox", "on", "-indev", iso, "-extract", "/", out}, {}, "xorriso").code, 0);
    Run({"-R", "u+w", out}, {}, "chmod");
    EXPECT_EQ(Contents(out), kept);

    // Followed: the folder behind a link is packed in its place, once; the loop back up and a
    // second way into a folder packed already are left out.
    const Outcome follow = Run({"--size", "1M", "--links", "follow", "--format", "graft", files.file("T")});
    EXPECT_EQ(follow.code, 3);
    for (const char* refused : {"T/data/sub/up", "T/to-folder"})
        EXPECT_TRUE(follow.err.contains("Link not followed (its folder is packed already) : " + files.file(refused)))
            << follow.err.toStdString();
    EXPECT_TRUE(follow.err.contains("3 items left out: 1 symbolic link not followed, 2 links to folders packed already")) << follow.err.toStdString();
    EXPECT_TRUE(follow.out.contains("/T/other/o.txt=" + QFile::encodeName(files.file("T/other/o.txt")) + "\n")) << follow.out.constData();
    EXPECT_TRUE(follow.out.contains("/T/to-file=" + QFile::encodeName(files.file("T/data/a.txt")) + "\n"))
        << "a graft names the file a link leads to: " << follow.out.constData();

    // Left out by default, as before.
    const Outcome skip = Run({"--size", "1M", "--format", "graft", files.file("T")});
    EXPECT_EQ(skip.code, 3);
    EXPECT_TRUE(skip.err.contains("Link not followed : " + files.file("T/to-folder"))) << skip.err.toStdString();
    EXPECT_EQ(Run({"--audio", "--duration", "60", "--links", "keep", files.file("T")}).code, 2);
}

} // namespace
