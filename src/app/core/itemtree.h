#pragma once

// The item tree: nodes in order with a text, a parent, children, one record and an icon
// index. A plain class so that it runs headless; a view follows it through ItemTreeListener.
//
// Built for archives of millions of files: a node is one allocation holding its record and
// its own name (the text after the last '/'); the folder part of a path is one shared text
// for all files of that folder. A file therefore costs about a hundred bytes, whatever the
// length of its path.

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

namespace fardello {

// The record of every node of the dispatch tree.
class TItemData {
public:
    qint64 Weight = 0; // bytes (Data mode) or whole seconds (Audio mode); a group: the sum below it
    bool Placed = false; // set by the optimiser once the top-level node has a medium
    // A group (or a medium of the results): an empty group is then still told from a file.
    bool Group = false;
    // A symbolic link carried as a link: the disc gets the link, not what it points to.
    bool Link = false;
    // A file reached through a symbolic link that was followed: the disc gets its content.
    bool ViaLink = false;
};

// Where the nodes of one folder come from and where they go: the text before the last '/' of
// their texts, and for a unit that keeps its folder on the medium, that folder. Shared by the
// nodes of one folder, so that neither costs a node anything.
struct NodeFolder : QSharedData {
    explicit NodeFolder(QString t, QString targetFolder = {})
        : text(std::move(t)), target(std::move(targetFolder)), hasText(true) {}
    // No folder part in the text (a group), only a place on the medium.
    static NodeFolder* TargetOnly(QString targetFolder)
    {
        auto* f = new NodeFolder(QString(), std::move(targetFolder));
        const_cast<bool&>(f->hasText) = false;
        return f;
    }
    const QString text;
    // The folder on the medium, backslash separated, without a backslash at either end
    // ("Photos\2019"); empty for the medium's top. Only top-level units have one: a unit moved into a group
    // goes where the group goes.
    const QString target;
    const bool hasText;
};
using NodeFolderRef = QExplicitlySharedDataPointer<const NodeFolder>;

class ItemTree;

class TreeNode {
public:
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;
    ~TreeNode();
    // Nodes are made with their name behind them in one allocation (ItemTree makes them).
    static void operator delete(void* p) { ::operator delete(p); }

    // The whole text (a file's full path, a group's name), made on request.
    QString Text() const;
    // The text after the last '/' (the whole text when it has none): the file-name part the
    // duplicate test compares. Valid as long as the node.
    QStringView Name() const { return {NameData(), qsizetype(m_nameLength)}; }
    // The text before the last '/' and the target, shared with other nodes; null when the
    // text has no folder part and the node no target.
    const NodeFolderRef& Folder() const { return m_folder; }
    // The folder on the medium of a unit that keeps its own ("Photos\2019"); empty for the
    // medium's top, and for nodes that go where their groups put them.
    QStringView Target() const { return m_folder ? QStringView(m_folder->target) : QStringView(); }
    // Whether Text() == text, without making the text.
    bool TextEquals(QStringView text) const;

    // The parent node, or null for a top-level node.
    TreeNode* Parent() const;
    // Row among the siblings (top-level nodes count as siblings); constant time.
    int Index() const { return m_index; }
    int Count() const;
    bool HasChildren() const { return Count() > 0; }
    TreeNode* Child(int row) const;
    TreeNode* GetFirstChild() const { return HasChildren() ? Child(0) : nullptr; }
    TreeNode* GetNextSibling() const;
    TreeNode* GetPrevSibling() const;
    // Depth: 0 for a top-level node.
    int Level() const;
    // True when ancestor is this node or one of its ancestors.
    bool IsDescendantOf(const TreeNode* ancestor) const;

    // The attached record; null for nodes that carry none (copies of files in the results).
    TItemData* Data() const { return m_hasData ? const_cast<TItemData*>(&m_data) : nullptr; }
    // Weight of the record, 0 without one.
    qint64 Weight() const { return m_hasData ? m_data.Weight : 0; }
    bool IsGroup() const { return m_hasData && m_data.Group; }

