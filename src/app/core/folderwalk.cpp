#include "app/core/folderwalk.h"

#include "app/core/dispatchlist.h"
#include "util/fileops.h"
#include "util/log.h"
#include "util/namecodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <set>
#include <vector>

namespace fardello {

namespace {

// A file found in a folder: its size, modification time and where its name stands in the
// folder's names.
struct FoundFile {
    qint64 size;
    qint64 mtimeNs;
    quint32 offset;
    quint32 length;
    enum Kind : quint8 { Regular, ViaLink, Link } kind;
};

// A sub-folder to walk; viaLink: its entry is a link followed to a folder.
struct SubFolder {
    std::string name;
    bool viaLink = false;
    bool operator<(const SubFolder& o) const { return name < o.name; }
};

// One folder of the walk. Folders stand in the order they were collected (parents before
// children, depth first); each knows its parent, so no folder holds its whole path and a deep
// tree costs memory in proportion to its number of folders.
struct FoundFolder {
    int parent; // index of the parent folder, -1 for the chosen folder
    int depth;
    std::string name; // as on disk; empty for the chosen folder
    bool viaLink; // reached through a link that was followed
    dev_t dev;
    ino_t ino;
    // The names of its files one after the other, so that a million files cost a few bytes
    // each until they are added.
    std::string names;
    std::vector<FoundFile> files;
    // Could not be read: it is left out (and told), not shown as an empty group.
    bool unreadable = false;

