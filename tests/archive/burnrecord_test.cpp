// The burner records what it wrote: fardello-pack plans, the real pyreburn writes images and
// records them, fardello-archive finds, checks and forgets, fardello-pack --new-only plans
// what is new. All real programs.

#include "archive/catalog.h"
#include "archive/volumedescriptor.h"
#include "archivefixture.h"
#include "support/tempdir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace fardello::archive;
using namespace fardello::archive::test;

namespace {

class BurnRecordTest : public ProgramsTest {
protected:
    Outcome Burn(const QStringList& args, const QString& catalog)
    {
        return Run(Built("src/app/ui/pyreburn"), QStringList{"--batch", "--catalog", catalog} + args);
    }
    // Plans with fardello-pack into project files, numbered from 0.
    QStringList Plan(const QStringList& args)
    {
        const QString projects = work.mkdir(QStringLiteral("projects%1").arg(++plans));
        const Outcome plan = Pack(QStringList{"--save-project", projects} + args);
        EXPECT_EQ(plan.code, 0) << plan.err.toStdString();
        QStringList files;
        for (int k = 1; QFile::exists(QStringLiteral("%1/CD %2.pwp").arg(projects).arg(k)); ++k)
            files << QStringLiteral("%1/CD %2.pwp").arg(projects).arg(k);
        return files;
    }
    // Some bytes that differ from file to file, so that every MD5 tells its file.
    QString Source(const QString& relative, qsizetype size)
    {
        QByteArray data(size, '\0');
        const uint seed = qHash(relative);
        for (qsizetype i = 0; i < size; ++i)
            data[i] = char((uint(i) * 2654435761u + seed) >> 13);
        return src.write(relative, data);
    }

    int plans = 0;
};

QByteArray Md5Of(const QString& path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Md5);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly) && h.addData(&f)) << path.toStdString();
    return h.result();
}

