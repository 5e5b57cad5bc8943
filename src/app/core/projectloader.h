#pragma once

// Reading a project file back into the dispatch list.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace fardello {

class DispatchList;

struct LoadEvent {
    int position = 0; // lines done
    int maximum = 0; // number of lines
    QString line; // the line being read
};

// Answer false to stop; what was loaded so far stays.
using LoadProgress = std::function<bool(const LoadEvent&)>;

// The lines of a project file: UTF-16LE (FF FE), UTF-16BE (FE FF), UTF-8 (EF BB BF) or 8-bit
// text in the locale's code page (UTF-8 here); lines end at CR LF, CR, LF, VT, FF, U+2028 and
// U+2029, and a break at the very end adds no empty line. UTF-8 and 8-bit text decode like
// file names, so bytes that are not UTF-8 survive as escapes and name the same file again.
QStringList DecodeProjectLines(const QByteArray& bytes);

// What one line of a project file says. Pure, so that other programs reading project files
// (the burner) understand them exactly as the loader does.
struct ProjectLine {
    enum Kind {
        Empty, // nothing to do
        Comment, // a ";" line without "type=" (the version line)
        Mode, // a ";" line with "type=": mode is the mode it selects
        Item, // source and folder (the target-folder column, backslash separated)
        Refused, // a line holding a NUL character: cut there it would name another file
    };
    Kind kind = Empty;
    int mode = 0;
    QString source;
    QString folder;
    // A third column "link": the source is a symbolic link to carry as a link.
    bool link = false;
};
ProjectLine ParseProjectLine(const QString& line);

// The folder column of a unit that keeps its own folder on the medium starts with a backslash:
// \Photos\2019\ is the target Photos\2019, and groups inside the unit follow a doubled
// backslash (\Photos\\Trip\). Any other column names groups from the medium's top.
// Both answers are backslash paths without a backslash at either end.
struct FolderColumn {
    QString target;
    QString groups;
};
FolderColumn SplitFolderColumn(const QString& folder);

// Whether a file starting with these bytes can be a project: empty, or holding a header line
// (";...") or a valid item line (an absolute path, or an empty group's folder) without control
// characters in its first ProjectSniffSize bytes. Tells a project from a random file that
// would load as garbage groups.
inline constexpr qsizetype ProjectSniffSize = 4096;
bool LooksLikeProject(const QByteArray& head);

// Loads the project: false (and nothing changed) when the file does not exist or cannot be
// read. Otherwise the list is reset, rebuilt from the lines (";type=" lines switch the mode,
// others add the named file into the groups of its folder column, a line with a folder and
// no source creates that group) and its total refreshed.
bool LoadProject(DispatchList& list, const QString& path, const LoadProgress& progress = {});

// Appends the project's items to the list as they stand, without the reset (the command line
// loads several projects into one list); false when the file does not exist.
bool AppendProject(DispatchList& list, const QString& path, const LoadProgress& progress = {});

} // namespace fardello
