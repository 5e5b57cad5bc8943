#include "app/core/folderwalk.h"

#include "app/core/dispatchlist.h"
#include "util/fileops.h"
#include "util/log.h"
#include "util/namecodec.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fardello {

namespace {

struct FoundFile {
    std::string name;
    qint64 size;
};

struct FoundFolder {
    QString fsRel; // "/Rock/Live": appended to the folder for the file system
    QString groupRel; // "\Rock\Live": appended to the group name in the tree
    std::vector<FoundFile> files;
};

// One read of a folder: its files (regular files, and links to them, with their sizes) and its
// sub-folders, each sorted by name. Links to folders are not followed, so a link back up the
// tree cannot make the walk endless. This reads each entry once, where a walk through the
// generic search calls would test every entry again by its path.
bool ReadFolder(const QByteArray& path, std::vector<FoundFile>& files, std::vector<std::string>& folders)
{
    DIR* dir = opendir(path.constData());
    if (!dir)
        return false;
    const int fd = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        struct stat st;
        switch (e->d_type) {
        case DT_DIR:
            folders.emplace_back(name);
            break;
        case DT_REG:
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                files.push_back({name, static_cast<qint64>(st.st_size)});
            break;
        case DT_LNK:
            if (fstatat(fd, name, &st, 0) == 0 && S_ISREG(st.st_mode))
                files.push_back({name, static_cast<qint64>(st.st_size)});
            break;
        case DT_UNKNOWN:
            if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                break;
            if (S_ISDIR(st.st_mode))
                folders.emplace_back(name);
            else if (S_ISREG(st.st_mode))
                files.push_back({name, static_cast<qint64>(st.st_size)});
            else if (S_ISLNK(st.st_mode) && fstatat(fd, name, &st, 0) == 0 && S_ISREG(st.st_mode))
                files.push_back({name, static_cast<qint64>(st.st_size)});
            break;
        default:
            break; // devices, pipes and sockets are not files to put on a disc
        }
    }
    closedir(dir);
    std::sort(files.begin(), files.end(), [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
    std::sort(folders.begin(), folders.end());
    return true;
}

// The extensions of Audio mode, in the order their files are added.
const char* const AudioExtensions[] = {"mp1", "mp2", "mp3", "mpa", "ogg", "wav", "wma", "asf", "ape", "flac", "mpc", "opus", "ac3"};

int AudioExtensionRank(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return -1;
    for (int i = 0; i < int(std::size(AudioExtensions)); ++i)
        if (strcasecmp(name.c_str() + dot + 1, AudioExtensions[i]) == 0)
            return i;
    return -1;
}

} // namespace

bool WalkFolder(DispatchList& list, const QString& folderIn, const WalkProgress& progress)
{
    QString folder = folderIn;
    if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (!WideDirectoryExists(folder))
        return false;

    // Collect: the folder and all sub-folders, depth first, parents before children.
    std::vector<FoundFolder> found;
    struct Pending {
        QString fsRel;
        QString groupRel;
    };
    std::vector<Pending> pending{{QString(), QString()}};
    bool firstRead = true;
    bool firstFound = false;
    while (!pending.empty()) {
        Pending p = std::move(pending.back());
        pending.pop_back();
        if (progress && !progress(WalkEvent{WalkEvent::Subdirectory, folder + p.fsRel, 0, 0}))
            return false;
        FoundFolder f{p.fsRel, p.groupRel, {}};
        std::vector<std::string> subs;
        const bool read = ReadFolder(EncodeFileName(folder + p.fsRel), f.files, subs);
        if (firstRead)
            firstFound = read;
        firstRead = false;
        found.push_back(std::move(f));
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
            const QString name = DecodeFileName(QByteArray::fromStdString(*it));
            pending.push_back({p.fsRel + QLatin1Char('/') + name, p.groupRel + QLatin1Char('\\') + name});
        }
    }
    if (!firstFound)
        return true;

    const int maximum = static_cast<int>(found.size()) - 1;
    if (progress && !progress(WalkEvent{WalkEvent::Range, QString(), 0, maximum}))
        return false;
    const QString groupName = FolderDiskName(folder);
    const bool audio = list.Mode() == AudioMode;
    for (int i = 0; i <= maximum; ++i) {
        const FoundFolder& f = found[static_cast<size_t>(i)];
        const QString base = folder + f.fsRel + QLatin1Char('/');
        if (progress && !progress(WalkEvent{WalkEvent::Folder, folder + f.fsRel, i, maximum}))
            return false;
        TreeNode* group = list.FindOrCreatePath(groupName + QLatin1Char('\\') + f.groupRel);
        auto add = [&](const FoundFile& file) {
            const QString name = DecodeFileName(QByteArray::fromStdString(file.name));
            list.AddFoundFile(base + name, group, file.size);
            return !progress || progress(WalkEvent{WalkEvent::File, name, i, maximum});
        };
        if (!audio) {
            for (const FoundFile& file : f.files)
                if (!add(file))
                    return false;
            continue;
        }
        // One extension after the other, as one search per extension for "*.mp1", "*.mp2", ... would.
        std::vector<std::pair<int, const FoundFile*>> ranked;
        for (const FoundFile& file : f.files) {
            const int rank = AudioExtensionRank(file.name);
            if (rank >= 0)
                ranked.emplace_back(rank, &file);
        }
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [rank, file] : ranked)
            if (!add(*file))
                return false;
    }
    return true;
}

bool AddFolder(DispatchList& list, const QString& folder, const WalkProgress& progress)
{
    LogAdd(list.Log(), QByteArray("Adding folder : ") + folder.toUtf8(), TKLog::Info);
    list.Tree().BeginUpdate();
    const bool done = WalkFolder(list, folder, progress);
    list.Tree().EndUpdate();
    list.RefreshTotal();
    return done;
}

} // namespace fardello
