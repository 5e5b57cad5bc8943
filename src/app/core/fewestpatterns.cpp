#include "app/core/fewestsearch.h"
#include "app/core/patternlp.h"

#include <algorithm>

namespace fardello::fewest {

namespace {

// Cells of the pattern LP's knapsack tables: the grid of its sizes is chosen to stay below this.
constexpr qint64 LpCells = 1 << 21;

} // namespace

PatternSearch::PatternSearch(const std::vector<qint64>& w, qint64 capacity) : m_w(w), m_capacity(capacity) {}

PatternSearch::~PatternSearch() = default;

PatternLp& PatternSearch::Lp(const Bins& plan, Budget& budget)
{
    if (m_lp)
        return *m_lp;
    const WeightClasses classes = WeightClasses::FromHeaviestFirst(m_w);
    m_lp = std::make_unique<PatternLp>(MakeKinds(classes, m_capacity, LpCells));
    // The plan's own media start the master off (those that fit the grid).
    const PatternKinds& kinds = m_lp->Kinds();
    std::vector<qint64> copies(kinds.Size());
    for (const Bin& bin : plan) {
        std::fill(copies.begin(), copies.end(), 0);
        for (int i : bin) {
            const qint64 x = m_w[size_t(i)];
            const auto cls = std::partition_point(classes.weight.begin(), classes.weight.end(), [x](qint64 y) { return y > x; });
            ++copies[kinds.KindOf(size_t(cls - classes.weight.begin()))];
        }
        m_lp->AddPattern(copies);
    }
    // Some tens of instructions for each class and for each kind of each medium.
    budget.Spend(qint64((classes.Size() * 8 + plan.size() * kinds.Size()) / 64) + 1);
    return *m_lp;
}

qint64 PatternSearch::Bound(Budget& budget, const Bins& plan, qint64 enough, qint64 known)
{
    if (!m_settled && budget.Poll()) {
        PatternLp& lp = Lp(plan, budget);
        m_settled = lp.Solve(budget, enough, known) != PatternLp::Result::Stopped;
        m_bound = std::max(m_bound, lp.Bound());
    }
    return m_bound;
}

std::optional<Bins> PatternSearch::Branch(Budget& budget, qint64 media)
{
    if (media < m_proven || !budget.Poll())
        return std::nullopt;
    if (!m_tree) {
        m_tree = std::make_unique<PatternTree>(m_w, m_capacity);
        // The dives' master holds the patterns that matter, when its kinds are the weights.
        if (m_tree->Usable() && m_lp && m_lp->Kinds().unit == 1)
            m_tree->AddPatterns(*m_lp);
        // Some tens of instructions for each item.
        budget.Spend(qint64(m_w.size()) / 32 + 1);
    }
    Bins found;
    switch (m_tree->Search(budget, media, found)) {
    case PatternTree::Outcome::Found:
        return found;
    case PatternTree::Outcome::Exhausted:
        m_proven = std::max(m_proven, media + 1);
        break;
    default:
        break;
    }
    return std::nullopt;
}

std::optional<Bins> PatternSearch::Dive(Budget& budget, const Bins& plan, qint64 media)
{
    if (!m_lp && !budget.Poll())
        return std::nullopt;
    return PackByPatterns(m_w, m_capacity, media, Lp(plan, budget), budget, m_dives++);
}

} // namespace fardello::fewest
