#pragma once

// The parts of fardello-pack that serve scripts: media aliases, path lists read from a file or
// a pipe, breaking groups too heavy for the medium, and per-medium lists of source paths or of
// graft points for xorriso.

#include "app/core/itemtree.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

namespace fardello {

class DispatchList;
class ResultSet;

// The entry of the media list that an alias people type stands for ("cd", "cd74" ... "cd99",
// "dvd", "dvd-dl", "bd25", "bd50"; case ignored), when the list has it; else the text as given.
QString ResolveMediaAlias(const QString& name, const QStringList& entries);
// The aliases that stand for an entry of this media list.
QStringList MediaAliases(const QStringList& entries);

// The entries of a list file ("-": standard input), handed over as they are read: one a line
// (a line feed, or CR LF, ends it) or, with nul, each ended by a NUL byte. Empty entries are
// skipped; names keep their bytes. False, with the reason in error, when the file cannot be
// read.
bool ReadPathList(const QString& file, bool nul, const std::function<void(const QByteArray& entry)>& take, QString& error);

// A group broken up by SplitOversizedGroups.
struct SplitGroup {
    QString path; // its folder on the disc, "Photos\2019"
    qint64 weight = 0;
    int parts = 0;
};

// Breaks every top-level group heavier than capacity into its parts instead of leaving it too
// big for any medium: each sub-group becomes a top-level group of its own and the group's own
// files stay together in one more, and again for parts still too heavy, down to single files.
// Each part keeps its folder on the disc: its text is the group path ("Photos\2019"), which
// the results and project files carry as the folder column. A single file heavier than the
// medium stays as it is. Answers the groups broken, in the order they were broken.
std::vector<SplitGroup> SplitOversizedGroups(DispatchList& list, qint64 capacity);

// The bytes from `from` on, with every control character shown as a terminal shows none: an
// escape as `ls` writes it ("\033", "\t"), so that a name read from a project cannot move the
// cursor, retitle the window or clear the screen. C1 controls and bytes that are not UTF-8 are
// escaped too; keepLineBreaks leaves line feeds and tabs as they are (for messages).
void EscapeControls(QByteArray& bytes, qsizetype from = 0, bool keepLineBreaks = false);

// Appends a node's text as the file system's bytes, keeping the bytes of the last folder: the
// files of one folder come one after the other, and their folder is encoded once.
class NodeTextEncoder {
public:
    void Append(QByteArray& out, const TreeNode* node);

private:
    NodeFolderRef m_folder;
    QByteArray m_folderBytes;
};

// One record per file placed on the medium, for scripts: its source path (paths) or its graft
// point "/target=source" for `xorriso -as mkisofs -graft-points -path-list` (graft), with '\'
// and '=' escaped by a backslash. Names keep their bytes. Records end with a line feed, or a
// NUL byte with nul (paths only). A name a record cannot carry (a line break in a line-ended
// record) is not written: it is added to refused.
enum class ListFormat { Paths, Graft };
QByteArray MediumRecords(const ResultSet& results, int medium, ListFormat format, bool nul,
                         QStringList& refused);

} // namespace fardello
