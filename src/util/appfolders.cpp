#include "util/appfolders.h"

#include "util/installstate.h"
#include "util/log.h"
#include "util/settings.h"
#include "util/namecodec.h"
#include "util/sysinfo.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fardello {

namespace {

constexpr char CompanyFolderName[] = "Tarnwell";

QString FolderFromEnvironment(const char* variable, const QString& homeRelative)
{
    const QString value = qEnvironmentVariable(variable);
    // Relative values are invalid for these variables and are ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QString() : home + QLatin1Char('/') + homeRelative;
}

bool IsDot(const QString& name)
{
    return name == QLatin1String(".") || name == QLatin1String("..");
}

// A real folder: not a link to one, not a file.
bool IsRealFolder(const QString& path)
{
    FindData self;
    return !path.isEmpty() && WideFindFirst(path, self) &&
           (self.attributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(self.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::function<void(const QString&)> g_deleteHook;

// Folders nest deeper than this only by malice; each level holds one descriptor open.
constexpr size_t MaxDeleteDepth = 256;

bool IsMountRoot(int fd)
{
    struct statx sx {};
    return ::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) == 0 &&
           (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
           (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// The sub-folder `name` of the open folder `parent`, opened for walking; -1 when it is a link
// (or was swapped for one), not a folder, or on another file system or mount, bind mounts
// included. What is opened is checked, not what a path named a moment before.
int OpenSubfolder(int parent, const QByteArray& name)
{
    const int fd = ::openat(parent, name.constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat parentInfo {};
    struct stat info {};
    if (::fstat(parent, &parentInfo) != 0 || ::fstat(fd, &info) != 0 ||
        info.st_dev != parentInfo.st_dev || IsMountRoot(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The search pattern of an extension mask, as the folder search reads it.
QByteArray MaskPattern(const QString& mask)
{
    return mask == QLatin1String("*") ? QByteArray("*") : "*." + EncodeFileName(mask);
}

// Deletes the entries of parent's sub-folder `name` that match the pattern, recursing into
// matching sub-folders, and removes each folder it leaves empty, itself included. Every step
// is relative to an open folder, so nothing renamed or swapped meanwhile leads elsewhere.
void DeleteTreeAt(int parent, const QByteArray& name, const QByteArray& pattern,
                  const QString& path)
{
    struct Level {
        DIR* dir;
        QByteArray name;
        QString path;
    };
    std::vector<Level> stack;
    const auto enter = [&stack](int in, const QByteArray& sub, const QString& subPath) {
        int fd = OpenSubfolder(in, sub);
        // A folder without read permission is opened once made readable (never through a link).
        if (fd < 0 && errno == EACCES &&
            ::fchmodat(in, sub.constData(), S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0)
            fd = OpenSubfolder(in, sub);
        if (fd < 0)
            return;
        // A folder without write permission would keep its entries.
        struct stat info {};
        if (::fstat(fd, &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU)
            ::fchmod(fd, (info.st_mode & 07777) | S_IRWXU);
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        stack.push_back({dir, sub, subPath});
    };
    enter(parent, name, path);
    while (!stack.empty()) {
        const dirent* entry = ::readdir(stack.back().dir);
        if (!entry) {
            const QByteArray done = stack.back().name;
            ::closedir(stack.back().dir);
            stack.pop_back();
            // Fails, as it should, while something is left in it.
            ::unlinkat(stack.empty() ? parent : ::dirfd(stack.back().dir), done.constData(),
                       AT_REMOVEDIR);
            continue;
        }
        const QByteArray entryName(entry->d_name);
        if (entryName == "." || entryName == ".." ||
            ::fnmatch(pattern.constData(), entry->d_name, FNM_CASEFOLD) != 0)
            continue;
        const int folder = ::dirfd(stack.back().dir);
        struct stat info {};
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const QString entryPath = stack.back().path + QLatin1Char('/') + DecodeFileName(entryName);
        if (g_deleteHook)
            g_deleteHook(entryPath);
        if (S_ISDIR(info.st_mode)) {
            if (stack.size() < MaxDeleteDepth)
                enter(folder, entryName, entryPath);
        } else {
            // A link goes as a link; what it points to stays.
            ::unlinkat(folder, entry->d_name, 0);
        }
    }
}

// The parent of `folder`, opened to delete `folder` from it. Below the data home every folder
// on the way is opened with OpenSubfolder, so a link swapped in anywhere there is refused.
int OpenParentForDeletion(const QString& folder)
{
    const QString parent = QFileInfo(folder).absolutePath();
    const QString roaming = RoamingAppDataFolder();
    const QString home = roaming.isEmpty() ? QString() : QDir::cleanPath(roaming);
    if (home.isEmpty() || !(parent == home || parent.startsWith(home + QLatin1Char('/'))))
        return ::open(EncodeFileName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int fd = ::open(EncodeFileName(home).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QStringList steps = parent.mid(home.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& step : steps) {
        if (fd < 0)
            break;
        const int next = OpenSubfolder(fd, EncodeFileName(step));
        ::close(fd);
        fd = next;
    }
    return fd;
}

QString CanonicalFolder(const QString& folder)
{
    const QFileInfo info(WideExcludeTrailingBackslash(folder).isEmpty()
                             ? QStringLiteral(".")
                             : WideExcludeTrailingBackslash(folder));
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool IsSameOrInside(const QString& inner, const QString& outer)
{
    return inner == outer ||
           inner.startsWith(outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
}

} // namespace

QList<FindData> FindAll(const QString& pattern)
{
    QList<FindData> entries;
    FindData found;
    SearchHandle search = WideFindFirst(pattern, found);
    if (!search)
        return entries;
    do
        entries += found;
    while (WideFindNext(*search, found));
    return entries;
}

QString RoamingAppDataFolder()
{
    return FolderFromEnvironment("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString LocalAppDataFolder()
{
    return FolderFromEnvironment("XDG_STATE_HOME", QStringLiteral(".local/state"));
}

QString DataFolder(const QString& programFilePath, const QString& applicationTitle)
{
    const QString programFolder =
        WideIncludeTrailingBackslash(WideExtractFilePath(programFilePath));
    const QString roaming = RoamingAppDataFolder();
    if (roaming.isEmpty() || applicationTitle.isEmpty() ||
        applicationTitle.contains(QLatin1Char('/')) || IsDot(applicationTitle))
        return programFolder;
    // A fresh account may not have the roaming folder yet.
    QDir().mkpath(roaming);
    const QString company =
        WideIncludeTrailingBackslash(roaming) + QLatin1String(CompanyFolderName);
    WideCreateDirectory(company);
    const QString folder = company + QLatin1Char('/') + applicationTitle;
    WideCreateDirectory(folder);
    if (WideDirectoryExists(folder))
        return folder + QLatin1Char('/');
    return programFolder;
}

QString CatalogFile(const QString& programFilePath, const QString& given)
{
    if (!given.isEmpty())
        return QDir::cleanPath(QDir::current().absoluteFilePath(given));
    const QString folder = IsInstalled(QLatin1String(InstalledNamePrefix))
                               ? DataFolder(programFilePath, QLatin1String(ApplicationTitle))
                               : WideIncludeTrailingBackslash(WideExtractFilePath(programFilePath));
    return folder + QLatin1String(CatalogFileName);
}

bool DeleteFolder(const QString& folder, const QString& extensionMask)
{
    const QString path = QDir::cleanPath(WideExcludeTrailingBackslash(folder));
    const QString name = QFileInfo(path).fileName();
    if (path.isEmpty() || name.isEmpty() || IsDot(name))
        return true;
    const int parent = OpenParentForDeletion(path);
    if (parent >= 0) {
        DeleteTreeAt(parent, EncodeFileName(name), MaskPattern(extensionMask), path);
        ::close(parent);
    }
    return true;
}

QString DataFolderLink(const QString& applicationTitle)
{
    const QString roaming = RoamingAppDataFolder();
    if (roaming.isEmpty())
        return {};
    QString path = QDir::cleanPath(roaming);
    for (const QString& step : {QString::fromLatin1(CompanyFolderName), applicationTitle}) {
        path += QLatin1Char('/') + step;
        if (QFileInfo(path).isSymLink())
            return path;
    }
    return {};
}

void SetDeleteFolderHookForTests(std::function<void(const QString& entryPath)> hook)
{
    g_deleteHook = std::move(hook);
}

QString CleanVirtualStore(const QString& programFolder)
{
    const QString local = LocalAppDataFolder();
    QString relative = programFolder;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    // The mirror stays inside VirtualStore whatever the program folder's text is.
    if (local.isEmpty() || relative.isEmpty() ||
        relative.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return {};
    const QString mirror =
        WideIncludeTrailingBackslash(local) + QStringLiteral("VirtualStore/") + relative;
    if (!WideDirectoryExists(WideExcludeTrailingBackslash(mirror)))
        return {};
    DeleteFolder(mirror, QStringLiteral("SPK"));
    return mirror;
}

void RemoveCompanyDataFolder()
{
    const QString roaming = RoamingAppDataFolder();
    if (roaming.isEmpty())
        return;
    const QString company =
        WideIncludeTrailingBackslash(roaming) + QLatin1String(CompanyFolderName);
    if (!IsRealFolder(company))
        return;
    QStringList subfolders;
    ListSubfolders(company, subfolders);
    if (subfolders.isEmpty())
        WideRemoveDirectory(company);
}

void ListSubfolders(const QString& folder, QStringList& list)
{
    const QString prefix = WideIncludeTrailingBackslash(folder);
    SetFsRedirection(true);
    for (const FindData& entry : FindAll(prefix + QLatin1Char('*')))
        if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) && !IsDot(entry.fileName))
            list += prefix + entry.fileName;
    SetFsRedirection(false);
}

void ImportSettingsIfPortable(const QString& programFilePath)
{
    if (!IsInstalled(QLatin1String(InstalledNamePrefix)))
        ImportSettingsFromIni(QLatin1String(ProgramKeyName),
                              WideIncludeTrailingBackslash(WideExtractFilePath(programFilePath)) +
                                  QLatin1String(SettingsFileName));
}

void RunCloseSequence(const QString& programFilePath, TKLog* log, const QString& applicationTitle)
{
    const QString programFolder =
        WideIncludeTrailingBackslash(WideExtractFilePath(programFilePath));
    const QString mirror = CleanVirtualStore(programFolder);
    if (!mirror.isEmpty())
        LogAdd(log, "Cleaning VirtualStore : " + mirror.toUtf8(), TKLog::Verbose);

    if (IsInstalled(QLatin1String(InstalledNamePrefix)))
        return;

    const QString link = DataFolderLink(applicationTitle);
    if (!link.isEmpty()) {
        // Through the link the deletion, even the folder's creation, would happen elsewhere.
        LogAdd(log, "Data folder not emptied, it is reached through a link : " + link.toUtf8(),
               TKLog::Error);
    } else {
        // Without an application-data folder the data folder is the program folder; emptying
        // it would take the program and its settings file with it.
        const QString dataFolder = DataFolder(programFilePath, applicationTitle);
        if (IsSameOrInside(CanonicalFolder(programFolder), CanonicalFolder(dataFolder)))
            LogAdd(log, "Data folder not emptied, it holds the program : " + dataFolder.toUtf8(),
                   TKLog::Info);
        else
            DeleteFolder(dataFolder, QStringLiteral("*"));
    }
    RemoveCompanyDataFolder();

    const QString iniPath = programFolder + QLatin1String(SettingsFileName);
    if (ExportSettingsToIni(QLatin1String(ProgramKeyName), iniPath)) {
        DeleteProgramKey(QLatin1String(ProgramKeyName));
        DeleteCompanyValue(applicationTitle);
        DeleteCompanyKeyIfEmpty();
    } else {
        LogAdd(log, "Settings kept in the registry, cannot write : " + iniPath.toUtf8(),
               TKLog::Info);
    }
}

} // namespace fardello
