/*
 * Tests the SQLite-backed archive catalog: creating it, recording media with their files, tracks
 * and checks, naming and forgetting media, searching paths by text or glob, migrating older
 * schemas, refusing files that are not its own, and staying consistent when a second process
 * records into it. Each test makes a fresh catalog in its own temporary directory through the
 * fixture helpers (SampleMedium, SampleFiles, Bytes). The recording tests start a helper program
 * that holds its write transaction open at a known row, so one test can kill it and the other can
 * read meanwhile.
 */
#include "archive/catalog.h"
#include "archive/searchpattern.h"
#include "archivefixture.h"
#include "support/tempdir.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace fardello::archive;
using namespace fardello::archive::test;

namespace {

// Runs one search and collects the matched paths in the order Find reports them; the callback
// returns true each time so the search never stops early.
std::vector<std::string> Paths(const Catalog& catalog, const std::string& pattern, bool ignoreCase = false)
{
    std::vector<std::string> found;
    catalog.Find(SearchPattern(pattern, ignoreCase), [&](const FileEntry& f) {
        found.push_back(f.path);
        return true;
    });
    return found;
}

// Dumps every schema object sorted by name as text, so a migrated catalog can be compared with a
// fresh one; coalesce turns the NULL sql of automatic indexes into an empty string so Text never
// sees NULL.
std::string Schema(const Catalog& catalog)
{
    std::string schema;
    Statement s = catalog.Db().Prepare("SELECT type, name, coalesce(sql, '') FROM sqlite_master ORDER BY name");
    while (s.Step())
        schema += std::string(s.Text(0)) + ' ' + std::string(s.Text(1)) + ": " + std::string(s.Text(2)) + '\n';
    return schema;
}

TEST(CatalogTest, NewCatalogIsPrivateInWalModeAtTheCurrentVersion)
{
    TestDir dir;
    const std::string path = Bytes(dir.file("catalog.sqlite"));
    // Opening with create set to false must throw CatalogMissing and must not leave an empty file
    // behind, which the next check confirms.
    EXPECT_THROW(Catalog::Open(path, false), CatalogMissing);
    EXPECT_FALSE(QFile::exists(dir.file("catalog.sqlite")));

    const auto catalog = Catalog::Open(path, true);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read or write a new catalog: mode 0600 once the type bits are masked off.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(catalog->Version(), Catalog::SchemaVersion);
    EXPECT_EQ(catalog->Db().Scalar("PRAGMA application_id"), Catalog::ApplicationId);
    Statement mode = catalog->Db().Prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode.Step());
    EXPECT_EQ(mode.Text(0), "wal");
    EXPECT_TRUE(catalog->Media().empty());
}

