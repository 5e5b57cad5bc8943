#include "app/core/patternlp.h"

#include <ClpSimplex.hpp>
#include <CoinFinite.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace fardello::fewest {

namespace {

// Below this the master's numbers are taken as zero, and a pattern must be worth more than
// 1 + Tolerance to enter the master.
constexpr double Tolerance = 1e-9;
// The master's value counts as reached when the bound is this close (relative).
constexpr double Settle = 1e-6;
// The work of the master and the knapsack in the units of the other searches (about 1,700
// instructions each): a solve refactorises the basis and passes over the columns, an iteration
// prices every column, a cell of the knapsack's table takes some 7 instructions.
constexpr qint64 SolveWorkPerRow = 4;
constexpr qint64 SolveColumnsPerWork = 4;
constexpr qint64 IterationLinesPerWork = 8;
constexpr qint64 CellsPerWork = 256;
// The master keeps at most this many patterns per kind before the idle ones go.
constexpr size_t PurgeAbove = 8;
// The dear column's price rises no further: beyond it the simplex's tolerances blur the rest.
constexpr double MostDearPrice = 1e11;

PatternKinds KindsOnGrid(const WeightClasses& classes, qint64 capacity, qint64 unit)
{
    PatternKinds kinds;
    kinds.unit = unit;
    kinds.capacity = capacity / unit;
    size_t c = 0;
    for (; c < classes.Size(); ++c) {
        const qint64 w = classes.weight[c];
        const qint64 size = w / unit + (w % unit != 0);
        if (kinds.size.empty() || kinds.size.back() != size) {
            kinds.size.push_back(size);
            kinds.count.push_back(0);
            kinds.firstClass.push_back(c);
        }
        kinds.count.back() += classes.count[c];
    }
    kinds.firstClass.push_back(c);
    return kinds;
}

// Arcs by level, then kind: the order of a layout's arcs, whose levels rise.
bool ByLevel(const PatternArc& a, const PatternArc& b)
{
    return a.level != b.level ? a.level < b.level : a.kind < b.kind;
}

// The cells of the knapsacks of one pricing (two on a coarser grid than the weights).
qint64 Cells(const PatternKinds& kinds)
{
    std::vector<KnapsackItem> items;
    for (size_t k = 0; k < kinds.Size(); ++k)
        items.push_back({kinds.size[k], 1, kinds.count[k]});
    const qint64 cells = BoundedKnapsack::CellsFor(items, kinds.capacity);
    if (kinds.unit == 1)
        return cells;
    for (KnapsackItem& item : items)
        item.size = std::max<qint64>(item.size - 1, 1);
    const qint64 relaxed = BoundedKnapsack::CellsFor(items, kinds.capacity);
    return cells > std::numeric_limits<qint64>::max() - relaxed ? std::numeric_limits<qint64>::max() : cells + relaxed;
}

} // namespace

size_t PatternKinds::KindOf(size_t cls) const
{
    if (firstClass.empty() || cls >= firstClass.back())
        return Size();
    return size_t(std::upper_bound(firstClass.begin(), firstClass.end(), cls) - firstClass.begin()) - 1;
}

std::vector<std::vector<int>> PatternKinds::Items(const std::vector<qint64>& w, const WeightClasses& classes) const
{
    std::vector<std::vector<int>> items(Size());
    size_t cls = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        if (w[i] <= 0)
            continue;
        while (classes.weight[cls] != w[i])
            ++cls;
        items[KindOf(cls)].push_back(int(i));
    }
    return items;
}

PatternKinds MakeKinds(const WeightClasses& classes, qint64 capacity, qint64 maxCells)
{
    // The finest grid first (one weight unit), else one that gives the table at least room for
    // its width, growing by a quarter until the table fits.
    qint64 unit = 1;
    PatternKinds kinds = KindsOnGrid(classes, capacity, unit);
    if (Cells(kinds) <= maxCells)
        return kinds;
    unit = std::max<qint64>(2, capacity / std::max<qint64>(maxCells, 1));
    for (;;) {
        kinds = KindsOnGrid(classes, capacity, unit);
        if (kinds.capacity <= 1 || Cells(kinds) <= maxCells)
            return kinds;
        unit += unit / 4 + 1;
    }
}

