#pragma once

// Installed or portable use: the program counts as installed when some desktop entry of the
// applications folders carries a name starting with "Tarnwell Fardello". Asked afresh each time.

#include <QString>
#include <QStringList>

namespace fardello {

inline constexpr const char* InstalledNamePrefix = "Tarnwell Fardello";

// Walks $XDG_DATA_HOME/applications (only when it exists), then every folder of
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share) + /applications. For each folder it
// adds the folder path as a header line, then the name of each desktop entry in name order:
// its "Name=" value, else its file name. A folder or entry that cannot be opened adds
// "Unable to open " + its path to the errors instead.
void ListUninstallEntries(QStringList& names, QStringList& errors);
// True when one of the names (header lines included) starts with the prefix, case ignored.
bool IsInstalled(const QString& prefix);

// A 32-bit process running on a 64-bit kernel.
bool IsWow64();

// The "Name=" value of the "[Desktop Entry]" group of a desktop entry's text; empty when
// there is none.
QString DesktopEntryName(const QByteArray& text);

} // namespace fardello