TEST(CatalogTest, RecordsAMediumWithFilesTracksAndChecks)
{
    TestDir dir;
    const auto catalog = Catalog::Open(Bytes(dir.file("catalog.sqlite")), true);
    const std::vector<FileRecord> files = SampleFiles("photos", 3);
    const int64_t data = catalog->Record(SampleMedium("CD 1", "FDL_1"), files);
    MediumRecord audio = SampleMedium("CD 2", "");
    audio.kind = "audio";
    const int64_t cd = catalog->Record(audio, {}, {{"/music/a.flac", "Intro", 750}, {"/music/b.mp3", "Song", 15000}});
    ASSERT_GT(data, 0);
    // Record returns the new medium's id, and ids grow, so the second medium's id exceeds the
    // first's.
    ASSERT_GT(cd, data);

    const std::vector<MediumInfo> media = catalog->Media();
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media[0].record.name, "CD 1");
    EXPECT_EQ(media[0].record.volumeId, "FDL_1");
    EXPECT_EQ(media[0].record.volumeCreated, "2025010112000000");
    EXPECT_EQ(media[0].record.capacity, 4700000000);
    EXPECT_EQ(media[0].files, 3);
    EXPECT_EQ(media[0].bytes, 0 + 1 + 2);
    EXPECT_EQ(media[1].tracks, 2);
    // No check has been recorded yet, so lastCheck is empty.
    EXPECT_FALSE(media[0].lastCheck);

    std::vector<FileEntry> read;
    // Files come back in the order they were recorded, which the index-by-index comparison below
    // relies on.
    catalog->ForEachFile(data, [&](const FileEntry& f) { read.push_back(f); });
    ASSERT_EQ(read.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(read[i].path, files[i].path);
        EXPECT_EQ(read[i].source, files[i].source);
        EXPECT_EQ(read[i].size, files[i].size);
        EXPECT_EQ(read[i].mtimeNs, files[i].mtimeNs);
        EXPECT_EQ(read[i].md5, files[i].md5);
    }
    std::vector<TrackRecord> tracks;
    catalog->ForEachTrack(cd, [&](const TrackRecord& t) { tracks.push_back(t); });
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[1].title, "Song");
    EXPECT_EQ(tracks[1].frames, 15000);

    // The latest check is the one shown.
    catalog->RecordCheck(data, {100, CheckVerdict::Intact, 0, 0, 0, "/dev/sr0"});
    catalog->RecordCheck(data, {200, CheckVerdict::Damaged, 1, 2, 3, "/dev/sr1"});
    const std::optional<MediumInfo> checked = catalog->Medium(data);
    ASSERT_TRUE(checked && checked->lastCheck);
    EXPECT_EQ(checked->lastCheck->checkedAt, 200);
    EXPECT_EQ(checked->lastCheck->verdict, CheckVerdict::Damaged);
    // The fifth field given to RecordCheck reads back as unreadable, here 3 from the second check.
    EXPECT_EQ(checked->lastCheck->unreadable, 3);
    EXPECT_EQ(checked->lastCheck->device, "/dev/sr1");
}

TEST(CatalogTest, AVolumeIsRecordedOnceAndACancelledRecordLeavesNothing)
{
    TestDir dir;
    const auto catalog = Catalog::Open(Bytes(dir.file("catalog.sqlite")), true);
    catalog->Record(SampleMedium("CD 1", "FDL_1"), SampleFiles("a", 2));
    // The same volume ID with the same creation time is refused as a duplicate medium.
    EXPECT_THROW(catalog->Record(SampleMedium("CD 1", "FDL_1"), SampleFiles("b", 2)), CatalogError);
    // The same volume ID made at another time is another medium.
    EXPECT_GT(catalog->Record(SampleMedium("CD 1", "FDL_1", "2025010112000001"), SampleFiles("c", 1)), 0);

    size_t calls = 0;
    // The progress callback answers false on its second call, which cancels: Record returns 0 and
    // asks no more, hence calls is 2.
    EXPECT_EQ(catalog->Record(SampleMedium("CD 9", "FDL_9"), SampleFiles("d", 10000), {}, [&](size_t) { return ++calls < 2; }), 0);
    EXPECT_EQ(calls, 2u);
    // Two media remain, the first one and the same volume made at another time; the cancelled one
    // left no row.
    EXPECT_EQ(catalog->Media().size(), 2u);
    EXPECT_TRUE(Paths(*catalog, "/d/").empty());
}