int64_t MtimeNs(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

TEST_F(BurnRecordTest, PlanBurnFindPlanWhatIsNewCheckAndForget)
{
    Source("Photos/a.jpg", 150000);
    Source("Photos/b b.jpg", 120000);
    Source("Docs/c.txt", 140000);
    Source("Docs/d.txt", 100000);
    const QStringList folders{src.file("Photos"), src.file("Docs")};
    const QStringList projects = Plan(QStringList{"--size", "300K"} + folders);
    ASSERT_EQ(projects.size(), 2);
    QStringList images;
    for (int k = 0; k < projects.size(); ++k) {
        images << work.file(QStringLiteral("CD %1.iso").arg(k + 1));
        const Outcome burnt = Burn({"/datafl", projects[k], "/isoonly=" + images[k], "/capacity=409600"}, catalogPath);
        ASSERT_EQ(burnt.code, 0) << burnt.out.toStdString() << burnt.err.toStdString();
        EXPECT_FALSE(burnt.err.contains("could not be recorded")) << burnt.err.toStdString();
    }

    // Each medium as it was written: named after its place in the plan, recognised by the
    // volume descriptor read from the image, every file with what the image holds of it.
    {
        const auto catalog = Catalog::Open(Bytes(catalogPath), false);
        const std::vector<MediumInfo> media = catalog->Media();
        ASSERT_EQ(media.size(), 2u);
        for (size_t k = 0; k < media.size(); ++k) {
            const MediumRecord& m = media[k].record;
            SCOPED_TRACE(m.name);
            EXPECT_EQ(m.name, "CD " + std::to_string(k + 1));
            EXPECT_EQ(m.project, Bytes(projects[int(k)]));
            EXPECT_EQ(m.kind, "data");
            EXPECT_EQ(m.capacity, 409600);
            EXPECT_EQ(m.destination, Bytes(images[int(k)]));
            EXPECT_EQ(m.imageSize, QFileInfo(images[int(k)]).size());
            EXPECT_NEAR(double(m.writtenAt), double(time(nullptr)), 600.0);
            std::string error;
            const std::optional<VolumeIdentity> volume = ReadVolumeIdentity(Bytes(images[int(k)]), error);
            ASSERT_TRUE(volume) << error;
            EXPECT_EQ(m.volumeId, "CD_" + std::to_string(k + 1));
            EXPECT_EQ(m.volumeId, volume->volumeId);
            EXPECT_EQ(m.volumeCreated, volume->created);
            EXPECT_EQ(m.volumeCreated.size(), 16u);
            EXPECT_EQ(media[k].files, 2);
            catalog->ForEachFile(media[k].id, [&](const FileEntry& f) {
                const QString source = QString::fromStdString(f.source);
                SCOPED_TRACE(f.path);
                EXPECT_EQ(QString::fromStdString(f.path), source.mid(src.path().size()));
                EXPECT_EQ(f.size, QFileInfo(source).size());
                EXPECT_EQ(f.mtimeNs, MtimeNs(source));
                ASSERT_TRUE(f.md5);
                EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(f.md5->data()), 16), Md5Of(source));
            });
        }
        EXPECT_NE(media[0].record.volumeCreated, media[1].record.volumeCreated);
    }

    const Outcome found = Archive({"find", "b b.jpg"});
    EXPECT_EQ(found.code, 0) << found.err.toStdString();
    EXPECT_TRUE(found.out.startsWith("/Photos/b b.jpg\t120000\t")) << found.out.toStdString();
    EXPECT_TRUE(found.out.contains(QRegularExpression("\tCD [12] #[12]\n$"))) << found.out.toStdString();

    // New files: only they are planned.
    Source("Photos/new.jpg", 1000);
    Source("Docs/e.txt", 2000);
    Outcome plan = Pack(QStringList{"--new-only", "--size", "300K", "--format", "paths"} + folders);
    EXPECT_EQ(plan.code, 0) << plan.err.toStdString();
    QStringList planned = plan.out.split('\n', Qt::SkipEmptyParts);
    planned.sort();
    EXPECT_EQ(planned, (QStringList{src.file("Docs/e.txt"), src.file("Photos/new.jpg")}));
    EXPECT_TRUE(plan.err.contains("4 files skipped, already archived on 2 media")) << plan.err.toStdString();

    // One byte of one file goes bad in the first image: check names it.
    EXPECT_EQ(Archive({"check", images[1]}).code, 0);
    const QString victim = "/Photos/a.jpg";
    const qint64 block = FileBlock(images[0], victim);
    ASSERT_GT(block, 0);
    ASSERT_TRUE(FlipByte(images[0], block * 2048 + 100));
    const Outcome damaged = Archive({"check", images[0]});
    EXPECT_EQ(damaged.code, 4) << damaged.out.toStdString() << damaged.err.toStdString();
    EXPECT_TRUE(damaged.out.contains("Medium: CD 1 #1")) << damaged.out.toStdString();
    EXPECT_TRUE(damaged.out.contains("Different: " + victim + "\n")) << damaged.out.toStdString();

    // The bad medium is given up: its files are planned again, the other medium's are not.
    const Outcome forgot = Archive({"forget", "1"});
    EXPECT_EQ(forgot.code, 0) << forgot.err.toStdString();
    plan = Pack(QStringList{"--new-only", "--size", "300K", "--format", "paths"} + folders);
    EXPECT_EQ(plan.code, 0) << plan.err.toStdString();
    planned = plan.out.split('\n', Qt::SkipEmptyParts);
    planned.sort();
    EXPECT_EQ(planned, (QStringList{src.file("Docs/e.txt"), src.file("Photos/a.jpg"), src.file("Photos/b b.jpg"),
                                    src.file("Photos/new.jpg")}));
}

