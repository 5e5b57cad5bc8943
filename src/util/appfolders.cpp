#include "util/appfolders.h"

#include "util/installstate.h"
#include "util/log.h"
#include "util/settings.h"
#include "util/sysinfo.h"

#include <QDir>
#include <QFileInfo>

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

void DeleteTree(const QString& folder, const QString& mask)
{
    for (const FindData& entry : FindAll(folder + QStringLiteral("/*.") + mask)) {
        if (IsDot(entry.fileName))
            continue;
        const QString path = folder + QLatin1Char('/') + entry.fileName;
        if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            WideDeleteFile(path); // the link goes; what it points to stays
        } else if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A folder without write permission would keep its entries.
            if (entry.attributes & FILE_ATTRIBUTE_READONLY)
                WideSetFileAttributes(path, FILE_ATTRIBUTE_ARCHIVE);
            DeleteTree(path, mask);
        } else {
            if (entry.attributes != FILE_ATTRIBUTE_ARCHIVE)
                WideSetFileAttributes(path, FILE_ATTRIBUTE_ARCHIVE);
            WideDeleteFile(path);
        }
    }
    WideRemoveDirectory(folder); // fails, as it should, while something is left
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

bool DeleteFolder(const QString& folder, const QString& extensionMask)
{
    const QString path = WideExcludeTrailingBackslash(folder);
    if (IsRealFolder(path))
        DeleteTree(path, extensionMask);
    return true;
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

    // Without an application-data folder the data folder is the program folder; emptying it
    // would take the program and its settings file with it.
    const QString dataFolder = DataFolder(programFilePath, applicationTitle);
    if (IsSameOrInside(CanonicalFolder(programFolder), CanonicalFolder(dataFolder)))
        LogAdd(log, "Data folder not emptied, it holds the program : " + dataFolder.toUtf8(),
               TKLog::Info);
    else
        DeleteFolder(dataFolder, QStringLiteral("*"));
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