    std::string_view Name(const FoundFile& f) const { return {names.data() + f.offset, f.length}; }
    // Its files are in the tree now.
    void Release()
    {
        std::string().swap(names);
        std::vector<FoundFile>().swap(files);
    }
    void AddFile(const char* name, const struct stat& st, FoundFile::Kind kind = FoundFile::Regular)
    {
        const size_t length = std::strlen(name);
        files.push_back({static_cast<qint64>(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                         static_cast<quint32>(names.size()), static_cast<quint32>(length), kind});
        names.append(name, length);
    }
};

// The extensions of Audio mode.
const char* const AudioExtensions[] = {"mp1", "mp2", "mp3", "mpa", "ogg", "wav", "wma", "asf", "ape", "flac", "mpc", "opus", "ac3"};

int AudioExtensionRank(std::string_view name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return -1;
    const std::string_view ext = name.substr(dot + 1);
    for (int i = 0; i < int(std::size(AudioExtensions)); ++i)
        if (ext.size() == std::strlen(AudioExtensions[i]) && strncasecmp(ext.data(), AudioExtensions[i], ext.size()) == 0)
            return i;
    return -1;
}

// The full path of the folder being visited, kept as one text: a child appends its name, a
// sibling first cuts back to its parent's length. Folders come parents first, so this is
// linear in the walk, however deep.
class PathText {
public:
    explicit PathText(const QString& root) : m_text(root), m_lengths{root.size()} {}
    const QString& Enter(int depth, const std::string& name)
    {
        m_lengths.resize(size_t(depth));
        m_text.truncate(m_lengths.back());
        m_text += QLatin1Char('/') + DecodeFileName(name.data(), qsizetype(name.size()));
        m_lengths.push_back(m_text.size());
        return m_text;
    }
    const QString& Root()
    {
        m_lengths.resize(1);
        m_text.truncate(m_lengths.back());
        return m_text;
    }
private:
    QString m_text;
    std::vector<qsizetype> m_lengths; // text length at each depth
};

// Puts the path of folder index (and its parents) into path, whatever it held.
void EnterChain(PathText& path, const std::vector<FoundFolder>& found, int index)
{
    std::vector<int> chain;
    for (int i = index; i > 0; i = found[size_t(i)].parent)
        chain.push_back(i);
    path.Root();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path.Enter(found[size_t(*it)].depth, found[size_t(*it)].name);
}

// What the walk leaves out and tells about. In Audio mode only a file the mode would have
// taken (a name with an audio extension) counts as left out; other files are not looked for.
class Refusals {
public:
    Refusals(DispatchList& list, bool audio) : m_list(list), m_audio(audio) {}
    void File(Refusal why, const QString& folder, const char* name)
    {
        if (!m_audio || AudioExtensionRank(name) >= 0)
            m_list.Refuse(why, Join(folder, name));
    }
    void Folder(Refusal why, const QString& path) { m_list.Refuse(why, path); }
    static QString Join(const QString& folder, const char* name)
    {
        return folder + QLatin1Char('/') + DecodeFileName(name, qsizetype(std::strlen(name)));
    }

private:
    DispatchList& m_list;
    bool m_audio;
};

// A folder becomes a group, and a backslash in a group's name would nest it in the project's
// folder column: such a folder is refused rather than taken apart.
bool FitsGroupName(const char* name)
{
    return FitsProjectLine(name) && !std::strchr(name, '\\');
}

Refusal GroupNameRefusal(const char* name)
{
    return FitsProjectLine(name) ? Refusal::BackslashFolder : Refusal::BadName;
}

// Reads the open folder fd (which stays open): its files with their sizes and its sub-folders,
// each sorted by name. Links to files are followed. Links to folders are left out, kept as
// links, or listed as sub-folders to follow (the walk makes sure a loop ends). Answers false
// when the folder cannot be read.
bool ReadFolder(int fd, const QString& path, FoundFolder& folder, std::vector<SubFolder>& subs, Refusals& refused, LinkMode links)
{
    const int own = ::dup(fd);
    DIR* dir = own < 0 ? nullptr : ::fdopendir(own);
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return false;
    }
    bool readable = true;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        struct stat st;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN || type == DT_REG) {
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // Gone meanwhile is nothing to tell; a folder that lets us list but not look
                // at its entries is unreadable.
                readable = readable && errno == ENOENT;
                continue;
            }
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_FIFO;
        }
        switch (type) {
        case DT_DIR:
            if (FitsGroupName(name))
                subs.push_back({name, false});
            else
                refused.Folder(GroupNameRefusal(name), Refusals::Join(path, name));
            break;
        case DT_REG:
            folder.AddFile(name, st);
            break;
        case DT_LNK:
            if (links == LinkMode::Keep) {
                // The link itself goes on the disc, whatever it points to.
                st.st_size = 0;
                st.st_mtim = {};
                folder.AddFile(name, st, FoundFile::Link);
            } else if (::fstatat(fd, name, &st, 0) != 0) {
                refused.File(Refusal::LinkNotFollowed, path, name); // a link to nothing
            } else if (S_ISDIR(st.st_mode)) {
                if (links != LinkMode::Follow)
                    refused.Folder(Refusal::LinkNotFollowed, Refusals::Join(path, name));
                else if (FitsGroupName(name))
                    subs.push_back({name, true});
                else
                    refused.Folder(GroupNameRefusal(name), Refusals::Join(path, name));
            } else if (S_ISREG(st.st_mode)) {
                folder.AddFile(name, st, FoundFile::ViaLink);
            } else {
                refused.File(Refusal::SpecialFile, path, name);
            }
            break;
        default:
            // Pipes, sockets and devices are nothing to put on a disc.
            refused.File(Refusal::SpecialFile, path, name);
            break;
        }
        errno = 0;
    }
    readable = readable && errno == 0;
    ::closedir(dir);
    std::sort(folder.files.begin(), folder.files.end(),
              [&folder](const FoundFile& a, const FoundFile& b) { return folder.Name(a) < folder.Name(b); });
    std::sort(subs.begin(), subs.end());
    return readable;
}

