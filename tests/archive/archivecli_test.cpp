// fardello-archive and fardello-pack --new-only, run as real programs on real images.

#include "archive/catalog.h"
#include "archive/disccheck.h"
#include "archive/volumedescriptor.h"
#include "archivefixture.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace fardello::archive;
using namespace fardello::archive::test;

namespace {

// Adds to ProgramsTest a way to turn folders into real, recorded media; runs counts the calls of
// WriteMedia so that each call's lists folder, images and volume ids differ.
class ArchiveCliTest : public ProgramsTest {
protected:
    // Plans the folders onto media of `size`, writes each medium as an image from its graft
    // list and records it, as the burner does once an image is written and read back.
    std::vector<QString> WriteMedia(const QStringList& folders, const QString& size)
    {
        // Each call plans into its own folder, lists1, lists2 and so on, so graft lists from an
        // earlier plan are not taken for this one's.
        const QString lists = work.mkdir(QStringLiteral("lists%1").arg(++runs));
        // fardello-pack writes one graft list per medium, named "CD 1.graft", "CD 2.graft" and so
        // on.
        const Outcome plan = Pack(QStringList{"--size", size, "--format", "graft", "--output", lists} + folders);
        EXPECT_EQ(plan.code, 0) << plan.err.toStdString();
        std::vector<QString> images;
        const auto catalog = Catalog::Open(Bytes(catalogPath), true);
        // Media are taken in order up to the first missing number, so the plan's lists must be
        // numbered from 1 without gaps.
        for (int k = 1; QFile::exists(QStringLiteral("%1/CD %2.graft").arg(lists).arg(k)); ++k) {
            const QString iso = work.file(QStringLiteral("run%1-cd%2.iso").arg(runs).arg(k));
            // Volume id FDL_<run>_<k>, for example FDL_1_2 for the second medium of the first run.
            const std::string volume = QStringLiteral("FDL_%1_%2").arg(runs).arg(k).toStdString();
            // The seconds grow with run and medium, for example 1735732902 for run 1, medium 2, so
            // no two images share a creation time.
            const std::string created = VolumeTimeDigits(1735732800 + runs * 100 + k, 0);
            QProcess x;
            // -pathspecs on makes each line of the graft list map a path in the image to a source
            // path.
            x.start(QStringLiteral("xorriso"), {"-no_rc", "-md5", "on", "-outdev", iso, "-volid", QString::fromStdString(volume),
                                                "-volume_date", "uuid", QString::fromStdString(created), "-pathspecs", "on",
                                                "-path_list", QStringLiteral("%1/CD %2.graft").arg(lists).arg(k), "-commit"});
            // A failed xorriso only marks the test failed; the image is still recorded and
            // returned.
            EXPECT_TRUE(x.waitForFinished(60000) && x.exitCode() == 0) << x.readAllStandardError().toStdString();
            // Named "CD k" after its place in the plan, as the burner names media.
            RecordImage(*catalog, iso, src.path(), "CD " + std::to_string(k), volume, created);
            images.push_back(iso);
        }
        return images;
    }

