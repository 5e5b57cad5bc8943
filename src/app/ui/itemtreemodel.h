#pragma once

// A Qt item model over the core item tree: a thin adapter, no copy of the data. Column 0 is
// the node's name (a file's name without its folder; the whole text in the tooltip); with a
// weight text set, column 1 shows each node's weight; with the folder column on, column 2
// shows the folder of each file.

#include "app/core/itemtree.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <array>
#include <functional>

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

    // Turns on the weight column: its text is made from the weight when a row is shown, so
    // adding nodes costs nothing extra. The header names both columns. Set before use.
    using WeightText = std::function<QString(qint64 weight)>;
    void SetWeightColumn(WeightText text, std::function<QString()> heading);
    static constexpr int TextColumn = 0;
    static constexpr int WeightColumn = 1;
    static constexpr int FolderColumn = 2;
    // Turns on the folder column (after the weight column). Set before use.
    void SetFolderColumn(std::function<QString()> heading) { m_folderHeading = std::move(heading); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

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
    WeightText m_weightText;
    std::function<QString()> m_weightHeading;
    std::function<QString()> m_folderHeading;
};

} // namespace fardello