TEST(CatalogTest, MediaAreNamedByNumberVolumeOrNameAndForgotten)
{
    TestDir dir;
    const auto catalog = Catalog::Open(Bytes(dir.file("catalog.sqlite")), true);
    const int64_t first = catalog->Record(SampleMedium("CD 1", "FDL_A"), SampleFiles("a", 2));
    const int64_t second = catalog->Record(SampleMedium("CD 1", "FDL_B"), SampleFiles("b", 2));
    struct Case {
        std::string word;
        std::vector<int64_t> ids;
    };
    // A number is taken as an id, then a volume ID, then a name, which can match several media;
    // "99" finds nothing because no medium has that id.
    for (const Case& c : {Case{std::to_string(second), {second}}, Case{"FDL_A", {first}}, Case{"CD 1", {first, second}},
                          Case{"CD 7", {}}, Case{"99", {}}}) {
        std::vector<int64_t> ids;
        for (const MediumInfo& m : catalog->MediaNamed(c.word))
            ids.push_back(m.id);
        EXPECT_EQ(ids, c.ids) << c.word;
    }
    // Forget returns false once a medium is already forgotten and keeps the first forgottenAt, 500
    // rather than 600.
    EXPECT_TRUE(catalog->Forget(first, 500));
    EXPECT_FALSE(catalog->Forget(first, 600));
    EXPECT_EQ(catalog->Medium(first)->forgottenAt, 500);
    // Media(false) leaves the forgotten medium out, so only the second one is listed.
    EXPECT_EQ(catalog->Media(false).size(), 1u);
    // A forgotten medium's files are no longer found.
    EXPECT_EQ(Paths(*catalog, ".dat"), (std::vector<std::string>{"/b/f0.dat", "/b/f1.dat"}));
}

TEST(CatalogTest, FindsByPartOfTheNameOrAPattern)
{
    TestDir dir;
    const auto catalog = Catalog::Open(Bytes(dir.file("catalog.sqlite")), true);
    std::vector<FileRecord> files;
    for (const char* path : {"/Photos/2019/Été au lac.JPG", "/Photos/2019/notes.txt", "/Photos/2020/IMG_0042.jpg",
                             "/Letters/to mum.odt", "/Letters/a*b.txt", "/x/ab"}) {
        FileRecord f;
        f.path = path;
        f.source = std::string("/home") + path;
        files.push_back(f);
    }
    catalog->Record(SampleMedium("CD 1", "FDL_1"), files);
    struct Case {
        std::string pattern;
        bool ignoreCase;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"2019", false, {"/Photos/2019/notes.txt", "/Photos/2019/Été au lac.JPG"}},
        {"été", false, {}},
        {"été", true, {"/Photos/2019/Été au lac.JPG"}},
        {"ÉTÉ AU", true, {"/Photos/2019/Été au lac.JPG"}},
        {"*.jpg", false, {"/Photos/2020/IMG_0042.jpg"}},
        {"*.jpg", true, {"/Photos/2019/Été au lac.JPG", "/Photos/2020/IMG_0042.jpg"}},
        {"IMG_00[0-4]?.jpg", false, {"/Photos/2020/IMG_0042.jpg"}},
        {"IMG_00[!0-4]?.jpg", false, {}},
        {"2019/*", false, {"/Photos/2019/notes.txt", "/Photos/2019/Été au lac.JPG"}},
        {"/Letters/*", false, {"/Letters/a*b.txt", "/Letters/to mum.odt"}},
        {"Photos/*.jpg", true, {"/Photos/2019/Été au lac.JPG", "/Photos/2020/IMG_0042.jpg"}},
        {"a\\*b.txt", false, {"/Letters/a*b.txt"}},
        {"to mum", false, {"/Letters/to mum.odt"}},
        {"ab", false, {"/x/ab"}}, // too short for the index: every row is looked at
        {"nowhere", false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Paths(*catalog, c.pattern, c.ignoreCase), c.found) << c.pattern << (c.ignoreCase ? " -i" : "");
}

