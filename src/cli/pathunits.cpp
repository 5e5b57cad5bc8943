/*
 * Collects the paths given on the command line or in lists, in scopes where each SetBase call
 * opens a new one, and later adds them to a DispatchList. AddBytes stores each entry compactly in
 * chunks of names plus a folder id, interning each absolute, cleaned folder once, and tracks per
 * scope the common folder of its entries. Settle then fixes each scope's base, the common folder
 * unless SetBase set one, and checks fixed bases; FolderRef relies on those bases for targets.
 * AddTo stats each entry of a range and adds files, links and walked folders;
 * DropUnitsInsideGivenFolders afterwards removes items that a given folder already covers.
 */
#include "cli/pathunits.h"

#include "app/core/folderwalk.h"
#include "cli/packextras.h"
#include "util/fileops.h"
#include "util/namecodec.h"

#include <QDir>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace fardello {

namespace {

// Marks that AddBytes has no cached folder yet, and that AddTo has no folder open.
constexpr quint32 NoFolder = 0xFFFFFFFF;
// 65536 entries per chunk; AddTo frees a chunk once all of its entries are in the list.
constexpr size_t ChunkEntries = 1 << 16;

// Whether cleaning would leave an absolute path as it is: no empty, "." or ".." part and no
// '/' at the end.
bool IsClean(const QByteArray& path)
{
    if (path.isEmpty() || path[0] != '/' || (path.size() > 1 && path.endsWith('/')))
        return false;
    qsizetype start = 1;
    // Running to i == size treats the end as one more separator, so the last part is checked too.
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        const qsizetype n = i - start;
        if (n == 0 || (n == 1 && path[start] == '.') || (n == 2 && path[start] == '.' && path[start + 1] == '.'))
            return path.size() == 1 && n == 0; // "/" alone is clean
        start = i + 1;
    }
    return true;
}

// The longest folder both lie in ("" is the root, as folders are kept without their '/').
QByteArray CommonFolder(const QByteArray& a, const QByteArray& b)
{
    qsizetype n = 0;
    const qsizetype most = std::min(a.size(), b.size());
    while (n < most && a[n] == b[n])
        ++n;
    // "/a/b" and "/a/b/c" give "/a/b", since the shorter one ends at a separator of the other.
    if ((n == a.size() && (n == b.size() || b[n] == '/')) || (n == b.size() && a[n] == '/'))
        return a.left(n);
    // "/a/bc" and "/a/b" match up to "/a/b" without a boundary, so the cut falls back to "/a";
    // "/x" and "/y" find only the leading slash and give "", the root.
    const qsizetype slash = a.lastIndexOf('/', n - 1);
    return slash <= 0 ? QByteArray() : a.left(slash);
}

bool Within(const QByteArray& folder, const QByteArray& base)
{
    // The separator check keeps "/a/bc" from counting as inside "/a/b".
    return base.isEmpty() || folder == base || (folder.startsWith(base) && folder[base.size()] == '/');
}

} // namespace

GivenPaths::GivenPaths(bool flat) : m_flat(flat)
{
    // On failure getcwd gives null and "/" is used instead.
    char* cwd = ::getcwd(nullptr, 0);
    m_cwd = cwd ? QByteArray(cwd) : QByteArray("/");
    std::free(cwd);
    // The trailing slash lets relative names be joined by plain concatenation.
    if (!m_cwd.endsWith('/'))
        m_cwd += '/';
    // The first scope, not fixed, takes the paths that come before any base.
    m_scopes.emplace_back();
}

GivenPaths::~GivenPaths() = default;

void GivenPaths::SetBase(const QString& base)
{
    QByteArray path = EncodeFileName(base);
    if (!path.startsWith('/'))
        path = m_cwd + path;
    // Cleaning goes through QString only when needed, which keeps most paths as their own bytes.
    if (!IsClean(path))
        path = EncodeFileName(QDir::cleanPath(DecodeFileName(path)));
    // The root is kept as "" like every folder, which has no '/' at its end.
    if (path == "/")
        path.clear();
    Scope s;
    s.base = path;
    s.fixed = true;
    m_scopes.push_back(std::move(s));
}

void GivenPaths::Add(const QString& path)
{
    const QByteArray bytes = EncodeFileName(path);
    AddBytes(bytes, !bytes.startsWith('/'));
}

