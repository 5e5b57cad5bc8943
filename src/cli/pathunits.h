#pragma once

// The paths given to fardello-pack, as arguments or through --files-from, each its own unit
// that keeps its folder on the medium: a file goes where it lies relative to a base (by
// default the longest common folder of the paths given), a folder becomes a group kept whole
// in the folder that holds it. With --flat everything stands at the top, as groups and files
// given by path always did.
//
// Lists of a million paths are read as they come and kept compactly (a folder once, the
// names side by side) until every path is known, since the base depends on all of them; each
// chunk goes as soon as its paths are in the list.

#include "app/core/dispatchlist.h"
#include "app/core/folderwalk.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace fardello {

class GivenPaths {
public:
    // Relative paths are taken from the working folder; flat: every unit at the top.
    explicit GivenPaths(bool flat);
    ~GivenPaths();

    // Paths given from here on lie relative to base (absolute; cleaned here).
    void SetBase(const QString& base);
    // One path as typed (decoded like any name).
    void Add(const QString& path);
    // The entries of a list file ("-": standard input): one a line (CR LF too) or, with nul,
    // each ended by NUL; empty entries are skipped. False with the reason when it cannot be read.
    bool AddList(const QString& file, bool nul, QString& error);
    qint64 Count() const { return m_count; }

    // Once every path is in: the base of each group of paths. No value when all lie inside
    // their bases, else the message naming the first that does not.
    std::optional<QString> Settle();
    // Folders whose catalog entries --new-only needs: the common folder of each base's paths.
    QStringList Roots() const;

    // Adds the paths numbered [from, to) (in the order given) to the list, each as its unit.
    // missing is told of a path that names nothing, as typed; it answers whether to go on.
    using Walk = std::function<bool(const QString& folder, const WalkUnit& unit)>;
    bool AddTo(DispatchList& list, qint64 from, qint64 to, const Walk& walk,
               const std::function<void(const QString& shown)>& missing);
    // Drops the units that lie inside a folder also given with the same base: that folder's
    // group packs them already. Answers how many.
    qint64 DropUnitsInsideGivenFolders(DispatchList& list);

private:
    struct Entry {
        quint32 folder;
        quint32 name; // offset in the chunk's names
        quint32 length;
        quint16 scope;
        bool relative;
    };
    struct Chunk {
        std::vector<Entry> entries;
        QByteArray names;
    };
    struct Scope {
        QByteArray base; // fixed by --base, or settled from common
        bool fixed = false;
        QByteArray common;
        bool any = false;
        quint32 lastFolder = 0xFFFFFFFF;
        QSet<QByteArray> folderUnits; // folders given, as units of their own
    };
    void AddBytes(const QByteArray& entry, bool relative);
    quint32 FolderId(const QByteArray& folder);
    NodeFolderRef FolderRef(quint32 folder, quint16 scope);
    QString Target(quint32 folder, const Scope& scope) const;
    bool InsideFolderUnit(quint32 folder, const Scope& scope) const;

    bool m_flat;
    QByteArray m_cwd; // with a trailing '/'
    std::vector<Scope> m_scopes;
    std::vector<QByteArray> m_folders; // absolute, no trailing '/'; "" for "/"
    QHash<QByteArray, quint32> m_folderIds;
    QByteArray m_lastRawFolder;
    quint32 m_lastFolderId = 0xFFFFFFFF;
    bool m_lastRelative = false;
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    qint64 m_count = 0;
    qint64 m_dropped = 0;
    std::unordered_map<quint64, NodeFolderRef> m_refs;
    // The units of folders given: their folder, base and own path.
    struct GroupUnit {
        TreeNode* node;
        quint16 scope;
        quint32 folder;
    };
    std::vector<GroupUnit> m_groupUnits;
    std::unordered_map<const NodeFolder*, std::pair<quint32, quint16>> m_refOrigin;
};

} // namespace fardello