    int runs = 0;
};

TEST_F(ArchiveCliTest, PlanWriteFindPlanWhatIsNewCheckAndForget)
{
    src.write("Photos/a.jpg", QByteArray(150000, 'a'));
    src.write("Photos/b.jpg", QByteArray(120000, 'b'));
    src.write("Docs/c.txt", QByteArray(140000, 'c'));
    src.write("Docs/d.txt", QByteArray(100000, 'd'));
    const QStringList folders{src.file("Photos"), src.file("Docs")};
    // The four files total 510000 bytes, more than one 300K medium holds, so the plan needs two
    // media.
    const std::vector<QString> images = WriteMedia(folders, "300K");
    ASSERT_EQ(images.size(), 2u);

    Outcome found = Archive({"find", "b.jpg"});
    EXPECT_EQ(found.code, 0) << found.err.toStdString();
    EXPECT_TRUE(found.out.startsWith("/Photos/b.jpg\t120000\t")) << found.out.toStdString();
    // The line ends with the medium's name and id, "CD n #id"; which medium holds the file depends
    // on the plan, so 1 or 2 is accepted.
    EXPECT_TRUE(found.out.contains(QRegularExpression("\tCD [12] #[12]\n$"))) << found.out.toStdString();
    // Exit 3 means nothing was found, kept apart from success (0) and errors.
    EXPECT_EQ(Archive({"find", "nothing-like-it"}).code, 3);

    // New files: only they are planned; skipping is no failure.
    src.write("Photos/new.jpg", QByteArray(1000, 'n'));
    src.write("Docs/e.txt", QByteArray(2000, 'e'));
    Outcome plan = Pack(QStringList{"--new-only", "--size", "300K", "--format", "paths"} + folders);
    EXPECT_EQ(plan.code, 0) << plan.err.toStdString();
    QStringList planned = plan.out.split('\n', Qt::SkipEmptyParts);
    planned.sort();
    EXPECT_EQ(planned, (QStringList{src.file("Docs/e.txt"), src.file("Photos/new.jpg")}));
    // The four files written earlier are skipped and counted; only the two new ones are planned.
    EXPECT_TRUE(plan.err.contains("4 files skipped, already archived on 2 media")) << plan.err.toStdString();

    // One byte of one image goes bad: check names the file and says so by its exit code.
    Outcome intact = Archive({"check", images[1]});
    EXPECT_EQ(intact.code, 0) << intact.out.toStdString() << intact.err.toStdString();
    EXPECT_TRUE(intact.out.contains("Verdict: intact"));
    std::string error;
    // The victim is the first file in the MD5 listing of the first image.
    const auto md5s = ReadMediumMd5s(Bytes(images[0]), error);
    ASSERT_TRUE(md5s && !md5s->empty()) << error;
    const QString victim = QString::fromStdString(md5s->begin()->first);
    // Byte 10 of the victim's first data block lies inside its data, so only that file's MD5 check
    // fails.
    ASSERT_TRUE(FlipByte(images[0], FileBlock(images[0], victim) * 2048 + 10));
    Outcome damaged = Archive({"check", images[0]});
    // Exit 4 marks a damaged medium, as opposed to 0 for intact.
    EXPECT_EQ(damaged.code, 4) << damaged.out.toStdString() << damaged.err.toStdString();
    EXPECT_TRUE(damaged.out.contains("Different: " + victim + "\n")) << damaged.out.toStdString();
    EXPECT_TRUE(damaged.out.contains("Verdict: damaged (0 missing, 1 different, 0 unreadable)"));
    Outcome media = Archive({"media"});
    EXPECT_EQ(media.code, 0);
    // Each medium's line carries its volume id and last verdict, followed by a date starting with
    // four digits.
    EXPECT_TRUE(media.out.contains(QRegularExpression("\tFDL_1_1\tdamaged \\d{4}-"))) << media.out.toStdString();
    EXPECT_TRUE(media.out.contains(QRegularExpression("\tFDL_1_2\tintact \\d{4}-"))) << media.out.toStdString();

    // The damaged medium is thrown away: its files are to be planned again.
    Outcome forgot = Archive({"forget", "FDL_1_1"});
    EXPECT_EQ(forgot.code, 0) << forgot.err.toStdString();
    plan = Pack(QStringList{"--new-only", "--size", "300K", "--format", "paths"} + folders);
    EXPECT_EQ(plan.code, 0);
    planned = plan.out.split('\n', Qt::SkipEmptyParts);
    // After forgetting, the two new files and every file of the lost medium are planned again: 2
    // plus the number of MD5 entries of the first image.
    EXPECT_EQ(planned.size(), 2 + int(md5s->size())) << plan.out.toStdString();
    // victim is an image path such as "/Docs/c.txt"; mid(1) drops its leading "/" to name the
    // source file.
    EXPECT_TRUE(planned.contains(src.file(victim.mid(1))));
    // and find no longer sends anyone to the lost disc.
    EXPECT_EQ(Archive({"find", victim.mid(victim.lastIndexOf('/') + 1)}).code, 3);
}

TEST_F(ArchiveCliTest, NewOnlyWithEverythingArchivedPlansNothingAndSucceeds)
{
    src.write("Docs/a.txt", "aaa");
    src.write("Docs/sub/b.txt", "bbb");
    ASSERT_EQ(WriteMedia({src.file("Docs")}, "1M").size(), 1u);
    Outcome plan = Pack({"--new-only", "--size", "1M", src.file("Docs")});
    EXPECT_EQ(plan.code, 0) << plan.err.toStdString();
    EXPECT_TRUE(plan.out.isEmpty()) << plan.out.toStdString();
    // One medium is written in the singular.
    EXPECT_TRUE(plan.err.contains("2 files skipped, already archived on 1 medium"));
    plan = Pack({"--new-only", "--size", "1M", "--json", src.file("Docs")});
    const QJsonObject json = QJsonDocument::fromJson(plan.out.toUtf8()).object();
    EXPECT_EQ(json["skipped"].toObject()["files"].toInt(), 2);
    EXPECT_TRUE(json["media"].toArray().isEmpty());

    // A moved file is known by its content, when asked.
    QDir().rename(src.file("Docs/sub"), src.file("Docs/moved"));
    // Matching is by path, so after the rename b.txt is planned as new; --by-content matches it by
    // its content and plans nothing.
    EXPECT_EQ(Pack({"--new-only", "--size", "1M", "--format", "paths", src.file("Docs")}).out.trimmed(), src.file("Docs/moved/b.txt"));
    plan = Pack({"--new-only", "--by-content", "--size", "1M", "--format", "paths", src.file("Docs")});
    EXPECT_EQ(plan.code, 0);
    EXPECT_TRUE(plan.out.isEmpty()) << plan.out.toStdString();
}

TEST_F(ArchiveCliTest, ExportsAndListsAsJsonAndCsv)
{
    src.write("Docs/with, comma \"quoted\".txt", "x");
    src.write("Docs/plain.txt", "yy");
    ASSERT_EQ(WriteMedia({src.file("Docs")}, "1M").size(), 1u);

    const Outcome csv = Archive({"export", "--format", "csv"});
    ASSERT_EQ(csv.code, 0) << csv.err.toStdString();
    // CSV rows end in "\r\n"; the header and two files make three rows.
    const QStringList rows = csv.out.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], "medium,name,volume_id,volume_created,written,forgotten,kind,path,source,size,modified_ns,md5,title,frames");
    // A field with a comma is quoted and its inner quotes doubled; "/Docs/plain.txt" sorts before
    // this file, so it is the last row.
    EXPECT_TRUE(rows[2].contains(",file,\"/Docs/with, comma \"\"quoted\"\".txt\",")) << rows[2].toStdString();

    const QString file = work.file("export.json");
    ASSERT_EQ(Archive({"export", "--format", "json", "--output", file}).code, 0);
    const QJsonArray media = QJsonDocument::fromJson(ReadAll(file)).object()["media"].toArray();
    ASSERT_EQ(media.size(), 1);
    const QJsonArray contents = media[0].toObject()["contents"].toArray();
    ASSERT_EQ(contents.size(), 2);
    EXPECT_EQ(contents[0].toObject()["path"].toString(), "/Docs/plain.txt");
    // The MD5 is given as lowercase hex of the file's content.
    EXPECT_EQ(contents[0].toObject()["md5"].toString(), QString::fromLatin1(QCryptographicHash::hash("yy", QCryptographicHash::Md5).toHex()));
    EXPECT_EQ(contents[0].toObject()["size"].toInt(), 2);

    const QJsonObject listed = QJsonDocument::fromJson(Archive({"media", "--json"}).out.toUtf8()).object();
    EXPECT_EQ(listed["media"].toArray()[0].toObject()["files"].toInt(), 2);
    EXPECT_EQ(listed["media"].toArray()[0].toObject()["volumeId"].toString(), "FDL_1_1");
    // -i ignores letter case, so "PLAIN" finds plain.txt.
    const QJsonObject found = QJsonDocument::fromJson(Archive({"find", "-i", "--json", "PLAIN"}).out.toUtf8()).object();
    ASSERT_EQ(found["files"].toArray().size(), 1);
    EXPECT_EQ(found["files"].toArray()[0].toObject()["source"].toString(), src.file("Docs/plain.txt"));
}