PatternLp::PatternLp(PatternKinds kinds, bool branching)
    : m_kinds(std::move(kinds)), m_master(std::make_unique<ClpSimplex>()), m_branching(branching)
{
    m_master->setLogLevel(0);
    const int rows = int(m_kinds.Size());
    m_demand = m_kinds.count;
    std::vector<double> rowLower(m_kinds.Size());
    const std::vector<double> rowUpper(m_kinds.Size(), COIN_DBL_MAX);
    for (int k = 0; k < rows; ++k)
        rowLower[size_t(k)] = double(m_demand[size_t(k)]);
    m_master->loadProblem(0, rows, std::vector<CoinBigIndex>(1, 0).data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                          rowLower.data(), rowUpper.data());
    // Exchanges: an item may take the place of a heavier one (a column that covers kind k + 1
    // for kind k, at no cost). They hold the duals in the order of the sizes, as some optimal
    // duals are, which spares column generation most of its swings.
    for (int k = 0; k + 1 < rows; ++k) {
        const int at[2] = {k, k + 1};
        const double by[2] = {-1.0, 1.0};
        m_master->addColumn(2, at, by, 0.0, COIN_DBL_MAX, 0.0);
        ++m_exchanges;
    }
    // The dear column covers every item at a price above any plan (one medium per item), and
    // is made dearer while the master still needs it.
    if (m_branching) {
        std::vector<int> at(m_kinds.Size());
        const std::vector<double> by(m_kinds.Size(), 1.0);
        qint64 items = 0;
        for (int k = 0; k < rows; ++k) {
            at[size_t(k)] = k;
            items += m_demand[size_t(k)];
        }
        m_dearPrice = double(items + 1);
        m_master->addColumn(rows, at.data(), by.data(), 0.0, COIN_DBL_MAX, m_dearPrice);
        ++m_exchanges;
    }
    // One pattern per kind: as many of it as fit (a single item always fits a real medium, even
    // when its size rounded up does not fit the grid).
    for (size_t k = 0; k < m_kinds.Size(); ++k) {
        std::vector<qint64> copies(m_kinds.Size(), 0);
        copies[k] = std::max<qint64>(1, std::min(m_kinds.count[k], m_kinds.capacity / m_kinds.size[k]));
        AddPattern(copies);
    }
}

PatternLp::~PatternLp() = default;

bool PatternLp::AddPattern(const std::vector<qint64>& copies)
{
    // A pattern must fit the sizes (so that, rounded up, it fits any items of its kinds), or be
    // one item alone, which always fits.
    Wide size = 0;
    qint64 items = 0;
    for (size_t k = 0; k < copies.size(); ++k) {
        size += Wide(copies[k]) * m_kinds.size[k];
        items += copies[k];
    }
    if ((size > m_kinds.capacity && items > 1) || !m_known.insert(copies).second)
        return false;
    std::vector<int> rows;
    std::vector<double> elements;
    for (size_t k = 0; k < copies.size(); ++k) {
        if (copies[k] > 0) {
            rows.push_back(int(k));
            elements.push_back(double(copies[k]));
        }
    }
    if (!m_limits.empty()) {
        const std::vector<PatternArc> arcs = Arcs(copies);
        for (size_t r = 0; r < m_limits.size(); ++r) {
            if (std::binary_search(arcs.begin(), arcs.end(), m_limits[r].arc, ByLevel)) {
                rows.push_back(int(m_kinds.Size() + r));
                elements.push_back(1.0);
            }
        }
    }
    m_master->addColumn(int(rows.size()), rows.data(), elements.data(), 0.0, COIN_DBL_MAX, 1.0);
    m_patterns.push_back(copies);
    return true;
}

double PatternLp::Amount(size_t p) const
{
    return m_master->primalColumnSolution()[m_exchanges + p];
}

std::vector<PatternArc> PatternLp::Arcs(const std::vector<qint64>& copies) const
{
    std::vector<PatternArc> arcs;
    qint64 level = 0;
    for (size_t k = 0; k < copies.size(); ++k) {
        for (qint64 c = 0; c < copies[k]; ++c) {
            arcs.push_back({k, level});
            level += m_kinds.size[k];
        }
    }
    return arcs;
}

