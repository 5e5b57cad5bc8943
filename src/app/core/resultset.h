#pragma once

// The results of one optimiser run as the results dialog shows them: a tree with one node per
// medium ("CD 1", "CD 2", ...) holding copies of the items placed on it, and the two exports.

#include "app/core/itemtree.h"
#include "app/core/media.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace fardello {

class ResultSet {
public:
    explicit ResultSet(int mode = DataMode) : m_mode(mode) {}

    ItemTree& Tree() { return m_tree; }
    const ItemTree& Tree() const { return m_tree; }
    int Mode() const { return m_mode; }
    void SetMode(int mode) { m_mode = mode; }
    void Clear() { m_tree.Clear(); }
    int MediaCount() const { return m_tree.TopLevelCount(); }

    // Walks or creates the nodes of a backslash path; new nodes carry an empty group record and
    // no icon.
    TreeNode* FindOrCreatePath(const QString& path);
    // Copies a top-level item of the dispatch tree under the medium named by text. Data mode
    // keeps the group structure; Audio mode puts every file of the item straight under the medium.
    // Copies of groups carry a group record, copies of files none, so that an empty group on a
    // medium is still known as a group.
    void AddItemToMedium(const TreeNode* node, const QString& text);
    // The same under a node of the results tree already found (the optimiser's medium).
    void AddItemUnder(const TreeNode* node, TreeNode* under);
    // Icons as the dialog shows them: 2 for a medium, 1 for a node with children, else 0.
    void SetIcons();

    // Visits the leaves of one medium in tree order (files, and groups without children) with
    // the folder they stand in: the prefix followed by the names of the enclosing groups, each
    // with a backslash. The folder text is one shared buffer, so a deep medium costs memory in
    // proportion to its depth, not to its depth squared; it is valid during the call only.
    using EntryVisitor = std::function<void(const TreeNode* leaf, const QString& folder)>;
    void ForEachMediumEntry(const TreeNode* medium, const QString& prefix, const EntryVisitor& visit) const;
    // Appends the lines of one medium: file paths in tree order; in Data mode with the target
    // flag each is followed by a tab and its folder on the disc ("Archive\Photos\").
    void CollectMediumLines(const TreeNode* medium, const QString& prefix, bool withTarget, QStringList& lines) const;
    // The lines of a project file for one medium (version line, mode line, the medium's lines).
    QStringList ProjectLines(const TreeNode* medium, const QString& versionText) const;

    // One text file per medium, named by pattern with k = 1, 2, ... ("CD %d.txt"): 8-bit lines,
    // each ended by CR LF. One project file per medium with k = 0, 1, ... ("CD %d.pwp"): UTF-16LE
    // with byte-order mark, CR LF between lines. Each file is written to a temporary name and
    // renamed into place. On failure answers false with the message in error; files written
    // before stay.
    bool WriteTextFiles(const QString& folder, const QString& pattern, QString* error = nullptr) const;
    bool WriteProjectFiles(const QString& folder, const QString& pattern, const QString& versionText,
                           QString* error = nullptr) const;

    // The bytes of a project file holding these lines.
    static QByteArray EncodeProjectFile(const QStringList& lines);

private:
    ItemTree m_tree;
    int m_mode;
};

} // namespace fardello