TEST_F(ArchiveCliTest, MistakesAndBadCatalogsAreRefused)
{
    struct Case {
        QStringList args;
        int code;
        const char* says;
    };
    // Usage mistakes exit with 2; forget without a catalog fails with 1, while media without a
    // catalog succeeds; both say there is no catalog yet.
    const Case cases[] = {
        {{}, 2, "give a command"},
        {{"find"}, 2, "find takes one"},
        {{"export"}, 2, "--format csv"},
        {{"media", "--format", "csv"}, 2, "belong to export"},
        {{"launch"}, 2, "unknown command"},
        {{"forget", "CD 1"}, 1, "no catalog yet"},
        {{"media"}, 0, "no catalog yet"},
    };
    for (const Case& c : cases) {
        const Outcome o = Archive(c.args);
        EXPECT_EQ(o.code, c.code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(o.err.contains(c.says)) << c.args.join(' ').toStdString() << ": " << o.err.toStdString();
    }
    // --by-content without --new-only is refused as a usage mistake.
    const Outcome pack = Pack({"--by-content", "--size", "1M", src.path()});
    EXPECT_EQ(pack.code, 2);

    // The catalog file is replaced by plain text to see how every program meets a file that is not
    // a catalog.
    QFile text(catalogPath);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a catalog\n");
    text.close();
    for (const QStringList& args : {QStringList{"find", "x"}, QStringList{"media"}}) {
        const Outcome o = Archive(args);
        EXPECT_EQ(o.code, 1);
        EXPECT_TRUE(o.err.contains(catalogPath + ": not an archive catalog")) << o.err.toStdString();
    }
    const Outcome o = Pack({"--new-only", "--size", "1M", src.path()});
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.contains(catalogPath)) << o.err.toStdString();
    // The text file is still as written, so no program replaced the foreign file with a catalog.
    EXPECT_EQ(ReadAll(catalogPath), "not a catalog\n");
}

} // namespace