bool GivenPaths::AddList(const QString& file, bool nul, QString& error)
{
    // List entries are already bytes and go straight to AddBytes without decoding.
    return ReadPathList(file, nul, [this](const QByteArray& entry) { AddBytes(entry, !entry.startsWith('/')); }, error);
}

void GivenPaths::AddBytes(const QByteArray& given, bool relative)
{
    // The folder part as given: entries of one folder mostly come together, and their folder
    // is made absolute and clean once.
    qsizetype slash = given.lastIndexOf('/');
    QByteArray name = given.mid(slash + 1);
    const QByteArray rawFolder = slash < 0 ? QByteArray() : given.left(slash);
    quint32 folder = NoFolder;
    // "/home/u/Music/" is cleaned to "/home/u/Music", giving the name "Music" in the folder
    // "/home/u".
    if (name.isEmpty() || name == "." || name == "..") {
        // "Music/", "a/..": the whole path is cleaned first.
        QByteArray path = relative ? m_cwd + given : given;
        path = EncodeFileName(QDir::cleanPath(DecodeFileName(path)));
        slash = path.lastIndexOf('/');
        name = path.mid(slash + 1);
        // Cleaning "/" or a path climbing to it leaves an empty name, and the entry is dropped.
        if (name.isEmpty())
            return; // the root itself is nothing to put on a disc
        folder = FolderId(path.left(slash));
    } else if (m_lastFolderId != NoFolder && rawFolder == m_lastRawFolder && relative == m_lastRelative) {
        folder = m_lastFolderId;
    } else {
        // A bare relative name lies in the working folder, without its trailing slash: "song.mp3"
        // with "/home/u/" gives "/home/u".
        QByteArray path = relative ? (rawFolder.isEmpty() ? m_cwd.chopped(1) : m_cwd + rawFolder) : rawFolder;
        if (!path.isEmpty() && !IsClean(path))
            path = EncodeFileName(QDir::cleanPath(DecodeFileName(path)));
        if (path == "/")
            path.clear();
        folder = FolderId(path);
        m_lastRawFolder = rawFolder;
        m_lastRelative = relative;
        m_lastFolderId = folder;
    }
    if (m_chunks.empty() || m_chunks.back()->entries.size() == ChunkEntries)
        m_chunks.push_back(std::make_unique<Chunk>());
    Chunk& c = *m_chunks.back();
    const quint16 scope = quint16(m_scopes.size() - 1);
    // The entry keeps the folder id, the name's offset and length in names, the scope index and
    // whether the path was relative.
    c.entries.push_back({folder, quint32(c.names.size()), quint32(name.size()), scope, relative});
    c.names += name;
    c.names += '\0'; // so that the name is handed to the system as it stands
    ++m_count;
    Scope& s = m_scopes.back();
    // The common folder changes only when the folder does; the same folder again cannot narrow it.
    if (s.lastFolder != folder) {
        s.common = s.any ? CommonFolder(s.common, m_folders[folder]) : m_folders[folder];
        s.any = true;
        s.lastFolder = folder;
    }
}

quint32 GivenPaths::FolderId(const QByteArray& folder)
{
    // Interns folders, so each distinct folder gets one id and one stored copy.
    const auto it = m_folderIds.constFind(folder);
    if (it != m_folderIds.constEnd())
        return *it;
    const quint32 id = quint32(m_folders.size());
    m_folders.push_back(folder);
    m_folderIds.insert(folder, id);
    return id;
}

std::optional<QString> GivenPaths::Settle()
{
    for (Scope& s : m_scopes) {
        if (!s.fixed) {
            // A scope without SetBase takes the common folder of its entries as its base.
            s.base = s.common;
            continue;
        }
        // Every folder of the scope lies within their common folder, so one check on it covers the
        // scope; entries are scanned only to name an offender.
        if (s.any && !Within(s.common, s.base)) {
            // Name the first path that lies outside.
            for (const auto& chunk : m_chunks)
                for (const Entry& e : chunk->entries)
                    if (&m_scopes[e.scope] == &s && !Within(m_folders[e.folder], s.base))
                        return QStringLiteral("%1 lies outside the base %2")
                            .arg(DecodeFileName(m_folders[e.folder] + '/' + chunk->names.mid(e.name, e.length)),
                                 DecodeFileName(s.base.isEmpty() ? QByteArray("/") : s.base));
        }
    }
    return std::nullopt;
}

