// The LP-guided search of the "Fewest media" optimiser. It looks for a plan with at most a given
// number of media by diving through the pattern LP:
//  - at every step the LP of what is left is solved (new patterns priced as they are needed);
//  - patterns the LP uses a whole number of times or more are fixed that many times at once;
//  - otherwise one pattern is fixed once: the one the LP uses most, and, on the way back, the
//    next ones (a limited-discrepancy search over that choice: the LP of what is left is
//    a covering LP with smaller demands, so the pricing stays the same knapsack);
//  - a step whose LP already needs more media than are left is abandoned;
//  - at every step the patterns used a whole number of times are also tried with the rest of
//    the items packed by first fit or, when few are left, by the exact search (round and
//    repair); when the budget runs out, what the master has so far is rounded that way.
// A medium of a pattern holds items of its kinds, or lighter ones where a kind has none left,
// as the LP's exchange columns allow. The LP's demands are put back as they were before it
// returns.

#include "app/core/fewestsearch.h"
#include "app/core/packer.h"
#include "app/core/patternlp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fardello::fewest {

namespace {

// The LP's values within this of a whole number count as whole.
constexpr double Whole = 1e-6;
// What is left after rounding goes to the exact search when it has at most this many items,
// for at most RepairWork units.
constexpr size_t RepairItems = 40;
constexpr qint64 RepairWork = 5000;

class Dive {
public:
    Dive(const std::vector<qint64>& w, qint64 capacity, qint64 media, PatternLp& lp, Budget& budget, int discrepancies)
        : m_w(w), m_capacity(capacity), m_media(media), m_lp(lp), m_budget(budget), m_kinds(lp.Kinds()), m_discrepancies(discrepancies)
    {
        m_items = m_kinds.Items(w, WeightClasses::FromHeaviestFirst(w));
        for (size_t k = 0; k < m_kinds.Size(); ++k)
            m_start.push_back(m_lp.Demand(k));
    }

    std::optional<Bins> Run()
    {
        // The LP must cover all the items, as every dive leaves it.
        for (size_t k = 0; k < m_kinds.Size(); ++k)
            if (qint64(m_items[k].size()) != m_start[k])
                return std::nullopt;
        const bool found = Step(m_discrepancies);
        for (size_t k = 0; k < m_kinds.Size(); ++k)
            m_lp.SetDemand(k, m_start[k]);
        if (!found)
            return std::nullopt;
        return std::move(m_found);
    }

private:
    // A pattern, or one medium of the plan: how many items of each kind it holds (kinds in
    // order, none twice).
    using Medium = std::vector<std::pair<size_t, qint64>>;

    static Medium Sparse(const std::vector<qint64>& copies)
    {
        Medium medium;
        for (size_t k = 0; k < copies.size(); ++k)
            if (copies[k] > 0)
                medium.push_back({k, copies[k]});
        return medium;
    }

    // The items a medium of the pattern takes from the demand: its copies of each kind, and,
    // where a kind needs fewer, lighter items in their place (a place fits any lighter item).
    // The LP covers items that way through its exchange columns.
    static Medium Take(const Medium& pattern, std::vector<qint64>& demand)
    {
        Medium medium;
        qint64 spare = 0;
        size_t j = 0;
        for (size_t k = pattern.empty() ? demand.size() : pattern.front().first; k < demand.size(); ++k) {
            qint64 places = spare;
            if (j < pattern.size() && pattern[j].first == k)
                places += pattern[j++].second;
            else if (places == 0 && j == pattern.size())
                break;
            const qint64 taken = std::min(places, demand[k]);
            if (taken > 0) {
                medium.push_back({k, taken});
                demand[k] -= taken;
            }
            spare = places - taken;
        }
        return medium;
    }

    bool Step(int discrepancies)
    {
        const bool stopped = m_lp.Solve(m_budget, std::numeric_limits<qint64>::max()) == PatternLp::Result::Stopped;
        if (!stopped && qint64(m_fixed.size()) + qint64(std::ceil(m_lp.Value() - Whole)) > m_media)
            return false;
        // The patterns the LP uses, by content: the master may drop patterns further down.
        std::vector<std::pair<Medium, double>> used;
        for (size_t p = 0; p < m_lp.Patterns(); ++p) {
            const double x = m_lp.Amount(p);
            if (x > Whole)
                used.push_back({Sparse(m_lp.Pattern(p)), x});
        }
        // A whole LP solution is a plan: rounding it leaves nothing over. When the budget ran
        // out, what the master has so far is rounded all the same: a large plan gets a good
        // part of its gain from the first rounding.
        if (RoundAndRepair(used))
            return true;
        if (stopped)
            return false;

        // The patterns used a whole number of times or more, fixed at once.
        const size_t depth = m_fixed.size();
        for (const auto& [p, x] : used)
            if (x >= 1 - Whole)
                Fix(p, qint64(std::floor(x + Whole)));
        if (m_fixed.size() > depth) {
            const bool found = Step(discrepancies);
            Unfix(depth);
            return found;
        }
        // Otherwise the pattern used most, then the next ones while discrepancies are left.
        std::stable_sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        size_t tried = 0;
        for (const auto& [p, x] : used) {
            if (std::find(m_tabu.begin(), m_tabu.end(), p) != m_tabu.end())
                continue;
            if (int(tried) > discrepancies)
                break;
            Fix(p, 1);
            const bool found = Step(discrepancies - int(tried));
            Unfix(depth);
            if (found)
                return true;
            if (m_budget.Stopped())
                return false;
            // The next choices leave this pattern to the LP, without fixing it.
            m_tabu.push_back(p);
            ++tried;
        }
        m_tabu.resize(m_tabu.size() - tried);
        return false;
    }

