/*
 * Adapts the core ItemTree to Qt's model and view classes without copying any data. Each index
 * carries a raw TreeNode pointer as its internal pointer, so parent and row come straight from the
 * node itself. In its constructor the model registers itself as the tree's listener. From then on
 * it turns each begin and end notice from the tree into the matching Qt signal for rows, moves,
 * layout or a reset, which keeps attached views consistent while the tree changes. The set of
 * columns depends on configuration: the name column alone, then the weight column once a weight
 * text is set, then the folder column once its heading is set as well.
 */
#include "app/ui/itemtreemodel.h"

#include "app/core/formatting.h"

#include "app/ui/resources.h"
#include "app/ui/uitexts.h"

namespace fardello {

const std::array<QIcon, 4>& NodeIcons()
{
    // Resources are registered before the icons load from their resource paths. The static array
    // is built once, on the first call, and every later call returns that same array.
    InitUiResources();
    static const std::array<QIcon, 4> icons{
        QIcon(QStringLiteral(":/icons/item_file.png")),
        QIcon(QStringLiteral(":/icons/item_group.png")),
        QIcon(QStringLiteral(":/icons/item_medium.png")),
        QIcon(QStringLiteral(":/icons/item_toobig.png")),
    };
    return icons;
}

ItemTreeModel::ItemTreeModel(ItemTree& tree, QObject* parent)
    : QAbstractItemModel(parent), m_tree(tree)
{
    // From here on the tree reports each change to this model. The destructor clears the listener
    // only if it is still this model, so a listener set later by other code is not cut off.
    m_tree.SetListener(this);
}

ItemTreeModel::~ItemTreeModel()
{
    if (m_tree.Listener() == this)
        m_tree.SetListener(nullptr);
}

void ItemTreeModel::SetWeightColumn(WeightText text, std::function<QString()> heading)
{
    // The column count depends on m_weightText, so changing it inside a reset makes every attached
    // view ask for its columns again.
    beginResetModel();
    m_weightText = std::move(text);
    m_weightHeading = std::move(heading);
    endResetModel();
}

TreeNode* ItemTreeModel::NodeOf(const QModelIndex& index) const
{
    // An invalid index stands for the root and maps to nullptr, which ChildCount and ChildAt take
    // as the top level of the tree.
    return index.isValid() ? static_cast<TreeNode*>(index.internalPointer()) : nullptr;
}

QModelIndex ItemTreeModel::IndexOf(const TreeNode* node) const
{
    // The row comes from the node's own Index and the column is always 0. A null node gives the
    // invalid root index, so parent() of a top-level node returns the root.
    return node ? createIndex(node->Index(), 0, const_cast<TreeNode*>(node)) : QModelIndex();
}

QModelIndex ItemTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 has children: a parent in any other column yields no index, which matches
    // rowCount returning 0 for such a parent.
    if (column < 0 || column >= columnCount() || row < 0 || parent.column() > 0)
        return {};
    const TreeNode* p = NodeOf(parent);
    if (row >= m_tree.ChildCount(p))
        return {};
    return createIndex(row, column, m_tree.ChildAt(p, row));
}

QModelIndex ItemTreeModel::parent(const QModelIndex& child) const
{
    const TreeNode* node = NodeOf(child);
    return node ? IndexOf(node->Parent()) : QModelIndex();
}

int ItemTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return m_tree.ChildCount(NodeOf(parent));
}

int ItemTreeModel::columnCount(const QModelIndex&) const
{
    // The weight check comes first. With a weight text and no folder heading there are 2 columns,
    // with both there are 3, and a folder heading alone still gives 1.
    if (!m_weightText)
        return 1;
    return m_folderHeading ? 3 : 2;
}

bool ItemTreeModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant ItemTreeModel::data(const QModelIndex& index, int role) const
{
    const TreeNode* node = NodeOf(index);
    if (!node)
        return {};
    // The weight text is built at display time from Weight(), so it follows a change of mode or
    // unit without touching any node.
    if (index.column() == WeightColumn) {
        if (role == Qt::DisplayRole)
            return m_weightText(node->Weight());
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return {};
    }
    if (index.column() == FolderColumn) {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return node->Folder() ? node->Folder()->text : QString();
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        // The name first: a long folder must not hide it.
        return node->Name().toString();
    case Qt::DecorationRole: {
        // An ImageIndex outside 0 to 3, for example -1, gives no icon instead of reading past the
        // array.
        const int image = node->ImageIndex();
        if (image >= 0 && image < int(NodeIcons().size()))
            return NodeIcons()[size_t(image)];
        return {};
    }
    case Qt::ToolTipRole:
        // A unit that keeps its own folder on the medium says where it goes.
        if (const QStringView target = node->Target(); !target.isEmpty())
            return node->Text() + QLatin1Char('\n') + FormatText(MainText("Folder on the medium: %s"), {target.toString() + QLatin1Char('\\')});
        return node->Text();
    default:
        return {};
    }
}

Qt::ItemFlags ItemTreeModel::flags(const QModelIndex& index) const
{
    // The invalid root index accepts drops, so items can be dropped into the empty space below the
    // rows as well as onto any node.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
}

QVariant ItemTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == TextColumn)
        return MainText("Item");
    if (section == WeightColumn && m_weightHeading)
        return m_weightHeading();
    if (section == FolderColumn && m_folderHeading)
        return m_folderHeading();
    return {};
}

void ItemTreeModel::beginInsert(TreeNode* parent, int first, int last)
{
    beginInsertRows(IndexOf(parent), first, last);
}

void ItemTreeModel::endInsert()
{
    endInsertRows();
}

void ItemTreeModel::beginRemove(TreeNode* parent, int first, int last)
{
    beginRemoveRows(IndexOf(parent), first, last);
}

void ItemTreeModel::endRemove()
{
    endRemoveRows();
}

void ItemTreeModel::beginMove(TreeNode* srcParent, int first, int last, TreeNode* dstParent,
                              int dstRow)
{
    // A move Qt calls a no-op (a node already in place) is still a change for the tree:
    // tell the views by a reset instead.
    m_moveAsReset = !beginMoveRows(IndexOf(srcParent), first, last, IndexOf(dstParent), dstRow);
    // The flag must last until endMove, which picks endResetModel or endMoveRows from it. Moves
    // therefore have to come as strict begin and end pairs, one at a time.
    if (m_moveAsReset)
        beginResetModel();
}

void ItemTreeModel::endMove()
{
    if (m_moveAsReset) {
        m_moveAsReset = false;
        endResetModel();
    } else {
        endMoveRows();
    }
}

void ItemTreeModel::beginLayoutChange()
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ItemTreeModel::endLayoutChange()
{
    // Top-level rows were reordered: every node keeps its pointer, only rows changed.
    const QModelIndexList old = persistentIndexList();
    QModelIndexList now;
    now.reserve(old.size());
    for (const QModelIndex& index : old) {
        const TreeNode* node = NodeOf(index);
        now.append(createIndex(node->Index(), index.column(), const_cast<TreeNode*>(node)));
    }
    changePersistentIndexList(old, now);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ItemTreeModel::beginReset()
{
    beginResetModel();
}

void ItemTreeModel::endReset()
{
    endResetModel();
}

void ItemTreeModel::nodeChanged(TreeNode* node)
{
    // While quiet, nothing is emitted here; the owner repaints the viewport after the command
    // instead.
    if (m_quiet)
        return;
    const QModelIndex index = IndexOf(node);
    // One signal covers the node's whole row, from column 0 to the last column that currently
    // exists.
    emit dataChanged(index, index.siblingAtColumn(columnCount() - 1));
}

} // namespace fardello
