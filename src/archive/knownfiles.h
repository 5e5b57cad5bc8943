#pragma once

// The files that are archived already, for planning only what is new: a file counts as
// archived when a medium that is not forgotten holds a file copied from the same source path
// with the same size and modification time, or (by content) the same size and MD5.
//
// The source paths are loaded once into a hash table (a 64-bit hash of the path with its size
// and time, no path text), so that asking for each of a million files costs a lookup, not a
// query. Not for use from several threads at once.

#include "archive/catalog.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fardello::archive {

class KnownFiles {
public:
    // The files of the catalog's media not forgotten whose source lies in one of roots (a
    // folder or a file, absolute, as bytes); every file when roots is empty.
    explicit KnownFiles(const Catalog& catalog, const std::vector<std::string>& roots = {});
    KnownFiles(const KnownFiles&) = delete;
    KnownFiles& operator=(const KnownFiles&) = delete;

    size_t Count() const { return m_entries.size(); }

    // Adds the media holding a copy of folder + "/" + name with this size and time to media
    // (each once) and answers whether there was one. The folder's hash is kept between calls,
    // so the files of one folder cost their names alone.
    bool Find(std::string_view folder, std::string_view name, int64_t size, int64_t mtimeNs, std::vector<int64_t>& media) const;
    // The same for a whole path.
    bool Find(std::string_view path, int64_t size, int64_t mtimeNs, std::vector<int64_t>& media) const;

    // Whether some file of that size is recorded on a medium not forgotten (anywhere, whatever
    // the roots): only such files need hashing.
    bool SizeRecorded(int64_t size) const;
    // Adds the media holding a file with this size and MD5; answers whether there was one.
    bool FindContent(int64_t size, const Md5& md5, std::vector<int64_t>& media) const;

private:
    struct Entry {
        uint64_t key;
        int64_t size;
        int64_t mtimeNs;
        int64_t medium;
    };
    bool Lookup(uint64_t key, int64_t size, int64_t mtimeNs, std::vector<int64_t>& media) const;

    const Catalog& m_catalog;
    std::vector<Entry> m_entries;
    std::vector<uint32_t> m_slots; // open addressing: index + 1 into m_entries, 0 for free
    uint64_t m_mask = 0;
    mutable std::vector<int64_t> m_sizes; // sorted, each once
    mutable bool m_haveSizes = false;
    // The last folder asked for and its hash.
    mutable std::string m_folder;
    mutable uint64_t m_folderHash = 0;
    mutable bool m_haveFolder = false;
};

} // namespace fardello::archive
