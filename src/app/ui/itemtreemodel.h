#pragma once

// A Qt item model over the core item tree: a thin adapter, one column, no copy of the data.

#include "app/core/itemtree.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <array>

namespace fardello {

// The shared image list: 0 file or empty group, 1 group, 2 medium, 3 too big for the medium.
const std::array<QIcon, 4>& NodeIcons();

class ItemTreeModel : public QAbstractItemModel, public ItemTreeListener {
    Q_OBJECT
  public:
    explicit ItemTreeModel(ItemTree& tree, QObject* parent = nullptr);
    ~ItemTreeModel() override;

    ItemTree& Tree() const { return m_tree; }
    TreeNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(const TreeNode* node) const;

    // While quiet, icon changes are not reported one by one; the caller repaints once.
    void SetQuiet(bool quiet) { m_quiet = quiet; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // ItemTreeListener
    void beginInsert(TreeNode* parent, int first, int last) override;
    void endInsert() override;
    void beginRemove(TreeNode* parent, int first, int last) override;
    void endRemove() override;
    void beginMove(TreeNode* srcParent, int first, int last, TreeNode* dstParent,
                   int dstRow) override;
    void endMove() override;
    void beginLayoutChange() override;
    void endLayoutChange() override;
    void beginReset() override;
    void endReset() override;
    void nodeChanged(TreeNode* node) override;

  private:
    ItemTree& m_tree;
    bool m_quiet = false;
    bool m_moveAsReset = false;
};

} // namespace fardello