// A medium that is not written and checked is not recorded; one the catalog cannot take is
// still written, and the burner says it is not in the archive.
TEST_F(BurnRecordTest, OnlyAWrittenMediumIsRecordedAndAFailedRecordIsTold)
{
    Source("Docs/a.txt", 5000);
    const QStringList projects = Plan({"--size", "1M", src.file("Docs")});
    ASSERT_EQ(projects.size(), 1);

    // Refused for its size: nothing written, nothing recorded.
    const QString refusedIso = work.file("refused.iso");
    Outcome r = Burn({"/datafl", projects[0], "/isoonly=" + refusedIso, "/capacity=2048"}, catalogPath);
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(QFile::exists(refusedIso));
    EXPECT_FALSE(QFile::exists(catalogPath)) << "a failed job made the catalog";

    const QString foreign = work.write("foreign/catalog.sqlite", "not a database, but somebody's notes\n");
    const struct {
        QString catalog;
        QString reason;
    } cases[] = {
        {foreign, foreign},
        {work.file("no such folder/catalog.sqlite"), work.file("no such folder/catalog.sqlite")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catalog.toStdString());
        const QString iso = work.file(QStringLiteral("written%1.iso").arg(++n));
        r = Burn({"/datafl", projects[0], "/isoonly=" + iso}, c.catalog);
        // The medium is good: the job succeeded, and tells what it could not do.
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_TRUE(QFile::exists(iso));
        EXPECT_TRUE(r.err.contains("pyreburn: The medium was written but could not be recorded in the archive: " + c.reason))
            << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("Image written and checked")) << r.out.toStdString();
    }
    EXPECT_EQ(ReadAll(foreign), QByteArray("not a database, but somebody's notes\n"));
    EXPECT_FALSE(QFile::exists(work.file("no such folder")));
}

// The window (or fardello-archive) may be reading the catalog while the burner records: WAL
// lets the reader keep its view, and the burner does not wait for it.
TEST_F(BurnRecordTest, TheBurnerRecordsWhileAnotherProgramReads)
{
    Source("Docs/a.txt", 5000);
    const QStringList projects = Plan({"--size", "1M", src.file("Docs")});
    ASSERT_EQ(projects.size(), 1);
    const auto reader = Catalog::Open(Bytes(catalogPath), true);
    reader->Db().Exec("BEGIN");
    EXPECT_EQ(reader->Db().Scalar("SELECT count(*) FROM media"), 0);
    const Outcome r = Burn({"/datafl", projects[0], "/isoonly=" + work.file("a.iso")}, catalogPath);
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("could not be recorded")) << r.err.toStdString();
    EXPECT_EQ(reader->Db().Scalar("SELECT count(*) FROM media"), 0); // its view stays as it was
    reader->Db().Exec("COMMIT");
    EXPECT_EQ(reader->Db().Scalar("SELECT count(*) FROM media"), 1);
}

// An audio CD's image pair is recorded with its tracks.
TEST_F(BurnRecordTest, AnAudioCdIsRecordedWithItsTracks)
{
    const QString tone = src.file("Music/tone.wav");
    QDir().mkpath(src.file("Music"));
    ASSERT_EQ(QProcess::execute("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "4.5", "sine", "440"}), 0);
    const QStringList projects = Plan({"--audio", "--duration", "4800", src.file("Music")});
    ASSERT_EQ(projects.size(), 1);
    const Outcome r = Burn({"/cdaudio", projects[0], "/isoonly=" + work.file("audio.iso"), "/capacity=4800"}, catalogPath);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();

    const auto catalog = Catalog::Open(Bytes(catalogPath), false);
    const std::vector<MediumInfo> media = catalog->Media();
    ASSERT_EQ(media.size(), 1u);
    const MediumRecord& m = media[0].record;
    EXPECT_EQ(m.name, "CD 1");
    EXPECT_EQ(m.kind, "audio");
    EXPECT_EQ(m.mediaType, "700Mb (80mins)");
    EXPECT_EQ(m.capacity, 4800);
    EXPECT_EQ(m.destination, Bytes(work.file("audio.cue")));
    EXPECT_EQ(m.imageSize, QFileInfo(work.file("audio.bin")).size());
    EXPECT_TRUE(m.volumeId.empty());
    std::vector<TrackRecord> tracks;
    catalog->ForEachTrack(media[0].id, [&](const TrackRecord& t) { tracks.push_back(t); });
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].source, Bytes(tone));
    EXPECT_EQ(tracks[0].frames, 338); // 4.5 s, the last frame filled up
    EXPECT_EQ(tracks[0].frames * 2352, m.imageSize);
}

} // namespace
