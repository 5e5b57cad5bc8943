#include "support/packinstances.h"
#include "support/tempdir.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Runs the real fardello-pack with a private settings hive and the C locale.
class PackTest : public ::testing::Test {
protected:
    Outcome Run(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", config.path());
        env.insert("LC_ALL", "C.UTF-8");
        env.insert("LANG", "C.UTF-8");
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("FARDELLO_BUILD_DIR") + "/src/cli/fardello-pack", args);
        if (!p.waitForFinished(60000))
            return {};
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    TestDir config;
    TestDir files;
};

} // namespace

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
    EXPECT_EQ(written, (QStringList{"CD 0.pwp", "CD 1.pwp", "CD 1.txt", "CD 2.txt"}));

    const QStringList out = first.out.split('\n');
    const qsizetype cd2 = out.indexOf("CD 2");
    ASSERT_GT(cd2, 0);
    const QStringList medium1 = out.mid(1, cd2 - 1);

    const Outcome again = Run({"--size", "8K", "--load", saved.file("CD 0.pwp")});
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    const QStringList back = again.out.split('\n');
    EXPECT_EQ(back.first(), "CD 1");
    EXPECT_EQ(back.mid(1, medium1.size()), medium1);
    EXPECT_TRUE(back.value(1 + medium1.size()).startsWith("CD #1 : ")) << "one medium only";

    const Outcome list = Run({"--list", "--load", saved.file("CD 0.pwp"), "--load", saved.file("CD 1.pwp")});
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    EXPECT_EQ(list.out, "7000\tPhotos\n5000\tDocs\n2500\t" + files.file("four.bin") + "\n");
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

TEST_F(PackTest, DuplicatesAreReportedAndLeftOut)
{
    const QString one = files.write("x/same.txt", "1");
    const QString two = files.write("y/same.txt", "22");
    const Outcome r = Run({"--list", one, two});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "fardello-pack: Duplicate Found : same.txt\n");
    EXPECT_EQ(r.out, "1\t" + one + "\n");
}

TEST_F(PackTest, AudioModeTellsWhichFilesItRefused)
{
    const QString song = files.write("song.mp3", "not really audio");
    const QString text = files.write("notes.txt", "x");
    const Outcome r = Run({"--audio", "--list", song, text});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.err.contains("Rejecting file (not allowed) : " + text)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Rejecting file (not valid) : " + song)) << r.err.toStdString();
    // A Data project cannot be loaded into an Audio run.
    TestDir saved;
    ASSERT_EQ(Run({"--size", "1000", "--save-project", saved.path(), text}).code, 0);
    const Outcome mixed = Run({"--audio", "--duration", "600", "--load", saved.file("CD 0.pwp")});
    EXPECT_EQ(mixed.code, 1);
    EXPECT_TRUE(mixed.err.contains("leave out --audio")) << mixed.err.toStdString();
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
