/*
 * Answers "is this file archived already?" mostly from memory. The constructor runs one query over
 * the catalog's files on media not forgotten, optionally limited to the given roots. It stores
 * each row as an FNV-1a hash of the source path, with its size, time and medium, in an
 * open-addressed table that Find probes. A path held on several media gives one entry per medium,
 * and a lookup visits them all. SizeRecorded loads every distinct size once and then searches it;
 * FindContent queries the database on each call.
 */
#include "archive/knownfiles.h"

#include <algorithm>

namespace fardello::archive {

namespace {

// FNV-1a over the path's bytes: it can go on from a folder's hash to each of its files.
constexpr uint64_t FnvStart = 0xcbf29ce484222325ull;
// Hashing byte by byte lets a hash be continued: the hash of "folder", then "/", then "name"
// equals the hash of "folder/name".
uint64_t Fnv(uint64_t h, std::string_view bytes)
{
    for (const unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Spreads a hash over the table's slots.
uint64_t Mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    return h ^ (h >> 33);
}

// Keeps media free of repeats when a medium is found through several entries or calls.
void AddOnce(std::vector<int64_t>& media, int64_t medium)
{
    if (std::find(media.begin(), media.end(), medium) == media.end())
        media.push_back(medium);
}

} // namespace

KnownFiles::KnownFiles(const Catalog& catalog, const std::vector<std::string>& roots) : m_catalog(catalog)
{
    // A root's files are the root itself and what lies below "root/"; the range stops before
    // "root0" ('0' follows '/').
    std::vector<std::string> bounds;
    std::string where;
    for (std::string root : roots) {
        // Trailing slashes are trimmed; a root of "/" or an empty one means everything, so every
        // condition is dropped and the loop stops.
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        if (root == "/" || root.empty()) {
            bounds.clear();
            where.clear();
            break;
        }
        where += where.empty() ? " AND (" : " OR ";
        where += "f.source = ? OR (f.source >= ? AND f.source < ?)";
        // For root "/home/a" the binds are "/home/a", "/home/a/" and "/home/a0": "/home/a/x" falls
        // in the range, while "/home/ab" and "/home/a.txt" fall outside.
        bounds.insert(bounds.end(), {root, root + '/', root + '0'});
    }
    if (!where.empty())
        where += ')';
    Statement s = catalog.Db().Prepare(
        "SELECT f.source, f.size, f.mtime_ns, f.medium_id FROM files f JOIN media m ON m.id = f.medium_id"
        " WHERE m.forgotten_at IS NULL" + where);
    for (size_t i = 0; i < bounds.size(); ++i)
        s.Bind(int(i) + 1, bounds[i]);
    while (s.Step()) {
        m_entries.push_back({Fnv(FnvStart, s.Text(0)), s.Int(1), s.Int(2), s.Int(3)});
    }
    // The slot count is a power of two of at least 16 and at least twice the entries, so masking
    // picks a slot and the table stays at most half full; 100 entries give 256 slots.
    size_t slots = 16;
    while (slots < m_entries.size() * 2)
        slots *= 2;
    m_slots.assign(slots, 0);
    m_mask = slots - 1;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        uint64_t at = Mix(m_entries[i].key) & m_mask;
        // Linear probing: a taken slot sends the entry to the next one, wrapping through the mask.
        while (m_slots[at] != 0)
            at = (at + 1) & m_mask;
        m_slots[at] = uint32_t(i + 1);
    }
}

bool KnownFiles::Lookup(uint64_t key, int64_t size, int64_t mtimeNs, std::vector<int64_t>& media) const
{
    bool found = false;
    // The same file on several media stands in several entries: every one is looked at.
    for (uint64_t at = Mix(key) & m_mask; m_slots[at] != 0; at = (at + 1) & m_mask) {
        const Entry& e = m_entries[m_slots[at] - 1];
        if (e.key == key && e.size == size && e.mtimeNs == mtimeNs) {
            AddOnce(media, e.medium);
            found = true;
        }
    }
    return found;
}

bool KnownFiles::Find(std::string_view folder, std::string_view name, int64_t size, int64_t mtimeNs, std::vector<int64_t>& media) const
{
    // Nothing loaded: answers at once, without hashing or touching the cached folder.
    if (m_entries.empty())
        return false;
    if (!m_haveFolder || folder != m_folder) {
        m_folder.assign(folder);
        // The folder hash already includes the "/", so each name only continues it; the result
        // equals Find on the joined path.
        m_folderHash = Fnv(Fnv(FnvStart, folder), "/");
        m_haveFolder = true;
    }
    return Lookup(Fnv(m_folderHash, name), size, mtimeNs, media);
}

bool KnownFiles::Find(std::string_view path, int64_t size, int64_t mtimeNs, std::vector<int64_t>& media) const
{
    return !m_entries.empty() && Lookup(Fnv(FnvStart, path), size, mtimeNs, media);
}

bool KnownFiles::SizeRecorded(int64_t size) const
{
    // A moved file may come from anywhere: every size of the catalog counts, loaded when first
    // asked for.
    if (!m_haveSizes) {
        Statement s = m_catalog.Db().Prepare(
            "SELECT DISTINCT f.size FROM files f JOIN media m ON m.id = f.medium_id WHERE m.forgotten_at IS NULL ORDER BY f.size");
        while (s.Step())
            m_sizes.push_back(s.Int(0));
        m_haveSizes = true;
    }
    return std::binary_search(m_sizes.begin(), m_sizes.end(), size);
}

bool KnownFiles::FindContent(int64_t size, const Md5& md5, std::vector<int64_t>& media) const
{
    Statement s = m_catalog.Db().Prepare(
        "SELECT DISTINCT f.medium_id FROM files f JOIN media m ON m.id = f.medium_id"
        " WHERE f.size = ? AND f.md5 = ? AND m.forgotten_at IS NULL");
    // The MD5 is bound as its 16 raw bytes.
    s.Bind(1, size).BindBlob(2, md5.data(), 16);
    bool found = false;
    while (s.Step()) {
        AddOnce(media, s.Int(0));
        found = true;
    }
    return found;
}

} // namespace fardello::archive