// Catalogs of every earlier version, with a medium in them, are brought up to date: their
// data stays, the search index covers what was there, and the schema is a new file's.
TEST(CatalogTest, EveryEarlierVersionIsMigrated)
{
    TestDir dir;
    const std::string fresh = Bytes(dir.file("fresh.sqlite"));
    // A catalog created new gives the schema every migrated one must end up with.
    const std::string expected = Schema(*Catalog::Open(fresh, true));
    for (int version = 1; version < Catalog::SchemaVersion; ++version) {
        const std::string path = Bytes(dir.file(QStringLiteral("v%1.sqlite").arg(version)));
        {
            // Builds a catalog at an older schema; the inner block closes it before it is reopened
            // below.
            const auto old = Catalog::OpenAtVersion(path, version);
            ASSERT_EQ(old->Version(), version);
            // What a program of that version wrote: the first version's tables exist in all.
            old->Db().Exec("INSERT INTO media(id, name, project, kind, media_type, capacity, written_at, destination, volume_id,"
                           " volume_created, image_size) VALUES(7, 'CD 1', 'p.pwp', 'data', 'DVD', 1, 2, 'd', 'OLD_1', '2020010100000000', 3)");
            old->Db().Exec("INSERT INTO files(medium_id, path, source, size, mtime_ns, md5) VALUES(7, '/old/holiday.jpg', '/src/holiday.jpg', 5, 6, NULL)");
            // A catalog at an old version refuses new media until it has been migrated.
            EXPECT_THROW(old->Record(SampleMedium("CD 2", "NEW"), {}), CatalogError);
        }
        // Opening without create is what migrates the file to SchemaVersion.
        const auto catalog = Catalog::Open(path, false);
        EXPECT_EQ(catalog->Version(), Catalog::SchemaVersion) << version;
        EXPECT_EQ(Schema(*catalog), expected) << version;
        ASSERT_EQ(catalog->Media().size(), 1u) << version;
        EXPECT_EQ(catalog->Media()[0].record.volumeId, "OLD_1");
        // The row inserted by plain SQL is found by search, so migration builds the search index
        // over rows that were already there.
        EXPECT_EQ(Paths(*catalog, "holiday"), std::vector<std::string>{"/old/holiday.jpg"}) << version;
        EXPECT_GT(catalog->Record(SampleMedium("CD 2", "NEW"), SampleFiles("n", 1)), 0);
    }
}

// What is not a catalog of ours is refused with its name, and left byte for byte as it was.
TEST(CatalogTest, DamagedForeignOrNewerFilesAreRefusedAndLeftAlone)
{
    TestDir dir;
    const QString good = dir.file("good.sqlite");
    {
        const auto catalog = Catalog::Open(Bytes(good), true);
        catalog->Record(SampleMedium("CD 1", "FDL_1"), SampleFiles("a", 3000));
        // Checkpointing with TRUNCATE moves every page from the WAL into the main file, so the
        // bytes read next are the whole database.
        catalog->Db().Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const QByteArray whole = ReadAll(good);
    // More than 8192 bytes means halving the file cuts off real pages, not just the header.
    ASSERT_GT(whole.size(), 8192);

    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* says;
    };
    const Case cases[] = {
        {"truncated", [&](const QString& p) { QFile f(p); f.open(QIODevice::WriteOnly); f.write(whole.left(whole.size() / 2)); }, "damaged"},
        {"text", [](const QString& p) { QFile f(p); f.open(QIODevice::WriteOnly); f.write("media: CD 1\nfiles: 3\n"); }, "not an archive catalog"},
        {"header only", [&](const QString& p) { QFile f(p); f.open(QIODevice::WriteOnly); f.write(whole.left(40)); }, "not an archive catalog"},
        {"foreign", [](const QString& p) {
             // The sqlite3 command-line tool makes a valid database that lacks this catalog's
             // tables and application id.
             QProcess::execute(QStringLiteral("sqlite3"), {p, QStringLiteral("CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('x');")});
         }, "another program"},
        {"newer", [&](const QString& p) {
             QFile::copy(good, p);
             // Setting user_version to 99, above SchemaVersion, must be reported as a newer
             // version, not migrated.
             QProcess::execute(QStringLiteral("sqlite3"), {p, QStringLiteral("PRAGMA user_version = 99")});
         }, "newer version"},
    };
    for (const Case& c : cases) {
        // Each case gets its own directory, named after the case with spaces as underscores, so
        // WAL and other side files of one case never meet another.
        const QString path = dir.file(QStringLiteral("%1/catalog.sqlite").arg(QString::fromLatin1(c.name).replace(' ', '_')));
        dir.mkdir(QFileInfo(path).dir().dirName());
        c.make(path);
        const QByteArray before = ReadAll(path);
        ASSERT_FALSE(before.isEmpty()) << c.name;
        try {
            // Even with create set, a file that exists but is not a usable catalog must be refused
            // and not overwritten.
            const auto catalog = Catalog::Open(Bytes(path), true);
            // Some damage shows only when the pages are read.
            catalog->Media();
            // A search reads the index pages, where the truncated file can fail when opening and
            // listing media did not.
            Paths(*catalog, "f1");
            ADD_FAILURE() << c.name << " was opened";
        } catch (const CatalogError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(Bytes(path)), std::string::npos) << c.name << ": " << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
        }
        // The file must be unchanged byte for byte, so the refusal wrote nothing, not even a
        // header or a migration.
        EXPECT_EQ(ReadAll(path), before) << c.name;
    }
}

