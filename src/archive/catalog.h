#pragma once

// The archive catalog: every medium written, with its files (or audio tracks), kept in one
// SQLite file. The burner records a medium once it has been written and read back; the
// packer and the window ask which files are archived already; fardello-archive finds files,
// lists, forgets, exports and checks media.
//
// One file, created with mode 0600, in WAL mode with a busy timeout, so that one program can
// record while others read. Its schema carries a version (PRAGMA user_version) and is brought
// up to date step by step when opened. A file that is damaged, belongs to another program or
// comes from a newer version is refused with a message naming it, and is never changed.
//
// Every operation throws CatalogError when the database fails; the message names the file.
// Text is stored as the bytes it came as: paths in the system's own encoding.

#include "archive/sqlite.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fardello::archive {

class SearchPattern;

// The catalog file was not there, and was not to be created.
class CatalogMissing : public CatalogError {
public:
    using CatalogError::CatalogError;
};

using Md5 = std::array<uint8_t, 16>;

// A medium as the burner hands it over.
struct MediumRecord {
    std::string name; // "CD 3"
    std::string project; // the project file it was burnt from
    std::string kind = "data"; // "data" or "audio"
    std::string mediaType; // the media list's entry, "DVD"
    int64_t capacity = 0; // bytes (data) or seconds (audio)
    int64_t writtenAt = 0; // seconds since 1970 (UTC)
    std::string destination; // the image file or the drive
    // The primary volume descriptor's volume ID and creation time (its 16 digits
    // "YYYYMMDDhhmmsscc"), by which a disc is recognised later; empty for audio CDs.
    std::string volumeId;
    std::string volumeCreated;
    int64_t imageSize = 0; // bytes
};

struct FileRecord {
    std::string path; // on the medium, from its root: "/Photos/2019/a.jpg"
    std::string source; // the file it was copied from
    int64_t size = 0;
    int64_t mtimeNs = 0; // the source's modification time, nanoseconds since 1970
    std::optional<Md5> md5; // as the image records it
};

struct TrackRecord {
    std::string source;
    std::string title;
    int64_t frames = 0; // 1/75 s
};

enum class CheckVerdict { Intact, Damaged, Failed };
const char* VerdictName(CheckVerdict verdict); // "intact", "damaged", "failed"

struct CheckRecord {
    int64_t checkedAt = 0;
    CheckVerdict verdict = CheckVerdict::Failed;
    int64_t missing = 0;
    int64_t different = 0;
    int64_t unreadable = 0;
    std::string device; // the image or drive that was read
};

// A recorded medium with what the lists show of it.
struct MediumInfo {
    int64_t id = 0;
    MediumRecord record;
    int64_t files = 0;
    int64_t bytes = 0; // the files' sizes added up
    int64_t tracks = 0;
    std::optional<int64_t> forgottenAt;
    std::optional<CheckRecord> lastCheck;
};

// A file of a medium, as find and export list it.
struct FileEntry {
    int64_t id = 0;
    int64_t mediumId = 0;
    std::string path;
    std::string source;
    int64_t size = 0;
    int64_t mtimeNs = 0;
    std::optional<Md5> md5;
};

class Catalog {
public:
    // The schema version this program writes.
    static constexpr int SchemaVersion = 2;
    // PRAGMA application_id of a Fardello catalog: "FdlA".
    static constexpr int32_t ApplicationId = 0x46646c41;

    // Opens the catalog at path, bringing its schema up to date. A missing file is created
    // (mode 0600) when create is set, else CatalogMissing is thrown.
    static std::unique_ptr<Catalog> Open(const std::string& path, bool create);
    // As Open, but leaves the schema at version `version` (1 ... SchemaVersion) when the file is
    // new: the tests make catalogs of earlier versions with it.
    static std::unique_ptr<Catalog> OpenAtVersion(const std::string& path, int version);

    const std::string& Path() const { return m_db.Path(); }
    const Database& Db() const { return m_db; }
    int Version() const;

    // Records a medium with its files and tracks in one transaction and answers its id.
    // progress is called now and then with the number of rows written; answering false
    // cancels, and nothing is recorded. A medium with the same volume ID and creation time
    // as one recorded is refused.
    int64_t Record(const MediumRecord& medium, const std::vector<FileRecord>& files,
                   const std::vector<TrackRecord>& tracks = {},
                   const std::function<bool(size_t rows)>& progress = {});

    // Every medium in the order recorded; forgotten ones only when asked.
    std::vector<MediumInfo> Media(bool withForgotten = true) const;
    std::optional<MediumInfo> Medium(int64_t id) const;
    // The medium a disc's volume descriptor names (forgotten ones included).
    std::optional<MediumInfo> MediumByVolume(const std::string& volumeId, const std::string& volumeCreated) const;
    // The media a user's word names: its number, its volume ID, or its name ("CD 3"; several
    // media can share one).
    std::vector<MediumInfo> MediaNamed(const std::string& word) const;

    // Its files no longer count as archived; false when it was forgotten already.
    bool Forget(int64_t mediumId, int64_t when);
    void RecordCheck(int64_t mediumId, const CheckRecord& check);

    void ForEachFile(int64_t mediumId, const std::function<void(const FileEntry&)>& visit) const;
    void ForEachTrack(int64_t mediumId, const std::function<void(const TrackRecord&)>& visit) const;
    // The files of media not forgotten whose path on the medium matches, in path order per
    // medium; visit answers false to stop.
    void Find(const SearchPattern& pattern, const std::function<bool(const FileEntry&)>& visit) const;

private:
    explicit Catalog(Database db) : m_db(std::move(db)) {}
    static std::unique_ptr<Catalog> OpenImpl(const std::string& path, bool create, int version);
    void Prepare(int targetVersion);

    Database m_db;
};

} // namespace fardello::archive