QStringList GivenPaths::Roots() const
{
    QStringList roots;
    // Scopes without entries give no root; the root folder shows as "/".
    for (const Scope& s : m_scopes)
        if (s.any)
            roots << DecodeFileName(s.common.isEmpty() ? QByteArray("/") : s.common);
    return roots;
}

QString GivenPaths::Target(quint32 folder, const Scope& scope) const
{
    // Flat: every path lands at the top of the medium.
    if (m_flat)
        return QString();
    // With base "/home/u", the folder "/home/u/Photos/2019" gives "Photos\2019" and the base
    // itself gives ""; with the root as base, "/a/b" gives "a\b".
    QByteArray relative = m_folders[folder].mid(scope.base.size());
    if (relative.startsWith('/'))
        relative.remove(0, 1);
    relative.replace('/', '\\');
    return DecodeFileName(relative);
}

NodeFolderRef GivenPaths::FolderRef(quint32 folder, quint16 scope)
{
    // One reference per scope and folder pair, the scope in the high 32 bits of the key;
    // m_refOrigin maps it back for DropUnitsInsideGivenFolders.
    NodeFolderRef& ref = m_refs[(quint64(scope) << 32) | folder];
    if (!ref) {
        ref = NodeFolderRef(new NodeFolder(DecodeFileName(m_folders[folder]), Target(folder, m_scopes[scope])));
        m_refOrigin.emplace(ref.data(), std::make_pair(folder, scope));
    }
    return ref;
}

bool GivenPaths::InsideFolderUnit(quint32 folder, const Scope& scope) const
{
    if (scope.folderUnits.isEmpty())
        return false;
    // For "/a/b/c" the folders "/a/b/c", "/a/b", "/a" and "" are tried in turn.
    QByteArray path = m_folders[folder];
    for (;;) {
        if (scope.folderUnits.contains(path))
            return true;
        const qsizetype slash = path.lastIndexOf('/');
        if (slash < 0)
            return false;
        path.truncate(slash);
    }
}

