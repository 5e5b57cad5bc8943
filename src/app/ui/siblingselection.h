#pragma once

// Multiple selection restricted to siblings, with the order in which nodes were selected.

#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <functional>
#include <vector>

namespace fardello {

class SiblingSelectionModel : public QItemSelectionModel {
    Q_OBJECT
  public:
    explicit SiblingSelectionModel(QAbstractItemModel* model, QObject* parent = nullptr);

    using QItemSelectionModel::select;
    void select(const QItemSelection& selection,
                QItemSelectionModel::SelectionFlags command) override;
    void clear() override;
    void reset() override;

    // Selected rows in the order they were selected (oldest first).
    QModelIndexList SelectedInOrder() const;

    // Selects every visible node in index order, one after the other, under the sibling rule.
    void SelectAllInTurn(const std::function<bool(const QModelIndex&)>& expanded);

  private:
    void Resync(const QItemSelection& added);

    std::vector<QPersistentModelIndex> m_order;
};

} // namespace fardello
