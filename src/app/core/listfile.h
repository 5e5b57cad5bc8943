#pragma once

// The whole dispatch list as one project file ("Save List..."), which loading a project reads
// back into the same tree: every file with its groups in the folder column, in tree order,
// so that groups come back in their places and order. An empty group is a line with no
// source and its own path as folder ("\tArchive\Empty\"). Unlike a medium's project file the
// folder column is written in Audio mode too, so that the groups survive there as well.

#include <QString>
#include <QStringList>

namespace fardello {

class DispatchList;

QStringList ListProjectLines(const DispatchList& list, const QString& versionText);

// Writes the lines to path through a temporary file; false with the message in error when
// it cannot be written (an existing file then stays as it was).
bool SaveListFile(const DispatchList& list, const QString& path, const QString& versionText,
                  QString* error = nullptr);

} // namespace fardello