    // Icon indexes; -1 means no icon.
    int ImageIndex() const { return m_image; }
    int SelectedIndex() const { return m_selected; }

private:
    friend class ItemTree;
    struct Children;
    TreeNode() = default;
    const char16_t* NameData() const { return reinterpret_cast<const char16_t*>(this + 1); }

    TreeNode* m_parent = nullptr; // the tree's hidden root for top-level nodes
    std::unique_ptr<Children> m_kids; // none until the first child comes
    NodeFolderRef m_folder;
    TreeNode* m_nextNamed = nullptr; // next node of the same bucket in the parent's name index
    TItemData m_data;
    int m_index = 0;
    quint32 m_nameHash = 0;
    int m_nameLength = 0;
    qint8 m_image = -1;
    qint8 m_selected = -1;
    bool m_hasData = false;
    // The name's characters follow the node.
};

// A node's children, and the index of their names (empty until the first name query).
struct TreeNode::Children {
    std::vector<std::unique_ptr<TreeNode>> nodes;
    std::vector<TreeNode*> buckets; // chained through TreeNode::m_nextNamed
};

inline int TreeNode::Count() const
{
    return m_kids ? static_cast<int>(m_kids->nodes.size()) : 0;
}

inline TreeNode* TreeNode::Child(int row) const
{
    return m_kids->nodes[static_cast<size_t>(row)].get();
}

// Told about every structural change of the tree, in the order of a Qt item model's begin/end
// calls. A null parent means the top level. Inside BeginUpdate/EndUpdate nothing is reported
// except beginReset at the outermost BeginUpdate and endReset at the matching EndUpdate.
class ItemTreeListener {
public:
    virtual ~ItemTreeListener() = default;
    virtual void beginInsert(TreeNode* parent, int first, int last) = 0;
    virtual void endInsert() = 0;
    virtual void beginRemove(TreeNode* parent, int first, int last) = 0;
    virtual void endRemove() = 0;
    // Rows first..last of srcParent move to become rows starting at dstRow of dstParent
    // (dstRow counted before the move, as QAbstractItemModel::beginMoveRows has it).
    virtual void beginMove(TreeNode* srcParent, int first, int last, TreeNode* dstParent, int dstRow) = 0;
    virtual void endMove() = 0;
    // The top-level rows are reordered; the nodes themselves stay (a layout change).
    virtual void beginLayoutChange() = 0;
    virtual void endLayoutChange() = 0;
    virtual void beginReset() = 0;
    virtual void endReset() = 0;
    // The node's text or icon changed (weights are not reported).
    virtual void nodeChanged(TreeNode* node) = 0;
};

class ItemTree {
public:
    ItemTree();
    ~ItemTree();
    ItemTree(const ItemTree&) = delete;
    ItemTree& operator=(const ItemTree&) = delete;

    void SetListener(ItemTreeListener* listener) { m_listener = listener; }
    ItemTreeListener* Listener() const { return m_listener; }

    // Bulk changes: nested calls count; the listener sees one reset around the outermost pair.
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return m_updateDepth > 0; }

    // Children of a node, or the top-level nodes for null.
    int ChildCount(const TreeNode* parent) const;
    TreeNode* ChildAt(const TreeNode* parent, int row) const;
    int TopLevelCount() const { return ChildCount(nullptr); }
    TreeNode* TopLevel(int row) const { return ChildAt(nullptr, row); }
    // Number of nodes in the whole tree.
    qint64 NodeCount() const { return m_nodeCount; }
    bool IsEmpty() const { return m_nodeCount == 0; }
    // Index order: every node before its children, children in order.
    TreeNode* GetFirstNode() const;
    TreeNode* GetNext(const TreeNode* node) const;
    template <typename F> void ForEachNode(F&& f) const
    {
        for (TreeNode* n = GetFirstNode(); n; n = GetNext(n))
            f(n);
    }

