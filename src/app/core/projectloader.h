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
// text in the locale's code page; lines end at CR LF, CR, LF, VT, FF, U+2028 and U+2029, and a
// break at the very end adds no empty line.
QStringList DecodeProjectLines(const QByteArray& bytes);

// What one line of a project says: nothing (empty or a comment), the mode (";type=" with the
// digit after it: '1' Audio, anything else Data), or an item: the source path before the first
// tab and the folder on the disc after it (backslash separated, empty for the top level).
struct ProjectLine {
    enum Kind { Skip, Mode, Item };
    Kind kind = Skip;
    int mode = 0;
    QString source;
    QString folder;
};
ProjectLine ParseProjectLine(const QString& line);

// Loads the project: false (and nothing changed) when the file does not exist or cannot be
// read. Otherwise the list is reset, rebuilt from the lines (";type=" lines switch the mode,
// others add the named file into the groups of its folder column, a line with a folder and
// no source creates that group) and its total refreshed.
bool LoadProject(DispatchList& list, const QString& path, const LoadProgress& progress = {});

// Appends the project's items to the list as they stand, without the reset (the command line
// loads several projects into one list); false when the file does not exist.
bool AppendProject(DispatchList& list, const QString& path, const LoadProgress& progress = {});

} // namespace fardello
