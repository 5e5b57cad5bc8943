/*
 * Keeps the archive catalog in a SQLite file: which media were written, with their files, audio
 * tracks and later checks. OpenImpl first opens the file itself (creating it with mode 0600 if
 * allowed) and checks its header, then hands it to SQLite; Prepare checks that the database
 * belongs to the program and runs the schema steps it lacks inside one transaction. Record writes
 * a medium with its files, their trigram search entries and its tracks in one transaction. The
 * queries share MediumColumns and ReadMedium, which gather each medium with its counts and its
 * latest check, and ReadFile, which turns a files row into a FileEntry.
 */
#include "archive/catalog.h"

#include "archive/searchpattern.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fardello::archive {

namespace {

// The schema, one step per version: a new file runs them all, an older one the steps it lacks.
// A step once released never changes; a new version adds a step.
const char* const SchemaSteps[] = {
    // 1: media with their files and audio tracks.
    R"sql(
CREATE TABLE media(
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    project TEXT NOT NULL,
    kind TEXT NOT NULL,
    media_type TEXT NOT NULL,
    capacity INTEGER NOT NULL,
    written_at INTEGER NOT NULL,
    destination TEXT NOT NULL,
    volume_id TEXT NOT NULL,
    volume_created TEXT NOT NULL,
    image_size INTEGER NOT NULL,
    forgotten_at INTEGER);
CREATE UNIQUE INDEX media_volume ON media(volume_id, volume_created) WHERE volume_id <> '';
CREATE TABLE files(
    id INTEGER PRIMARY KEY,
    medium_id INTEGER NOT NULL REFERENCES media(id),
    path TEXT NOT NULL,
    source TEXT NOT NULL,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    md5 BLOB);
CREATE INDEX files_medium ON files(medium_id, path);
CREATE INDEX files_source ON files(source);
CREATE INDEX files_content ON files(size, md5);
CREATE TABLE tracks(
    id INTEGER PRIMARY KEY,
    medium_id INTEGER NOT NULL REFERENCES media(id),
    number INTEGER NOT NULL,
    source TEXT NOT NULL,
    title TEXT NOT NULL,
    frames INTEGER NOT NULL);
CREATE INDEX tracks_medium ON tracks(medium_id, number);
)sql",
    // 2: the checks of old discs, and a trigram index over the paths on the media for searching
    // by any part of a name (built here for the files recorded so far).
    R"sql(
CREATE TABLE checks(
    id INTEGER PRIMARY KEY,
    medium_id INTEGER NOT NULL REFERENCES media(id),
    checked_at INTEGER NOT NULL,
    verdict TEXT NOT NULL,
    missing INTEGER NOT NULL,
    different INTEGER NOT NULL,
    unreadable INTEGER NOT NULL,
    device TEXT NOT NULL);
CREATE INDEX checks_medium ON checks(medium_id, checked_at);
CREATE VIRTUAL TABLE file_search USING fts5(path, content='files', content_rowid='id', tokenize='trigram', detail='none');
INSERT INTO file_search(file_search) VALUES('rebuild');
)sql",
};
// The schema version is the number of steps, so adding a step without raising SchemaVersion fails
// to compile.
static_assert(std::size(SchemaSteps) == Catalog::SchemaVersion);

// How long SQLite waits for another connection's lock before a call fails with a busy error.
constexpr int BusyTimeoutMs = 10000;