void PatternLp::PushArcLimit(PatternArc arc, qint64 lower, qint64 upper)
{
    // Layouts by levels are exact only on a grid of one weight unit.
    Q_ASSERT(m_branching && m_kinds.unit == 1 && arc.kind < m_kinds.Size());
    const bool atLeast = lower > 0;
    std::vector<int> columns;
    std::vector<double> elements;
    columns.push_back(int(m_exchanges - 1));
    elements.push_back(atLeast ? 1.0 : -1.0);
    for (size_t p = 0; p < m_patterns.size(); ++p) {
        const std::vector<PatternArc> arcs = Arcs(m_patterns[p]);
        if (std::binary_search(arcs.begin(), arcs.end(), arc, ByLevel)) {
            columns.push_back(int(m_exchanges + p));
            elements.push_back(1.0);
        }
    }
    m_limits.push_back({arc, lower, upper});
    m_master->addRow(int(columns.size()), columns.data(), elements.data(), atLeast ? double(lower) : -COIN_DBL_MAX,
                     upper == std::numeric_limits<qint64>::max() ? COIN_DBL_MAX : double(upper));
    m_bound = 0;
    m_lagrangian = 0;
    m_rowsChanged = true;
}

void PatternLp::PopArcLimit()
{
    if (m_limits.empty())
        return;
    const int row = int(m_kinds.Size() + m_limits.size() - 1);
    m_master->deleteRows(1, &row);
    m_limits.pop_back();
    m_bound = 0;
    m_lagrangian = 0;
    m_rowsChanged = true;
}

void PatternLp::SetDemand(size_t kind, qint64 items)
{
    if (m_demand[kind] == items)
        return;
    m_demand[kind] = items;
    m_master->setRowLower(int(kind), double(items));
    m_bound = 0;
    m_lagrangian = 0;
    m_rowsChanged = true;
}

PatternLp::Result PatternLp::Solve(Budget& budget, qint64 enough, qint64 settle)
{
    const size_t rows = m_kinds.Size();
    std::vector<qint64> copies;
    std::vector<double> dual(rows + m_limits.size());
    m_uncovered = false;
    for (;;) {
        if (!budget.Poll())
            return Result::Stopped;
        if (rows == 0) {
            m_value = 0;
            return Result::Optimal;
        }
        if (m_solved && m_patterns.size() > PurgeAbove * rows)
            Purge();
        // The simplex may not run past the budget: its iteration count, not the clock, decides
        // where it stops, so that it stops at the same place on any machine.
        const qint64 columns = m_master->numberColumns();
        const qint64 perSolve = SolveWorkPerRow * qint64(rows) + columns / SolveColumnsPerWork;
        const qint64 perIteration = (qint64(rows) + columns) / IterationLinesPerWork + 1;
        const qint64 iterations = std::clamp<qint64>((budget.Room() - perSolve) / perIteration, 1, 1'000'000);
        m_master->setMaximumIterations(int(iterations));
        // New rows' bounds leave the last basis dual feasible, new columns primal feasible.
        if (m_rowsChanged)
            m_master->dual();
        else
            m_master->primal();
        m_rowsChanged = false;
        m_solved = true;
        budget.Spend(perSolve + qint64(m_master->numberIterations()) * perIteration);
        if (!m_master->isProvenOptimal())
            return Result::Stopped;
        m_value = m_master->objectiveValue();
        const double* out = m_master->dualRowSolution();
        for (size_t k = 0; k < rows; ++k)
            dual[k] = std::max(0.0, out[k]);
        // A limit from below has a dual of at least 0, one from above at most 0.
        for (size_t r = 0; r < m_limits.size(); ++r)
            dual[rows + r] = m_limits[r].lower > 0 ? std::max(0.0, out[rows + r]) : std::min(0.0, out[rows + r]);
        m_lagrangian = std::max(m_lagrangian, m_limits.empty() ? Price(budget, dual, copies) : PriceByLevels(budget, dual, copies));
        if (m_bound >= enough)
            return Result::Enough;
        if (settle >= 0 && qint64(std::ceil(m_value - Settle)) <= std::max(m_bound, settle))
            return Result::Settled;
        // No pattern is worth more than a medium, or the master's value is within rounding of
        // a bound: it is optimal.
        const double best = ValueOf(dual, copies);
        if (best <= 1 + Tolerance || m_value - m_lagrangian <= Settle * std::max(1.0, m_value) || !AddPattern(copies)) {
            // While the dear column is in the optimum, its price may still be too low to show
            // that the limits cannot be met: it rises until it is out, or as far as is sensible.
            if (!m_branching || m_master->primalColumnSolution()[m_exchanges - 1] <= Tolerance)
                return Result::Optimal;
            if (m_dearPrice >= MostDearPrice) {
                m_uncovered = true;
                return Result::Optimal;
            }
            m_dearPrice *= 16;
            m_master->setObjectiveCoefficient(int(m_exchanges - 1), m_dearPrice);
        }
    }
}