// Adds entries with indexes from from up to, not including, to; it stops with false when a path is
// missing or the walk fails.
bool GivenPaths::AddTo(DispatchList& list, qint64 from, qint64 to, const Walk& walk,
                       const std::function<void(const QString&)>& missing)
{
    const LinkMode links = list.Links();
    // The folder of the paths being added, open: entries of one folder mostly come together,
    // and a name is then looked up in it alone, as a walk does.
    quint32 openFolder = NoFolder;
    int dirFd = -1;
    // The guard closes the open folder on every return.
    auto closeFolder = qScopeGuard([&] {
        if (dirFd >= 0)
            ::close(dirFd);
    });
    qint64 index = 0;
    for (auto& chunk : m_chunks) {
        if (!chunk) {
            // A freed chunk counts as full, which every chunk but the last is.
            index += qint64(ChunkEntries);
            continue;
        }
        const qint64 size = qint64(chunk->entries.size());
        if (index + size <= from) {
            index += size;
            continue;
        }
        if (index >= to)
            break;
        for (qint64 i = std::max<qint64>(0, from - index); i < size && index + i < to; ++i) {
            const Entry& e = chunk->entries[size_t(i)];
            Scope& scope = m_scopes[e.scope];
            const QByteArray& folder = m_folders[e.folder];
            const char* rawName = chunk->names.constData() + e.name;
            const QByteArray nameBytes = QByteArray::fromRawData(rawName, e.length);
            const QByteArray native = folder + '/' + nameBytes;
            if (e.folder != openFolder) {
                if (dirFd >= 0)
                    ::close(dirFd);
                // The folder is opened only for fstatat; if it cannot be opened, dirFd stays -1
                // and StatAnyLength is used on the full path.
                dirFd = ::open(folder.isEmpty() ? "/" : folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                openFolder = e.folder;
            }
            struct stat st;
            // AT_SYMLINK_NOFOLLOW makes a link show as a link, so the link mode can decide what to
            // do with it.
            const bool found = dirFd >= 0 ? ::fstatat(dirFd, rawName, &st, AT_SYMLINK_NOFOLLOW) == 0 : StatAnyLength(native, st, false);
            if (!found) {
                QByteArray shown = native;
                // A path given as relative is reported relative to the working folder, as it was
                // typed.
                if (e.relative && shown.startsWith(m_cwd))
                    shown.remove(0, m_cwd.size());
                missing(DecodeFileName(shown));
                return false;
            }
            const QString name = DecodeFileName(nameBytes);
            // A path inside a folder already given in this scope is covered by that folder's walk
            // and only counted.
            if (!m_flat && InsideFolderUnit(e.folder, scope)) {
                ++m_dropped;
                continue;
            }
            const NodeFolderRef ref = FolderRef(e.folder, e.scope);
            bool viaLink = false;
            if (S_ISLNK(st.st_mode)) {
                if (links == LinkMode::Keep) {
                    list.AddFoundLink(ref, name, nullptr);
                    continue;
                }
                // A link given is followed, as a shell hands over what it names.
                viaLink = StatAnyLength(native, st);
                if (!viaLink) {
                    list.RefuseAbsentFile(DecodeFileName(native));
                    continue;
                }
            }
            if (S_ISREG(st.st_mode)) {
                list.AddFoundFile(ref, name, nullptr, qint64(st.st_size),
                                  qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, viaLink);
            } else if (S_ISDIR(st.st_mode)) {
                const WalkUnit unit{ref->target, !m_flat};
                const int before = list.Tree().TopLevelCount();
                if (!walk(DecodeFileName(native), unit))
                    return false;
                if (!m_flat) {
                    // Later entries inside this folder are dropped, and the group the walk added,
                    // if any, is remembered for DropUnitsInsideGivenFolders.
                    scope.folderUnits.insert(native);
                    if (list.Tree().TopLevelCount() > before)
                        m_groupUnits.push_back({list.Tree().TopLevel(list.Tree().TopLevelCount() - 1), e.scope, e.folder});
                }
            } else {
                // Neither a regular file nor a folder, and not a kept link: refused.
                list.RefuseAbsentFile(DecodeFileName(native));
            }
        }
        index += size;
        // Every path of this chunk is in the list now.
        if (index <= to && index - size >= from)
            chunk.reset();
    }
    return true;
}

qint64 GivenPaths::DropUnitsInsideGivenFolders(DispatchList& list)
{
    bool any = false;
    for (const Scope& s : m_scopes)
        any = any || !s.folderUnits.isEmpty();
    // With no folder given, the only drops are those counted during AddTo.
    if (!any)
        return m_dropped;
    // Units that came before the folder holding them.
    std::unordered_map<const NodeFolder*, bool> inside;
    std::vector<TreeNode*> drop;
    ItemTree& tree = list.Tree();
    // Drops group units given before a folder that holds them: "/a/b" given before "/a" has its
    // parent "/a" in the set.
    for (const GroupUnit& g : m_groupUnits) {
        const Scope& s = m_scopes[g.scope];
        // The group's own folder is in the set; one holding it lies further up.
        QByteArray path = m_folders[g.folder];
        bool in = false;
        while (!in) {
            in = s.folderUnits.contains(path);
            const qsizetype slash = path.lastIndexOf('/');
            if (slash < 0)
                break;
            path.truncate(slash);
        }
        if (in)
            drop.push_back(g.node);
    }
    // Top-level files whose folder lies in a given folder are dropped; the answer is cached per
    // NodeFolder.
    for (int i = 0; i < tree.TopLevelCount(); ++i) {
        TreeNode* n = tree.TopLevel(i);
        const NodeFolderRef& f = n->Folder();
        if (!f || !f->hasText || n->IsGroup())
            continue;
        auto [it, added] = inside.try_emplace(f.data(), false);
        if (added) {
            const auto origin = m_refOrigin.find(f.data());
            it->second = origin != m_refOrigin.end() && InsideFolderUnit(origin->second.first, m_scopes[origin->second.second]);
        }
        if (it->second)
            drop.push_back(n);
    }
    if (!drop.empty())
        list.Remove(drop);
    // Counts both the entries skipped in AddTo and the nodes removed here.
    return m_dropped + qint64(drop.size());
}

} // namespace fardello
