#pragma once

// The results of one optimiser run as the results dialog shows them: a tree with one node per
// medium ("CD 1", "CD 2", ...) holding copies of the items placed on it, and the two exports.
//
// Placing an item only notes it: the copies are made when the tree is asked for (the dialog
// shows it). Exports and the command line read the media without any copy, through a walk
// that merges groups of one name exactly as the copies do, so a million files cost nothing
// here.

#include "app/core/itemtree.h"
#include "app/core/media.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <unordered_map>
#include <vector>

namespace fardello {

class ResultSet {
public:
    explicit ResultSet(int mode = DataMode) : m_mode(mode) {}

    // The tree as the dialog shows it; asking for it copies the items placed so far. Nodes
    // added to it directly belong to their medium like copies do.
    ItemTree& Tree();
    const ItemTree& Tree() const;
    int Mode() const { return m_mode; }
    void SetMode(int mode) { m_mode = mode; }
    void Clear();
    int MediaCount() const { return m_tree.TopLevelCount(); }
    // The name of a medium ("CD 3").
    QString MediumName(int medium) const;

    // Walks or creates the nodes of a backslash path; new nodes carry an empty group record and
    // no icon.
    TreeNode* FindOrCreatePath(const QString& path);
    // A new medium at the end, named text, without looking for one of that name.
    int AddMedium(const QString& text);
    // Copies a top-level item of the dispatch tree under the medium named by text. Data mode
    // keeps the group structure; Audio mode puts every file of the item straight under the medium.
    // Copies of groups carry a group record, copies of files none, so that an empty group on a
    // medium is still known as a group.
    void AddItemToMedium(const TreeNode* node, const QString& text);
    // The same for a medium by its number. The item must stay as it is until the copies are
    // made or the media read (the window's tree is locked while the results are shown). An
    // item with a target goes into the folders of its target on the medium, made as needed.
    void AddItemToMedium(const TreeNode* node, int medium);
    // The same for several items at once, in their order.
    void AddItemsToMedium(int medium, std::vector<const TreeNode*> items);
    // Icons as the dialog shows them: 2 for a medium, 1 for a node with children, else 0.
    void SetIcons();

    // What a medium holds, in tree order, as its copy would: visit is told of each group as it
    // opens (the first of the groups of that name merged there), each leaf (a file, or a group
    // without children), and the end of each group. Leaves are the placed nodes themselves.
    struct MediumVisitor {
        std::function<void(const TreeNode* group)> open;
        std::function<void(const TreeNode* leaf)> leaf;
        std::function<void()> close;
    };
    void WalkMedium(int medium, const MediumVisitor& visit) const;

    // Visits the leaves of one medium in tree order (files, and groups without children) with
    // the folder they stand in: the prefix followed by the names of the enclosing groups, each
    // with a backslash. The folder text is one shared buffer, so a deep medium costs memory in
    // proportion to its depth, not to its depth squared; it is valid during the call only.
    using EntryVisitor = std::function<void(const TreeNode* leaf, const QString& folder)>;
    void ForEachMediumEntry(int medium, const QString& prefix, const EntryVisitor& visit) const;
    void ForEachMediumEntry(const TreeNode* medium, const QString& prefix, const EntryVisitor& visit) const;
    // The lines of one medium, one after the other: file paths in tree order; in Data mode with
    // the target flag each is followed by a tab and its folder on the disc ("Archive\Photos\").
    // A unit that keeps its own folder writes it behind a leading backslash, and the groups
    // inside it after a doubled one (\Photos\2019\\Trip\): readers that know no
    // targets take both as groups, and the disc gets the same folders. A link carried as a
    // link gets a third column "link".
    void ForEachMediumLine(int medium, bool withTarget, const std::function<void(const QString& line)>& visit) const;
    // The same lines appended to a list.
    void CollectMediumLines(int medium, const QString& prefix, bool withTarget, QStringList& lines) const;
    void CollectMediumLines(const TreeNode* medium, const QString& prefix, bool withTarget, QStringList& lines) const;

    // One text file per medium, named by pattern with k = 1, 2, ... ("CD %d.txt"): 8-bit lines,
    // each ended by the platform's line end (LF). One project file per medium with k = first,
    // first + 1, ... ("CD %d.pwp"; the burner's hand-over counts from 0, files for the user from
    // 1 as the media are shown): UTF-16LE with byte-order mark, CR LF between lines, which
    // readers of project files rely on. Each file is written to a temporary name and renamed
    // into place. On failure answers false with the message in error; files written before stay.
    bool WriteTextFiles(const QString& folder, const QString& pattern, QString* error = nullptr) const;
    bool WriteProjectFiles(const QString& folder, const QString& pattern, const QString& versionText,
                           QString* error = nullptr, int first = 0) const;

    // The bytes of a project file holding these lines.
    static QByteArray EncodeProjectFile(const QStringList& lines);

    // Items placed under each results node.
    using Placed = std::unordered_map<const TreeNode*, std::vector<const TreeNode*>>;

private:
    // What a leaf's folder holds of its unit's target: "Photos\2019\" of "Photos\2019\Trip\"
    // (0 when it has none).
    using UnitEntryVisitor = std::function<void(const TreeNode* leaf, const QString& folder, qsizetype targetLength)>;
    // The results node an item placed on a medium goes under: the medium, or the folder of
    // its target there.
    TreeNode* PlaceFor(const TreeNode* item, int medium);
    void MakeCopies() const;
    void CopyUnder(const TreeNode* node, TreeNode* medium) const;
    void Walk(int medium, const QString& prefix, const UnitEntryVisitor& visit) const;

    mutable ItemTree m_tree;
    // Per results node (a medium, or a folder of a target on it), the items placed there and
    // not yet copied into the tree.
    mutable Placed m_placed;
    // The folder nodes of the targets of the medium being filled.
    int m_targetMedium = -1;
    std::unordered_map<const NodeFolder*, TreeNode*> m_targetNodes;
    int m_mode;
};

// The files in folder named by pattern ("CD %d.txt") with a number of `from` or more, in number
// order: what an earlier, larger export left beside a new one. Plain files only.
QStringList NumberedFilesFrom(const QString& folder, const QString& pattern, int from);

} // namespace fardello
