#include "app/core/fewestsearch.h"
#include "app/core/patternlp.h"

#include <algorithm>

namespace fardello::fewest {

namespace {

// Cells of the pattern LP's knapsack table: the grid of its sizes is chosen to stay below this.
constexpr qint64 LpCells = 1 << 21;

} // namespace

PatternSearch::PatternSearch(const std::vector<qint64>& w, qint64 capacity)
    : m_w(w), m_capacity(capacity), m_classes(WeightClasses::FromHeaviestFirst(w))
{
}

PatternSearch::~PatternSearch() = default;

std::unique_ptr<PatternLp> PatternSearch::MakeLp(bool roundedDown, const Bins& plan) const
{
    auto lp = std::make_unique<PatternLp>(MakeKinds(m_classes, m_capacity, roundedDown, LpCells));
    // The plan's own media start the master off.
    const PatternKinds& kinds = lp->Kinds();
    std::vector<qint64> copies(kinds.Size());
    for (const Bin& bin : plan) {
        std::fill(copies.begin(), copies.end(), 0);
        for (int i : bin) {
            const qint64 x = m_w[size_t(i)];
            const size_t cls = size_t(std::partition_point(m_classes.weight.begin(), m_classes.weight.end(), [x](qint64 y) { return y > x; })
                                      - m_classes.weight.begin());
            const size_t k = kinds.KindOf(cls);
            if (k < copies.size())
                ++copies[k];
        }
        lp->AddPattern(copies);
    }
    return lp;
}

qint64 PatternSearch::Bound(Budget& budget, const Bins& plan, qint64 enough, qint64 known)
{
    if (m_settled)
        return m_bound;
    if (!m_boundLp)
        m_boundLp = MakeLp(true, plan);
    m_settled = m_boundLp->Solve(budget, enough, known) != PatternLp::Result::Stopped;
    m_bound = std::max(m_bound, m_boundLp->Bound());
    return m_bound;
}

std::optional<Bins> PatternSearch::Dive(Budget& budget, const Bins& plan, qint64 media)
{
    if (!m_diveLp)
        m_diveLp = m_boundLp && m_boundLp->Kinds().unit == 1 ? std::move(m_boundLp) : MakeLp(false, plan);
    return PackByPatterns(m_w, m_capacity, media, *m_diveLp, budget, m_dives++);
}

} // namespace fardello::fewest