    void Fix(const Medium& pattern, qint64 times)
    {
        std::vector<qint64> demand(m_kinds.Size());
        for (size_t k = 0; k < demand.size(); ++k)
            demand[k] = m_lp.Demand(k);
        for (qint64 t = 0; t < times; ++t)
            m_fixed.push_back(Take(pattern, demand));
        for (size_t k = 0; k < demand.size(); ++k)
            m_lp.SetDemand(k, demand[k]);
    }

    void Unfix(size_t depth)
    {
        while (m_fixed.size() > depth) {
            for (const auto& [k, n] : m_fixed.back())
                m_lp.SetDemand(k, m_lp.Demand(k) + n);
            m_fixed.pop_back();
        }
    }

    // The fixed media and the LP's patterns rounded down go onto media; the items left over
    // are packed by first fit or the exact search. True when that makes few enough media.
    bool RoundAndRepair(const std::vector<std::pair<Medium, double>>& used)
    {
        std::vector<Medium> media = m_fixed;
        std::vector<qint64> demand(m_kinds.Size());
        for (size_t k = 0; k < demand.size(); ++k)
            demand[k] = m_lp.Demand(k);
        for (const auto& [p, x] : used)
            for (qint64 t = qint64(std::floor(x + Whole)); t > 0; --t)
                media.push_back(Take(p, demand));
        // The rest, heaviest first.
        std::vector<int> rest;
        for (size_t k = 0; k < demand.size(); ++k)
            for (qint64 j = 0; j < demand[k]; ++j)
                rest.push_back(m_items[k][m_items[k].size() - size_t(j) - 1]);
        if (rest.empty())
            return qint64(media.size()) <= m_media && Assemble(media, {}, {});
        if (qint64(media.size()) >= m_media)
            return false;
        std::stable_sort(rest.begin(), rest.end(), [this](int a, int b) { return m_w[size_t(a)] > m_w[size_t(b)]; });
        std::vector<qint64> weights;
        for (int i : rest)
            weights.push_back(m_w[size_t(i)]);
        const PackResult firstFit = PackMedia(weights, m_capacity);
        m_budget.Spend(1 + qint64(weights.size()) / 8);
        if (qint64(media.size() + firstFit.left.size()) <= m_media) {
            Bins bins(firstFit.left.size());
            for (size_t j = 0; j < rest.size(); ++j)
                bins[size_t(firstFit.medium[j])].push_back(int(j));
            return Assemble(media, rest, bins);
        }
        if (rest.size() <= RepairItems) {
            Bins bins;
            const Budget::Phase phase(m_budget, RepairWork);
            if (PackExactly(weights, m_capacity, m_media - qint64(media.size()), m_budget, &bins, Branching::FewestWays) == Exact::Found)
                return Assemble(media, rest, bins);
        }
        return false;
    }

    // The plan: the media filled with items of their kinds (the first items of each), then
    // the media of the rest (indexes into rest).
    bool Assemble(const std::vector<Medium>& media, const std::vector<int>& rest, const Bins& restBins)
    {
        std::vector<size_t> next(m_kinds.Size(), 0);
        Bins plan;
        for (const Medium& medium : media) {
            Bin bin;
            for (const auto& [k, n] : medium)
                for (qint64 j = 0; j < n; ++j)
                    bin.push_back(m_items[k][next[k]++]);
            plan.push_back(std::move(bin));
        }
        for (const Bin& b : restBins) {
            Bin bin;
            for (int j : b)
                bin.push_back(rest[size_t(j)]);
            plan.push_back(std::move(bin));
        }
        m_found = std::move(plan);
        return true;
    }

    const std::vector<qint64>& m_w;
    const qint64 m_capacity;
    const qint64 m_media;
    PatternLp& m_lp;
    Budget& m_budget;
    const PatternKinds& m_kinds;
    const int m_discrepancies;
    std::vector<std::vector<int>> m_items;
    std::vector<qint64> m_start;
    std::vector<Medium> m_fixed;
    std::vector<Medium> m_tabu;
    Bins m_found;
};

} // namespace

std::optional<Bins> PackByPatterns(const std::vector<qint64>& weightsHeaviestFirst, qint64 capacity, qint64 media, PatternLp& lp,
                                   Budget& budget, int discrepancies)
{
    return Dive(weightsHeaviestFirst, capacity, media, lp, budget, discrepancies).Run();
}

} // namespace fardello::fewest