// Reads an unsigned big-endian number of 1 to 4 bytes: the bytes 0x10 0x00 give 4096.
uint32_t BigEndian(const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// What can be told of a file before SQLite reads it: not a SQLite database at all, or shorter
// than its own header says (cut off). Throws with the reason.
void CheckHeader(const std::string& path, int fd)
{
    // The checks read the file through the descriptor already opened, so the file examined is the
    // one SQLite opens after it unless it is replaced in between.
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw CatalogError(path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw CatalogError(path + ": not a file");
    // An empty file is accepted; OpenImpl makes one so when creating a catalog.
    if (st.st_size == 0)
        return; // a catalog that was never filled: nothing in it to lose
    unsigned char header[100];
    // A file shorter than SQLite's 100-byte header, or whose first 16 bytes are not the format
    // string with its terminating zero, is refused before SQLite can touch it.
    if (st.st_size < off_t(sizeof header) || ::pread(fd, header, sizeof header, 0) != ssize_t(sizeof header) ||
        std::memcmp(header, "SQLite format 3", 16) != 0)
        throw CatalogError(path + ": not an archive catalog (not an SQLite database), left as it is");
    // The page size is stored at offset 16, where the value 1 stands for 65536 in the SQLite file
    // format.
    const uint32_t pageSize = BigEndian(header + 16, 2) == 1 ? 65536 : BigEndian(header + 16, 2);
    const uint32_t pages = BigEndian(header + 28, 4);
    // The page count is valid only while the change counter and its copy agree.
    const bool countValid = pages != 0 && std::memcmp(header + 24, header + 92, 4) == 0;
    // The header's page count times the page size is the size the file should have: 10 pages of
    // 4096 bytes need 40960 bytes, so a file of 32768 bytes is reported as cut off.
    if (pageSize < 512 || (countValid && int64_t(pages) * pageSize > int64_t(st.st_size)))
        throw CatalogError(path + ": the catalog is damaged (shorter than its header says), left as it is");
}

// Indexed by the numeric value of CheckVerdict, so the order follows the enum: Intact, Damaged,
// Failed.
const char* const Verdicts[] = {"intact", "damaged", "failed"};

// A verdict name not in the table is read as Failed.
CheckVerdict VerdictFromName(std::string_view name)
{
    for (int i = 0; i < 3; ++i)
        if (name == Verdicts[i])
            return CheckVerdict(i);
    return CheckVerdict::Failed;
}

// The columns MediumInfo is read from, and the reading.
constexpr const char* MediumColumns =
    "SELECT m.id, m.name, m.project, m.kind, m.media_type, m.capacity, m.written_at, m.destination,"
    " m.volume_id, m.volume_created, m.image_size, m.forgotten_at,"
    " (SELECT count(*) FROM files f WHERE f.medium_id = m.id),"
    " (SELECT coalesce(sum(size), 0) FROM files f WHERE f.medium_id = m.id),"
    " (SELECT count(*) FROM tracks t WHERE t.medium_id = m.id),"
    " c.checked_at, c.verdict, c.missing, c.different, c.unreadable, c.device"
    " FROM media m LEFT JOIN checks c ON c.id = (SELECT id FROM checks WHERE medium_id = m.id"
    " ORDER BY checked_at DESC, id DESC LIMIT 1) ";

// The column numbers follow the order of MediumColumns; a NULL in column 11 or 15 leaves
// forgottenAt or lastCheck empty.
MediumInfo ReadMedium(const Statement& s)
{
    MediumInfo m;
    m.id = s.Int(0);
    m.record = {std::string(s.Text(1)), std::string(s.Text(2)), std::string(s.Text(3)), std::string(s.Text(4)),
                s.Int(5), s.Int(6), std::string(s.Text(7)), std::string(s.Text(8)), std::string(s.Text(9)), s.Int(10)};
    if (!s.IsNull(11))
        m.forgottenAt = s.Int(11);
    m.files = s.Int(12);
    m.bytes = s.Int(13);
    m.tracks = s.Int(14);
    if (!s.IsNull(15))
        m.lastCheck = CheckRecord{s.Int(15), VerdictFromName(s.Text(16)), s.Int(17), s.Int(18), s.Int(19), std::string(s.Text(20))};
    return m;
}

std::vector<MediumInfo> ReadMedia(Statement& s)
{
    std::vector<MediumInfo> media;
    while (s.Step())
        media.push_back(ReadMedium(s));
    return media;
}

FileEntry ReadFile(const Statement& s)
{
    FileEntry f{s.Int(0), s.Int(1), std::string(s.Text(2)), std::string(s.Text(3)), s.Int(4), s.Int(5), std::nullopt};
    const std::string_view md5 = s.Blob(6);
    // Only a blob of exactly 16 bytes becomes an Md5; any other length leaves md5 empty.
    if (md5.size() == 16) {
        f.md5.emplace();
        std::memcpy(f.md5->data(), md5.data(), 16);
    }
    return f;
}

} // namespace

const char* VerdictName(CheckVerdict verdict)
{
    return Verdicts[int(verdict)];
}

std::unique_ptr<Catalog> Catalog::Open(const std::string& path, bool create)
{
    return OpenImpl(path, create, SchemaVersion);
}

// The version is held to 1 ... SchemaVersion: 0 opens at 1 and 5 at 2. A file already at a higher
// version is not lowered.
std::unique_ptr<Catalog> Catalog::OpenAtVersion(const std::string& path, int version)
{
    return OpenImpl(path, true, std::clamp(version, 1, SchemaVersion));
}

std::unique_ptr<Catalog> Catalog::OpenImpl(const std::string& path, bool create, int version)
{
    if (path.empty())
        throw CatalogError("no catalog file given");
    // Made here, not by SQLite, so that it is private from the first byte.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        if (!create)
            throw CatalogMissing(path + ": no catalog yet (nothing has been recorded)");
        // O_EXCL creates the file only if no one else has; when another program made it between
        // the two opens, EEXIST sends this to opening the existing file instead.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST) // made by another program meanwhile
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0)
        throw CatalogError(path + ": " + (errno == ELOOP ? std::string("a symbolic link, not opened") : std::strerror(errno)));
    try {
        CheckHeader(path, fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);

    sqlite3* handle = nullptr;
    // Without SQLITE_OPEN_CREATE SQLite opens only the file checked above and does not make one of
    // its own.
    const int rc = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    Database db(handle, path);
    if (rc != SQLITE_OK)
        db.Fail(rc);
    // Extended result codes give the errors Database reports a finer cause.
    sqlite3_extended_result_codes(handle, 1);
    db.Check(sqlite3_busy_timeout(handle, BusyTimeoutMs));
    std::unique_ptr<Catalog> catalog(new Catalog(std::move(db)));
    catalog->Prepare(version);
    return catalog;
}

int Catalog::Version() const
{
    return int(m_db.Scalar("PRAGMA user_version"));
}

// Until inspect has accepted the file, only reads are made, so a database of another program or of
// a newer schema is not written to.
void Catalog::Prepare(int targetVersion)
{
    // Only reading until the file is known to be ours: a foreign database stays as it was.
    const auto inspect = [this] {
        const int64_t application = m_db.Scalar("PRAGMA application_id");
        const int64_t version = m_db.Scalar("PRAGMA user_version");
        const int64_t objects = m_db.Scalar("SELECT count(*) FROM sqlite_master");
        // A database with no application id, no version and no objects counts as fresh; it gets
        // the whole schema and the program's application id.
        const bool fresh = application == 0 && version == 0 && objects == 0;
        if (!fresh && application != ApplicationId)
            throw CatalogError(Path() + ": not an archive catalog (a database of another program), left as it is");
        if (version > SchemaVersion)
            throw CatalogError(Path() + ": written by a newer version of Fardello (catalog version " + std::to_string(version) +
                               ", this one knows " + std::to_string(SchemaVersion) + "), left as it is");
        if (!fresh && version < 1)
            throw CatalogError(Path() + ": the catalog is damaged (no schema version), left as it is");
        return int(version);
    };
    // Recording a medium of many files touches pages of four indexes at once: with SQLite's
    // small default cache they would be written out again and again before the commit.
    m_db.Exec("PRAGMA cache_size = -65536");
    // An up-to-date file is left in its journal mode and gets no transaction.
    if (inspect() >= targetVersion) {
        m_db.Exec("PRAGMA foreign_keys = ON");
        return;
    }
    // WAL lets the burner record while a window reads; it stays set in the file.
    m_db.Exec("PRAGMA journal_mode = WAL");
    // The schema steps, application id and version are written in one transaction, so a failure in
    // any step leaves the file as it was.
    Transaction update(m_db);
    // Another program may have brought it up to date meanwhile.
    const int version = inspect();
    // SchemaSteps[step] brings version step to step + 1: a version-1 file opened for version 2
    // runs only SchemaSteps[1].
    for (int step = version; step < targetVersion; ++step)
        m_db.Exec(SchemaSteps[step]);
    if (version == 0)
        m_db.Exec(("PRAGMA application_id = " + std::to_string(ApplicationId)).c_str());
    // The larger of the two keeps the version from going down when another program has raised the
    // file beyond targetVersion meanwhile.
    m_db.Exec(("PRAGMA user_version = " + std::to_string(std::max(version, targetVersion))).c_str());
    update.Commit();
    m_db.Exec("PRAGMA foreign_keys = ON");
}

int64_t Catalog::Record(const MediumRecord& medium, const std::vector<FileRecord>& files,
                        const std::vector<TrackRecord>& tracks, const std::function<bool(size_t)>& progress)
{
    // Recording needs the file_search table, which only the latest schema has.
    if (Version() < SchemaVersion)
        throw CatalogError(Path() + ": the catalog's schema is older than this program's");
    Transaction record(m_db);
    // Media without a volume ID, such as audio CDs, skip this check, as does the partial unique
    // index on volume_id and volume_created.
    if (!medium.volumeId.empty()) {
        Statement same = m_db.Prepare("SELECT id FROM media WHERE volume_id = ? AND volume_created = ?");
        if (same.Bind(1, medium.volumeId).Bind(2, medium.volumeCreated).Step())
            throw CatalogError(Path() + ": a medium with volume ID " + medium.volumeId + " made " + medium.volumeCreated +
                               " is recorded already (number " + std::to_string(same.Int(0)) + ")");
    }
    Statement addMedium = m_db.Prepare(
        "INSERT INTO media(name, project, kind, media_type, capacity, written_at, destination, volume_id,"
        " volume_created, image_size) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    addMedium.Bind(1, medium.name).Bind(2, medium.project).Bind(3, medium.kind).Bind(4, medium.mediaType)
        .Bind(5, medium.capacity).Bind(6, medium.writtenAt).Bind(7, medium.destination).Bind(8, medium.volumeId)
        .Bind(9, medium.volumeCreated).Bind(10, medium.imageSize).Run();
    const int64_t id = sqlite3_last_insert_rowid(m_db.Handle());

    // Files and tracks are counted together: with 10000 files and 20 tracks, progress is called at
    // 4096 and 8192 rows and once more at the end with 10020.
    constexpr size_t ProgressEvery = 4096;
    size_t rows = 0;
    const auto tick = [&] {
        if (++rows % ProgressEvery == 0 && progress && !progress(rows))
            return false;
        return true;
    };
    Statement addFile = m_db.Prepare("INSERT INTO files(medium_id, path, source, size, mtime_ns, md5) VALUES(?, ?, ?, ?, ?, ?)");
    // file_search takes its text from files but is not filled by triggers, so each file's path is
    // added here under the file's own rowid.
    Statement index = m_db.Prepare("INSERT INTO file_search(rowid, path) VALUES(?, ?)");
    for (const FileRecord& f : files) {
        addFile.Bind(1, id).Bind(2, f.path).Bind(3, f.source).Bind(4, f.size).Bind(5, f.mtimeNs);
        if (f.md5)
            addFile.BindBlob(6, f.md5->data(), 16);
        addFile.Run();
        index.Bind(1, sqlite3_last_insert_rowid(m_db.Handle())).Bind(2, f.path).Run();
        // Returning 0 before Commit leaves the transaction uncommitted, so no row of this medium
        // is kept.
        if (!tick())
            return 0;
    }
    Statement addTrack = m_db.Prepare("INSERT INTO tracks(medium_id, number, source, title, frames) VALUES(?, ?, ?, ?, ?)");
    // Tracks are numbered from 1 in the order given; ForEachTrack reads them back in that order.
    int64_t number = 0;
    for (const TrackRecord& t : tracks) {
        addTrack.Bind(1, id).Bind(2, ++number).Bind(3, t.source).Bind(4, t.title).Bind(5, t.frames).Run();
        if (!tick())
            return 0;
    }
    if (progress && !progress(rows))
        return 0;
    record.Commit();
    return id;
}

std::vector<MediumInfo> Catalog::Media(bool withForgotten) const
{
    // Without forgotten media the WHERE clause drops every medium with a forgotten_at set; the
    // order is by id, which is the order recorded.
    Statement s = m_db.Prepare(std::string(MediumColumns) + (withForgotten ? "" : "WHERE m.forgotten_at IS NULL ") + "ORDER BY m.id");
    return ReadMedia(s);
}

std::optional<MediumInfo> Catalog::Medium(int64_t id) const
{
    Statement s = m_db.Prepare(std::string(MediumColumns) + "WHERE m.id = ?");
    s.Bind(1, id);
    return s.Step() ? std::optional(ReadMedium(s)) : std::nullopt;
}

std::optional<MediumInfo> Catalog::MediumByVolume(const std::string& volumeId, const std::string& volumeCreated) const
{
    // An empty volume ID never matches, so audio CDs are not looked up by it.
    if (volumeId.empty())
        return std::nullopt;
    Statement s = m_db.Prepare(std::string(MediumColumns) + "WHERE m.volume_id = ? AND m.volume_created = ?");
    s.Bind(1, volumeId).Bind(2, volumeCreated);
    return s.Step() ? std::optional(ReadMedium(s)) : std::nullopt;
}

std::vector<MediumInfo> Catalog::MediaNamed(const std::string& word) const
{
    // A number names one medium; otherwise a volume ID, then names.
    if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos && word.size() < 18) {
        std::optional<MediumInfo> m = Medium(std::stoll(word));
        return m ? std::vector{*m} : std::vector<MediumInfo>{};
    }
    for (const char* column : {"volume_id", "name"}) {
        Statement s = m_db.Prepare(std::string(MediumColumns) + "WHERE m." + column + " = ? ORDER BY m.id");
        s.Bind(1, word);
        std::vector<MediumInfo> media = ReadMedia(s);
        if (!media.empty())
            return media;
    }
    return {};
}

bool Catalog::Forget(int64_t mediumId, int64_t when)
{
    // Only a medium not yet forgotten is changed, so an unknown id and a second Forget both report
    // no change and answer false.
    Statement s = m_db.Prepare("UPDATE media SET forgotten_at = ? WHERE id = ? AND forgotten_at IS NULL");
    s.Bind(1, when).Bind(2, mediumId).Run();
    return sqlite3_changes(m_db.Handle()) > 0;
}

void Catalog::RecordCheck(int64_t mediumId, const CheckRecord& check)
{
    Statement s = m_db.Prepare(
        "INSERT INTO checks(medium_id, checked_at, verdict, missing, different, unreadable, device) VALUES(?, ?, ?, ?, ?, ?, ?)");
    s.Bind(1, mediumId).Bind(2, check.checkedAt).Bind(3, VerdictName(check.verdict)).Bind(4, check.missing)
        .Bind(5, check.different).Bind(6, check.unreadable).Bind(7, check.device).Run();
}

// Files arrive in path order; visit is called for each row while the statement is still stepping.
void Catalog::ForEachFile(int64_t mediumId, const std::function<void(const FileEntry&)>& visit) const
{
    Statement s = m_db.Prepare("SELECT id, medium_id, path, source, size, mtime_ns, md5 FROM files WHERE medium_id = ? ORDER BY path");
    s.Bind(1, mediumId);
    while (s.Step())
        visit(ReadFile(s));
}

void Catalog::ForEachTrack(int64_t mediumId, const std::function<void(const TrackRecord&)>& visit) const
{
    Statement s = m_db.Prepare("SELECT source, title, frames FROM tracks WHERE medium_id = ? ORDER BY number");
    s.Bind(1, mediumId);
    while (s.Step())
        visit({std::string(s.Text(0)), std::string(s.Text(1)), s.Int(2)});
}

void Catalog::Find(const SearchPattern& pattern, const std::function<bool(const FileEntry&)>& visit) const
{
    // The trigram index narrows the rows down when the pattern has a part of three characters
    // or more; the pattern itself decides on each row.
    const std::string& query = pattern.IndexQuery();
    std::string sql = "SELECT f.id, f.medium_id, f.path, f.source, f.size, f.mtime_ns, f.md5 FROM ";
    // Without a usable part of three characters the whole files table is scanned; with one, the
    // trigram index supplies only candidate rows.
    sql += query.empty() ? "files f" : "file_search s JOIN files f ON f.id = s.rowid";
    sql += " JOIN media m ON m.id = f.medium_id WHERE m.forgotten_at IS NULL";
    if (!query.empty())
        sql += " AND file_search MATCH ?";
    sql += " ORDER BY f.medium_id, f.path";
    Statement s = m_db.Prepare(sql);
    if (!query.empty())
        s.Bind(1, query);
    // The index can let through rows the pattern does not accept, so each path is tested again;
    // visit answering false stops the search.
    while (s.Step())
        if (pattern.Matches(s.Text(2)) && !visit(ReadFile(s)))
            return;
}

} // namespace fardello::archive