    // Adds a node as the last child of parent (the last top-level node for null).
    TreeNode* AddChild(TreeNode* parent, const QString& text, std::unique_ptr<TItemData> data = {});
    TreeNode* AddChild(TreeNode* parent, const QString& text, const TItemData& data);
    // Adds a top-level node that lands in target on its medium (backslash separated; empty:
    // the top, as any top-level node).
    TreeNode* AddUnit(const QString& text, QStringView target, const TItemData& data);
    // The same for a text already split: the folder part (null for none) and the name.
    TreeNode* AddChild(TreeNode* parent, const NodeFolderRef& folder, QStringView name, const TItemData* data);
    // Deletes the node with its subtree and every record in it.
    void DeleteNode(TreeNode* node);
    // Moves the node with its subtree to become the first child of newParent (the first
    // top-level node for null). Refused (false) when newParent lies inside the node.
    bool MoveToFirstChild(TreeNode* node, TreeNode* newParent);
    void Clear();
    void SetImageIndex(TreeNode* node, int normal, int selected);
    // Stable sort of the top-level nodes; children keep their order.
    void SortTopLevel(const std::function<bool(const TreeNode*, const TreeNode*)>& less);
    // Stable sort of the top-level nodes by a key taken once per node (in the old order),
    // largest key first; answers the keys in the new order.
    std::vector<qint64> SortTopLevelByKeyDescending(const std::function<qint64(const TreeNode*)>& key);

    // First child of parent (top level for null) whose text equals text and whose target
    // equals target. Names compare exactly, as the file system and the images written from
    // them do: "README" is not "readme".
    TreeNode* FindChildByText(TreeNode* parent, QStringView text, QStringView target = {});
    TreeNode* FindChildByText(TreeNode* parent, const QString& text) { return FindChildByText(parent, QStringView(text)); }
    // Whether some child's file-name part (text after the last path separator) equals name and
    // its target equals target: whether a node of that name would land on a place taken.
    bool HasChildNamed(TreeNode* parent, QStringView name, QStringView target = {});
    bool HasChildNamed(TreeNode* parent, const QString& name) { return HasChildNamed(parent, QStringView(name)); }

    // Batch forms for large selections, each one reset for the listener: detach the given
    // nodes (distinct, none inside another) from their parents with one pass per parent, and
    // hand them back in the given order.
    std::vector<std::unique_ptr<TreeNode>> DetachMany(const std::vector<TreeNode*>& nodes);
    // Inserts the nodes, in the given order, ahead of parent's first child.
    void InsertFront(TreeNode* parent, std::vector<std::unique_ptr<TreeNode>> nodes);
    // Dissolves the nodes in the given order, each as if its children, first to last, were
    // moved one by one to become the first child of its parent and the node then deleted;
    // in one pass over the parents concerned, one reset for the listener. The nodes must be
    // distinct. childless is told of each node that has no children when its turn comes,
    // before it goes.
    void Dissolve(const std::vector<TreeNode*>& nodes, const std::function<void(TreeNode*)>& childless = {});

    // The file-name part used by the duplicate test: text after the last path separator.
    static QString NamePart(const QString& text);
    static QStringView NamePart(QStringView text);

private:
    struct Front;
    static std::unique_ptr<TreeNode> MakeNode(const NodeFolderRef& folder, QStringView name);
    TreeNode* Container(const TreeNode* parent) const;
    TreeNode* Outer(TreeNode* container) const { return container == m_root.get() ? nullptr : container; }
    TreeNode* Insert(TreeNode* parent, std::unique_ptr<TreeNode> node);
    NodeFolderRef InternFolder(QStringView folder, QStringView target = {});
    static std::vector<std::unique_ptr<TreeNode>>& Kids(TreeNode* container);
    void Reindex(TreeNode* container, int from);
    void IndexName(TreeNode* container, TreeNode* child);
    void UnindexName(TreeNode* container, TreeNode* child);
    static void DropNames(TreeNode* container);
    // A node that moves into a group leaves its target behind.
    static void DropTarget(TreeNode* node);
    void EnsureNames(TreeNode* container);
    static qint64 SubtreeSize(const TreeNode* node);
    bool Notify() const { return m_listener && m_updateDepth == 0; }

    std::unique_ptr<TreeNode> m_root;
    ItemTreeListener* m_listener = nullptr;
    int m_updateDepth = 0;
    qint64 m_nodeCount = 0;
    // The folder of the last path added: files of one folder mostly come together.
    NodeFolderRef m_lastFolder;
};

} // namespace fardello