double PatternLp::ValueOf(const std::vector<double>& dual, const std::vector<qint64>& copies) const
{
    double value = 0;
    for (size_t k = 0; k < m_kinds.Size(); ++k)
        value += dual[k] * double(copies[k]);
    if (!m_limits.empty()) {
        const std::vector<PatternArc> arcs = Arcs(copies);
        for (size_t r = 0; r < m_limits.size(); ++r)
            if (std::binary_search(arcs.begin(), arcs.end(), m_limits[r].arc, ByLevel))
                value += dual[m_kinds.Size() + r];
    }
    return value;
}

// Drops the patterns the master has least use for (nonbasic, at the highest reduced costs), up
// to half of them, so that its iterations stay quick. The first pattern of each kind stays, so
// that the master keeps a solution whatever the demands.
void PatternLp::Purge()
{
    const size_t rows = m_kinds.Size();
    const double* reduced = m_master->dualColumnSolution();
    std::vector<std::pair<double, size_t>> idle;
    for (size_t p = rows; p < m_patterns.size(); ++p) {
        const int column = int(m_exchanges + p);
        if (m_master->getColumnStatus(column) != ClpSimplex::basic && reduced[column] > Tolerance)
            idle.push_back({-reduced[column], p});
    }
    std::sort(idle.begin(), idle.end());
    idle.resize(std::min(idle.size(), m_patterns.size() / 2));
    std::vector<int> columns;
    std::vector<char> drop(m_patterns.size(), 0);
    for (const auto& [cost, p] : idle) {
        columns.push_back(int(m_exchanges + p));
        drop[p] = 1;
    }
    m_master->deleteColumns(int(columns.size()), columns.data());
    size_t kept = 0;
    for (size_t p = 0; p < m_patterns.size(); ++p) {
        if (drop[p])
            m_known.erase(m_patterns[p]);
        else
            m_patterns[kept++] = std::move(m_patterns[p]);
    }
    m_patterns.resize(kept);
}

// Finds the pattern the duals value most. Farley's bound comes with it: for any non-negative
// duals y with patterns worth at most K, every plan uses at least sum(demand * y) / K media.
// The duals are scaled to integers and K is exact, so that the bound holds without rounding
// doubt. On a coarser grid than the weights, K is taken over the sizes less one unit (which
// every set of items that fits a medium fits too), by a second knapsack. Answers the bound as
// a number.
double PatternLp::Price(Budget& budget, const std::vector<double>& dual, std::vector<qint64>& copies)
{
    const size_t kinds = m_kinds.Size();
    const qint64 capacity = m_kinds.capacity;
    const qint64 less = m_kinds.unit > 1 ? 1 : 0;
    double most = 0;
    for (size_t k = 0; k < kinds; ++k) {
        const qint64 size = std::max<qint64>(m_kinds.size[k] - less, 1);
        most += dual[k] * double(std::min(m_demand[k], capacity / size));
    }
    // Any pattern's value stays below 2^61 after scaling; a finer scale than 2^40 adds nothing.
    const double scale = std::min(std::ldexp(1.0, 40), std::ldexp(1.0, 61) / std::max(most, 1e-300));
    m_items.resize(kinds);
    for (size_t k = 0; k < kinds; ++k)
        m_items[k] = {m_kinds.size[k], qint64(std::floor(dual[k] * scale)), m_demand[k]};
    qint64 best = m_knapsack.Solve(m_items, capacity, copies);
    budget.Spend(m_knapsack.Cells() / CellsPerWork + 1);
    if (less > 0) {
        // Kinds that shrink to nothing would fit without end: they are left out of the bound.
        for (KnapsackItem& item : m_items) {
            item.size -= less;
            if (item.size == 0)
                item.value = 0;
        }
        best = m_knapsack.Solve(m_items, capacity, m_relaxed);
        budget.Spend(m_knapsack.Cells() / CellsPerWork + 1);
    }
    if (best <= 0)
        return 0;
    Wide covered = 0;
    for (size_t k = 0; k < kinds; ++k)
        covered += Wide(m_demand[k]) * m_items[k].value;
    m_bound = std::max(m_bound, qint64((covered + best - 1) / best));
    return double(covered) / double(best);
}

