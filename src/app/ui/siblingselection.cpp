#include "app/ui/siblingselection.h"

#include <QSet>

namespace fardello {

SiblingSelectionModel::SiblingSelectionModel(QAbstractItemModel* model, QObject* parent)
    : QItemSelectionModel(model, parent)
{
    // The order list follows the model: removed rows drop out by themselves (their
    // persistent indexes become invalid), a reset empties the selection.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { m_order.clear(); });
}

void SiblingSelectionModel::select(const QItemSelection& selection,
                                   QItemSelectionModel::SelectionFlags command)
{
    if (!(command & (QItemSelectionModel::Select | QItemSelectionModel::Toggle)) ||
        selection.isEmpty()) {
        QItemSelectionModel::select(selection, command);
        Resync({});
        return;
    }
    // The parent the selection must share: that of the current node when it takes part,
    // else that of the first new range.
    QModelIndex anchorParent = selection.first().parent();
    const QModelIndex current = currentIndex();
    if (current.isValid() && selection.contains(current))
        anchorParent = current.parent();
    QItemSelection kept;
    for (const QItemSelectionRange& range : selection)
        if (range.parent() == anchorParent)
            kept.append(range);
    // Selecting beside nodes of another parent starts a new selection.
    if (!(command & QItemSelectionModel::Clear)) {
        const QModelIndexList already = selectedRows();
        if (!already.isEmpty() && already.first().parent() != anchorParent)
            command |= QItemSelectionModel::Clear;
    }
    QItemSelectionModel::select(kept, command);
    Resync(kept);
}

void SiblingSelectionModel::clear()
{
    QItemSelectionModel::clear();
    m_order.clear();
}

void SiblingSelectionModel::reset()
{
    QItemSelectionModel::reset();
    m_order.clear();
}

void SiblingSelectionModel::Resync(const QItemSelection& added)
{
    const QModelIndexList rows = selectedRows();
    // Plain indexes for the bookkeeping: cheap to hash, and nothing changes the model here.
    QSet<QModelIndex> selected;
    selected.reserve(rows.size());
    for (const QModelIndex& index : rows)
        selected.insert(index);
    std::vector<QPersistentModelIndex> order;
    order.reserve(size_t(rows.size()));
    QSet<QModelIndex> seen;
    seen.reserve(rows.size());
    auto take = [&](const QModelIndex& index) {
        if (!selected.contains(index) || seen.contains(index))
            return;
        seen.insert(index);
        order.emplace_back(index);
    };
    for (const QPersistentModelIndex& index : m_order)
        if (index.isValid())
            take(index);
    // Newly selected rows follow, in the order they were given.
    for (const QItemSelectionRange& range : added)
        for (int row = range.top(); row <= range.bottom(); ++row)
            take(model()->index(row, 0, range.parent()));
    // Anything else that is selected (a selection made behind our back) goes last.
    if (seen.size() != selected.size())
        for (const QModelIndex& index : rows)
            take(index);
    m_order = std::move(order);
}

QModelIndexList SiblingSelectionModel::SelectedInOrder() const
{
    QModelIndexList out;
    out.reserve(qsizetype(m_order.size()));
    for (const QPersistentModelIndex& index : m_order)
        if (index.isValid())
            out.append(index);
    return out;
}

void SiblingSelectionModel::SelectAllInTurn(const std::function<bool(const QModelIndex&)>& expanded)
{
    // Only visible nodes can be selected, and in index order the sibling rule keeps only the
    // last run of siblings met; work that out first rather than select and drop up to every
    // node of the tree.
    QAbstractItemModel* m = model();
    bool any = false;
    std::vector<QModelIndex> stack;
    for (int row = m->rowCount() - 1; row >= 0; --row)
        stack.push_back(m->index(row, 0));
    QModelIndex runParent;
    std::vector<QModelIndex> run;
    while (!stack.empty()) {
        const QModelIndex index = stack.back();
        stack.pop_back();
        if (!any || index.parent() != runParent) {
            run.clear();
            runParent = index.parent();
            any = true;
        }
        run.push_back(index);
        if (!expanded(index))
            continue;
        for (int row = m->rowCount(index) - 1; row >= 0; --row)
            stack.push_back(m->index(row, 0, index));
    }
    // The run is one parent's children in row order: a single range.
    QItemSelection selection;
    if (!run.empty())
        selection.select(run.front(), run.back());
    QItemSelectionModel::select(selection,
                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Everything selected is the run, in its order.
    m_order.clear();
    m_order.reserve(run.size());
    for (const QModelIndex& index : run)
        m_order.emplace_back(index);
}

} // namespace fardello