// A catalog with one medium of `kept` files, and the helper program recording `count` files of
// the medium `volume` into it, stopped halfway (after `wait` rows) inside its transaction.
class RecordingTest : public ::testing::Test {
protected:
    void Start(const QString& kept, const QString& volume, int count, int wait)
    {
        // The temporary catalog is closed at the end of this statement, before the helper opens
        // the same file.
        Catalog::Open(Bytes(path), true)->Record(SampleMedium("CD 1", "FDL_1"), SampleFiles(kept.toStdString(), 3));
        // The helper gets the catalog path, the volume ID, how many files to record and after how
        // many rows to print "halfway".
        helper.start(RecordHelper(), {path, volume, QString::number(count), QString::number(wait)});
        // Waits up to a minute for the helper's first line; a timeout fails with the process's
        // error text.
        ASSERT_TRUE(helper.waitForReadyRead(60000)) << helper.errorString().toStdString();
        ASSERT_EQ(helper.readLine().trimmed(), "halfway");
    }
    TestDir dir;
    const QString path = dir.file("catalog.sqlite");
    QProcess helper;
};

// The burner may be killed while it records: the catalog stays readable, without that medium.
TEST_F(RecordingTest, AKilledRecordLeavesNoHalfMedium)
{
    // The helper records 50000 files and reports halfway after 20000, inside its open transaction.
    ASSERT_NO_FATAL_FAILURE(Start(QStringLiteral("kept"), QStringLiteral("HALF"), 50000, 20000));
    ::kill(pid_t(helper.processId()), SIGKILL);
    ASSERT_TRUE(helper.waitForFinished(10000));
    EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);

    const auto catalog = Catalog::Open(Bytes(path), false);
    const std::vector<MediumInfo> media = catalog->Media();
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].record.volumeId, "FDL_1");
    EXPECT_TRUE(Paths(*catalog, "HALF").empty());
    // Only the kept medium's 3 file rows are in the table, so none of the killed transaction's
    // rows were committed.
    EXPECT_EQ(catalog->Db().Scalar("SELECT count(*) FROM files"), 3);
    // The volume ID of the killed record can be recorded afresh, so no partial medium claims it.
    EXPECT_GT(catalog->Record(SampleMedium("CD 2", "HALF"), SampleFiles("again", 1)), 0);
}

// While one program records, another searches: it sees what was committed and is not held up.
TEST_F(RecordingTest, ReadersSearchWhileAnotherProgramRecords)
{
    // The reader opens while the helper still holds its write transaction open.
    ASSERT_NO_FATAL_FAILURE(Start(QStringLiteral("before"), QStringLiteral("DURING"), 10000, 4096));
    {
        const auto reader = Catalog::Open(Bytes(path), false);
        EXPECT_EQ(Paths(*reader, "before").size(), 3u);
        EXPECT_TRUE(Paths(*reader, "DURING").empty());
        EXPECT_EQ(reader->Media().size(), 1u);
    }
    // The helper's standard input is closed before waiting for it to finish; it must exit 0, and
    // all 10000 rows are visible afterwards.
    helper.closeWriteChannel();
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    const auto after = Catalog::Open(Bytes(path), false);
    EXPECT_EQ(Paths(*after, "DURING").size(), 10000u);
}

} // namespace