// The open folder of the walk. Every folder is opened relative to its parent, so no path is
// ever handed to the system whole and depth is limited by memory alone; one folder is open
// at a time, and going back up uses "..", checked against what was seen on the way down.
class Cursor {
public:
    Cursor(int root, const std::vector<FoundFolder>& folders) : m_root(root), m_folders(folders) {}
    ~Cursor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    int Fd() const { return m_fd; }
    // Takes over fd as the open descriptor of folder index.
    void Set(int index, int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_at = index;
        m_fd = fd;
    }
    // Moves up to folder index, an ancestor of (or) the current one. False when it is gone.
    bool Climb(int index)
    {
        while (m_at != index && m_fd >= 0) {
            if (m_folders[size_t(m_at)].parent < 0)
                return false;
            const FoundFolder& parent = m_folders[size_t(m_folders[size_t(m_at)].parent)];
            int up = ::openat(m_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st;
            if (up >= 0 && (::fstat(up, &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino)) {
                ::close(up);
                up = -1;
            }
            if (up < 0)
                up = Reopen(m_folders[size_t(m_at)].parent);
            Set(m_folders[size_t(m_at)].parent, up);
        }
        return m_fd >= 0;
    }

    // Moves to folder index wherever it is: down from the chosen folder by names.
    bool Jump(int index)
    {
        Set(index, Reopen(index));
        return m_fd >= 0;
    }

private:
    // The folder moved while we were below it: down again from the chosen folder by names.
    int Reopen(int index) const
    {
        std::vector<int> chain;
        for (int i = index; i > 0; i = m_folders[size_t(i)].parent)
            chain.push_back(i);
        int fd = ::dup(m_root);
        for (auto it = chain.rbegin(); it != chain.rend() && fd >= 0; ++it) {
            const FoundFolder& f = m_folders[size_t(*it)];
            const int next = ::openat(fd, f.name.c_str(), O_RDONLY | O_DIRECTORY | (f.viaLink ? 0 : O_NOFOLLOW) | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        return fd;
    }

    int m_root;
    const std::vector<FoundFolder>& m_folders;
    int m_at = -1;
    int m_fd = -1;
};

} // namespace

bool WalkFolder(DispatchList& list, const QString& folderIn, const WalkProgress& progress, const WalkUnit& unit)
{
    QString folder = folderIn;
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!WideDirectoryExists(folder))
        return false;
    const bool audio = list.Mode() == AudioMode;
    Refusals refused(list, audio);
    if (!FitsProjectLine(folder) || FolderDiskName(folder).contains(QLatin1Char('\\'))) {
        refused.Folder(FitsProjectLine(folder) ? Refusal::BackslashFolder : Refusal::BadName, folder);
        return true;
    }
    const int root = ::open(EncodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        // Nothing was found in it, so it gets no group either.
        refused.Folder(Refusal::UnreadableFolder, folder);
        return true;
    }

    const QString groupName = FolderDiskName(folder);
    if (unit.own && list.IsDuplicate(groupName, nullptr, unit.target)) {
        ::close(root);
        refused.Folder(Refusal::Duplicate, folder);
        return true;
    }

    // Collect: the folder and all sub-folders, depth first, parents before children. Links
    // followed to folders wait until every real folder is known, so that a folder reached
    // both ways is walked where it is, and each folder is walked once.
    const LinkMode links = list.Links();
    std::vector<FoundFolder> found;
    struct Pending {
        int parent;
        SubFolder sub;
        bool elsewhere = false; // not below the folder walked last
    };
    std::vector<Pending> pending{{-1, {}}};
    std::vector<Pending> linked;
    std::set<std::pair<dev_t, ino_t>> walked;
    PathText path(folder);
    Cursor cursor(root, found);
    while (!pending.empty() || !linked.empty()) {
        if (pending.empty()) {
            pending.push_back(std::move(linked.front()));
            pending.back().elsewhere = true;
            linked.erase(linked.begin());
        }
        Pending p = std::move(pending.back());
        pending.pop_back();
        const int depth = p.parent < 0 ? 0 : found[size_t(p.parent)].depth + 1;
        if (p.elsewhere)
            EnterChain(path, found, p.parent);
        const QString& text = depth == 0 ? path.Root() : path.Enter(depth, p.sub.name);
        if (progress && !progress(WalkEvent{WalkEvent::Subdirectory, text, 0, 0})) {
            ::close(root);
            return false;
        }
        int fd = -1;
        if (p.parent < 0)
            fd = ::dup(root);
        else if (p.elsewhere ? cursor.Jump(p.parent) : cursor.Climb(p.parent))
            fd = ::openat(cursor.Fd(), p.sub.name.c_str(), O_RDONLY | O_DIRECTORY | (p.sub.viaLink ? 0 : O_NOFOLLOW) | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) != 0) {
            ::close(fd);
            fd = -1;
        }
        if (fd >= 0 && p.sub.viaLink && walked.count({st.st_dev, st.st_ino})) {
            // A loop, or a folder packed already: it goes on the medium once.
            ::close(fd);
            refused.Folder(Refusal::LinkLoop, text);
            continue;
        }
        if (fd >= 0)
            walked.insert({st.st_dev, st.st_ino});
        FoundFolder f{p.parent, depth, std::move(p.sub.name), p.sub.viaLink, fd >= 0 ? st.st_dev : 0, fd >= 0 ? st.st_ino : 0, {}, {}};
        std::vector<SubFolder> subs;
        if (fd < 0 || !ReadFolder(fd, text, f, subs, refused, links)) {
            refused.Folder(Refusal::UnreadableFolder, text);
            // What could be read of it still goes in; a folder that gave nothing gets no group.
            f.unreadable = f.files.empty() && subs.empty();
        }
        found.push_back(std::move(f));
        if (fd >= 0)
            cursor.Set(int(found.size()) - 1, fd);
        for (auto it = subs.rbegin(); it != subs.rend(); ++it)
            (it->viaLink ? linked : pending).push_back({int(found.size()) - 1, std::move(*it)});
    }
    ::close(root);

    const int maximum = static_cast<int>(found.size()) - 1;
    if (progress && !progress(WalkEvent{WalkEvent::Range, QString(), 0, maximum}))
        return false;
    std::vector<TreeNode*> groups(found.size());
    for (int i = 0; i <= maximum; ++i) {
        FoundFolder& f = found[size_t(i)];
        // A folder reached through a link was collected after others: its parents' names first.
        if (f.viaLink)
            EnterChain(path, found, f.parent);
        const QString& text = f.parent < 0 ? path.Root() : path.Enter(f.depth, f.name);
        if (progress && !progress(WalkEvent{WalkEvent::Folder, text, i, maximum}))
            return false;
        if (f.unreadable)
            continue;
        // Each group is found under its parent's group: no path is split again per folder.
        TreeNode* group = f.parent < 0 ? list.FindOrCreateUnitGroup(groupName, unit.target)
                                       : list.FindOrCreatePath(DecodeFileName(f.name.data(), qsizetype(f.name.size())),
                                                               groups[size_t(f.parent)]);
        groups[size_t(i)] = group;
        // One folder text for all its files; each file's node holds its name alone.
        const NodeFolderRef shared(new NodeFolder(text));
        auto add = [&](const FoundFile& file) {
            const std::string_view bytes = f.Name(file);
            const QString name = DecodeFileName(bytes.data(), qsizetype(bytes.size()));
            if (file.kind == FoundFile::Link)
                list.AddFoundLink(shared, name, group);
            else
                list.AddFoundFile(shared, name, group, file.size, file.mtimeNs, file.kind == FoundFile::ViaLink);
            return !progress || progress(WalkEvent{WalkEvent::File, name, i, maximum});
        };
        if (!audio) {
            for (const FoundFile& file : f.files)
                if (!add(file))
                    return false;
            f.Release();
            continue;
        }
        // The audio files in name order, so that an album keeps its track order.
        for (const FoundFile& file : f.files)
            if (AudioExtensionRank(f.Name(file)) >= 0 && !add(file))
                return false;
        f.Release();
    }
    return true;
}

bool AddFolder(DispatchList& list, const QString& folder, const WalkProgress& progress)
{
    LogAdd(list.Log(), QByteArray("Adding folder : ") + EncodeFileName(folder), TKLog::Info);
    // One operation: what it leaves out is told once, with the total up to date.
    list.BeginBulk();
    list.Tree().BeginUpdate();
    const bool done = WalkFolder(list, folder, progress);
    list.Tree().EndUpdate();
    list.RefreshTotal();
    list.EndBulk();
    return done;
}

} // namespace fardello
