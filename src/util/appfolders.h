#pragma once

// The program's folders: the per-user data folder, the clean-up routines, and the sequence
// that runs when the main window closes. Folder paths end in the platform separator.

#include "util/fileops.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace fardello {

class TKLog;

inline constexpr const char* ApplicationTitle = "Fardello";

// Every entry a search pattern finds, in the order the folder lists them.
QList<FindData> FindAll(const QString& pattern);

// $XDG_DATA_HOME (default ~/.local/share) and $XDG_STATE_HOME (default ~/.local/state);
// empty when neither the variable nor the home folder is known.
QString RoamingAppDataFolder();
QString LocalAppDataFolder();

// The roaming folder + "Tarnwell/" + title + "/", created on demand; the program file's
// folder when that cannot be made.
QString DataFolder(const QString& programFilePath, const QString& applicationTitle);

// The archive catalog's file name.
inline constexpr const char* CatalogFileName = "catalog.sqlite";
// Where the archive catalog lies, decided here for every program (the window, the burner, the
// packer, fardello-archive): the file given (--catalog), made absolute; else, in an installed
// copy, in the data folder; else beside the program file, as settings.ini is in portable use
// (the clean-up at quit empties the data folder only, so the catalog stays).
QString CatalogFile(const QString& programFilePath, const QString& given = {});

// Deletes the entries matching "*." + mask, recursing into matching sub-folders, then removes
// the folder when it is empty. Folders without write permission are made writable first.
// Symbolic links are removed as links and never followed; a folder that is itself a link, or
// is reached through one below the data home, is left alone; so is every folder on another
// file system or mount (bind mounts included). Always true: what cannot be deleted stays.
bool DeleteFolder(const QString& folder, const QString& extensionMask);
// The first folder on the way from the data home to the data folder (the company folder, then
// the title's) that is a symbolic link; empty when there is none. The program does not start
// then: it would write, and in portable use delete, wherever the link points.
QString DataFolderLink(const QString& applicationTitle = QLatin1String(ApplicationTitle));
// Runs between finding an entry and deleting or entering it, so a test can swap it meanwhile.
void SetDeleteFolderHookForTests(std::function<void(const QString& entryPath)> hook);

// Deletes the language packs (".SPK") from the mirror of the program folder under
// LocalAppDataFolder() + "VirtualStore/"; answers the mirror's path when it existed, else empty.
QString CleanVirtualStore(const QString& programFolder);

// Removes the roaming folder's "Tarnwell/" when it has no sub-folder left.
void RemoveCompanyDataFolder();

// Appends the full path of each direct sub-folder.
void ListSubfolders(const QString& folder, QStringList& list);

// What creating the main window does first: in portable use, settings.ini beside the program
// file is copied into the program key.
void ImportSettingsIfPortable(const QString& programFilePath);

// What closing the main window does: cleans the VirtualStore mirror; in portable use also
// empties the data folder (never the program's own folder), removes the company data folder,
// and moves the settings into settings.ini beside the program, deleting the registry entries
// only when that succeeded.
void RunCloseSequence(const QString& programFilePath, TKLog* log,
                      const QString& applicationTitle = QLatin1String(ApplicationTitle));

} // namespace fardello
