#pragma once

// Adding a folder tree: the chosen folder becomes a top-level group, each sub-folder a nested
// group, and every file goes through AddFile. The window's add-folder dialog and the command
// line share this walk and follow it through the progress callback.

#include <QString>

#include <functional>

namespace fardello {

class DispatchList;

struct WalkEvent {
    enum Kind {
        Subdirectory, // a folder was collected; text is its full path ("Adding new subdirectory :")
        Range, // collecting is done; maximum is the last position of the progress bar
        Folder, // scanning the folder at position; text is its full path
        File, // a file was handed to AddFile; text is its name ("Adding File :")
    };
    Kind kind;
    QString text;
    int position = 0;
    int maximum = 0;
};

// Answer false to stop the walk; what was added so far stays.
using WalkProgress = std::function<bool(const WalkEvent&)>;

// Where the group of a walked folder goes. By default it joins a top-level group of its name;
// a unit of its own lands in target on the medium, and a group already there with that name
// is a clash (the same folder given twice), told as a duplicate.
struct WalkUnit {
    QString target;
    bool own = false;
};

// Walks the folder into the dispatch list (Data mode: every file; Audio mode: the files with
// an audio extension), each folder's files in name order. Links met follow the list's link
// mode: links to files bring their file, and a link to a folder is left out, kept as a link,
// or followed (each folder once: a link to a folder walked already is left out). A folder that
// cannot be read is left out and told. Answers false when the folder does not exist (nothing
// is added) or the walk was stopped. Neither refreshes the total nor suspends the tree: the
// caller does that around it (see AddFolder).
bool WalkFolder(DispatchList& list, const QString& folder, const WalkProgress& progress = {}, const WalkUnit& unit = {});

// The whole "Add Folders" job, one bulk operation: log line, bulk update of the tree, the
// walk, RefreshTotal.
bool AddFolder(DispatchList& list, const QString& folder, const WalkProgress& progress = {});

} // namespace fardello