// The pricing under arc limits: a knapsack by levels, kinds in the order of a layout, where an
// item is worth its kind's dual and the duals of the limits on the arc it lies on, and an arc
// limited to none is closed. Exact, in integers, like Price, and so is Farley's bound drawn from
// it: every plan within the limits has media whose layouts the table holds.
double PatternLp::PriceByLevels(Budget& budget, const std::vector<double>& dual, std::vector<qint64>& copies)
{
    const size_t kinds = m_kinds.Size();
    const qint64 capacity = m_kinds.capacity;
    const size_t width = size_t(capacity) + 1;
    double most = 0;
    for (size_t k = 0; k < kinds; ++k)
        most += dual[k] * double(std::min(m_demand[k], capacity / m_kinds.size[k]));
    for (size_t r = 0; r < m_limits.size(); ++r)
        most += std::abs(dual[kinds + r]);
    const double scale = std::min(std::ldexp(1.0, 40), std::ldexp(1.0, 61) / std::max(most, 1e-300));
    std::vector<qint64> value(kinds);
    for (size_t k = 0; k < kinds; ++k)
        value[k] = qint64(std::floor(dual[k] * scale));
    // The limits' duals by kind and level (several limits may share an arc).
    std::vector<qint64> limitValue(m_limits.size());
    std::vector<std::vector<std::pair<qint64, size_t>>> byKind(kinds);
    for (size_t r = 0; r < m_limits.size(); ++r) {
        limitValue[r] = qint64(std::trunc(dual[kinds + r] * scale));
        byKind[m_limits[r].arc.kind].push_back({m_limits[r].arc.level, r});
    }
    constexpr qint64 None = std::numeric_limits<qint64>::min() / 4;
    std::vector<qint64> extra(width, 0);
    std::vector<char> closed(width, 0);
    m_levelBest.assign(width, None);
    m_levelBest[0] = 0;
    m_levelCopies.assign(kinds * width, 0);
    qint64 cells = 0;
    for (size_t k = 0; k < kinds; ++k) {
        const qint64 size = m_kinds.size[k];
        const qint64 take = size > capacity ? 0 : std::min(m_demand[k], capacity / size);
        bool gains = value[k] > 0;
        for (const auto& [level, r] : byKind[k]) {
            extra[size_t(level)] += limitValue[r];
            closed[size_t(level)] |= m_limits[r].upper == 0;
            gains |= limitValue[r] > 0;
        }
        // A kind whose items add nothing anywhere is left out: taking none is as good.
        if (take > 0 && gains) {
            m_levelNext = m_levelBest;
            qint32* taken = m_levelCopies.data() + k * width;
            for (qint64 start = 0; start + size <= capacity; ++start) {
                qint64 sum = m_levelBest[size_t(start)];
                if (sum == None)
                    continue;
                qint64 level = start;
                for (qint64 c = 1; c <= take && level + size <= capacity && !closed[size_t(level)]; ++c) {
                    sum += value[k] + extra[size_t(level)];
                    level += size;
                    ++cells;
                    if (sum > m_levelNext[size_t(level)]) {
                        m_levelNext[size_t(level)] = sum;
                        taken[level] = qint32(c);
                    }
                }
            }
            m_levelBest.swap(m_levelNext);
        }
        for (const auto& [level, r] : byKind[k]) {
            extra[size_t(level)] = 0;
            closed[size_t(level)] = 0;
        }
        // The pass over the levels and the copy of the row.
        cells += qint64(width) / 2;
    }
    budget.Spend(cells / CellsPerWork + 1);
    size_t end = 0;
    for (size_t level = 1; level < width; ++level)
        if (m_levelBest[level] > m_levelBest[end])
            end = level;
    const qint64 best = m_levelBest[end];
    copies.assign(kinds, 0);
    for (size_t k = kinds; k-- > 0;) {
        const qint32 c = m_levelCopies[k * width + end];
        copies[k] = c;
        end -= size_t(c) * size_t(m_kinds.size[k]);
    }
    Wide covered = 0;
    for (size_t k = 0; k < kinds; ++k)
        covered += Wide(m_demand[k]) * value[k];
    for (size_t r = 0; r < m_limits.size(); ++r)
        covered += Wide(m_limits[r].lower > 0 ? m_limits[r].lower : m_limits[r].upper) * limitValue[r];
    if (best <= 0) {
        // No layout within the limits is worth anything, yet the duals value the items: no plan
        // keeps to the limits.
        if (covered > 0)
            m_bound = std::numeric_limits<qint64>::max();
        return covered > 0 ? std::numeric_limits<double>::infinity() : 0;
    }
    if (covered > 0)
        m_bound = std::max(m_bound, qint64(std::min<Wide>((covered + best - 1) / best, std::numeric_limits<qint64>::max())));
    return double(covered) / double(best);
}

} // namespace fardello::fewest
