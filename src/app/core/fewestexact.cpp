// The exact search of the "Fewest media" optimiser: bin completion. Media are filled one at a
// time, each around one item left (the heaviest, or the one with the fewest ways to complete its
// medium); the search branches over the ways to complete that medium, fullest first, keeping
// only completions that no other completion dominates:
//  - maximal: no item left out would still fit;
//  - no single swap up: no item left out is heavier than a chosen one by at most the room left
//    (swapping them would fill the medium better with an item at least as hard to place);
//  - when at most one more item can fit, only the heaviest that fits is worth trying.
// Any plan can be turned into one whose medium around the chosen item is such a completion, so
// nothing is lost. Items of equal weight are one class with a count, so no two branches differ
// only by which of two equal items they took. Every node also checks L2 of what is left against
// the media left, and the room that may stay empty in all (the media times the capacity less the
// total weight) bounds every completion.

#include "app/core/fewestsearch.h"

#include <algorithm>
#include <limits>

namespace fardello::fewest {

namespace {

// Completions beyond this many for one medium are not tried; the search then answers Unknown
// rather than Infeasible.
constexpr size_t CompletionLimit = 5000;
// Each node counts the ways to complete a medium for up to ProbeClasses of the heaviest
// classes, stopping at ProbeLimit ways.
constexpr size_t ProbeClasses = 64;
constexpr size_t ProbeLimit = 16;

class BinCompletion {
public:
    BinCompletion(const std::vector<qint64>& w, qint64 capacity, Budget& budget, Branching branching)
        : m_capacity(capacity), m_budget(budget), m_probeClasses(branching == Branching::FewestWays ? ProbeClasses : 0)
    {
        std::vector<int> order(w.size());
        for (size_t i = 0; i < w.size(); ++i)
            order[i] = int(i);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return w[size_t(a)] > w[size_t(b)]; });
        for (int i : order) {
            const qint64 x = w[size_t(i)];
            // Weightless items go anywhere: onto the first medium at the end.
            if (x <= 0) {
                m_weightless.push_back(i);
                continue;
            }
            if (m_weight.empty() || m_weight.back() != x) {
                m_weight.push_back(x);
                m_count.push_back(0);
                m_items.emplace_back();
            }
            ++m_count.back();
            m_items.back().push_back(i);
        }
        m_total = 0;
        for (qint64 x : w)
            m_total += x;
    }

    Exact Run(qint64 media, Bins* found)
    {
        if (media <= 0 || (!m_weight.empty() && m_weight.front() > m_capacity))
            return Exact::Infeasible;
        const Wide waste = Wide(m_capacity) * media - m_total;
        if (waste < 0)
            return Exact::Infeasible;
        switch (Search(0, media, waste)) {
        case Outcome::Found:
            if (found)
                *found = Assignment();
            return Exact::Found;
        case Outcome::None:
            return m_incomplete ? Exact::Unknown : Exact::Infeasible;
        case Outcome::Stopped:
            break;
        }
        return Exact::Unknown;
    }

private:
    enum class Outcome { Found, None, Stopped };
    struct Part {
        size_t cls;
        qint64 count;
    };
    struct Completion {
        std::vector<Part> parts;
        Wide sum = 0;
    };

    Outcome Search(size_t from, qint64 mediaLeft, Wide wasteLeft)
    {
        while (from < m_weight.size() && m_count[from] == 0)
            ++from;
        if (from == m_weight.size())
            return Outcome::Found;
        if (mediaLeft == 0)
            return Outcome::None;
        if (!m_budget.Spend(2 + qint64(m_weight.size() - from) / 8))
            return Outcome::Stopped;
        if (RemainingL2(from) > mediaLeft)
            return Outcome::None;

        // Branch on the item with the fewest ways to complete its medium (among the heaviest
        // classes): an item with one way is placed without branching, one with none ends the
        // node. When every item has many ways, the heaviest is taken, as in plain bin completion.
        size_t branch = from;
        std::vector<Completion> options;
        bool chosen = false;
        size_t probed = 0;
        m_generated = 0;
        for (size_t c = from; c < m_weight.size() && probed < m_probeClasses; ++c) {
            if (m_count[c] == 0)
                continue;
            ++probed;
            --m_count[c];
            std::vector<Completion> ways = Completions(c, wasteLeft, ProbeLimit);
            ++m_count[c];
            if (ways.empty())
                return Outcome::None;
            if (!m_truncated && (!chosen || ways.size() < options.size())) {
                branch = c;
                options = std::move(ways);
                chosen = true;
                if (options.size() == 1)
                    break;
            }
        }
        if (!chosen) {
            --m_count[from];
            options = Completions(from, wasteLeft, CompletionLimit);
            ++m_count[from];
            m_incomplete |= m_truncated;
        }
        if (!m_budget.Spend(qint64(m_generated / 8)))
            return Outcome::Stopped;

        const qint64 room = m_capacity - m_weight[branch];
        --m_count[branch];
        Outcome outcome = Outcome::None;
        for (const Completion& c : options) {
            for (const Part& p : c.parts)
                m_count[p.cls] -= p.count;
            std::vector<Part> bin = c.parts;
            bin.push_back({branch, 1});
            m_path.push_back(std::move(bin));
            outcome = Search(from, mediaLeft - 1, wasteLeft - (room - c.sum));
            if (outcome == Outcome::Found)
                return outcome;
            m_path.pop_back();
            for (const Part& p : c.parts)
                m_count[p.cls] += p.count;
            if (outcome == Outcome::Stopped)
                break;
            outcome = Outcome::None;
        }
        ++m_count[branch];
        return outcome;
    }

    qint64 RemainingL2(size_t from) const
    {
        WeightClasses left;
        for (size_t i = from; i < m_weight.size(); ++i) {
            if (m_count[i] > 0) {
                left.weight.push_back(m_weight[i]);
                left.count.push_back(m_count[i]);
            }
        }
        return MartelloTothL2(left, m_capacity);
    }

    // The undominated ways to complete a medium holding an item of class owner with what is
    // left (the owner's own item already taken out), leaving at most wasteLeft empty, fullest
    // first; at most cap of them (m_truncated tells).
    std::vector<Completion> Completions(size_t owner, Wide wasteLeft, size_t cap)
    {
        const qint64 room = m_capacity - m_weight[owner];
        m_room = room;
        m_low = Wide(room) - wasteLeft;
        m_cap = cap;
        m_truncated = false;
        m_found.clear();
        m_chosen.clear();
        m_suffix.assign(m_weight.size() + 1, 0);
        m_lightest = std::numeric_limits<qint64>::max();
        for (size_t i = m_weight.size(); i-- > 0;) {
            m_suffix[i] = m_suffix[i + 1] + Wide(m_weight[i]) * m_count[i];
            if (m_count[i] > 0)
                m_lightest = std::min(m_lightest, m_weight[i]);
        }
        Generate(0, 0, Wide(room) + 1, std::numeric_limits<qint64>::max());
        std::stable_sort(m_found.begin(), m_found.end(), [](const Completion& a, const Completion& b) { return a.sum > b.sum; });
        return std::move(m_found);
    }

    // limit: the room finally left must stay below it (maximality and the swap rule);
    // guard: the lightest weight left out on purpose so far (heavier than anything to come).
    void Generate(size_t i, Wide sum, Wide limit, qint64 guard)
    {
        ++m_generated;
        if (m_found.size() >= m_cap) {
            m_truncated = true;
            return;
        }
        const Wide rest = m_room - sum;
        // Skip to the heaviest class left that still fits.
        i = size_t(std::partition_point(m_weight.begin() + qint64(i), m_weight.end(), [rest](qint64 x) { return x > rest; })
                   - m_weight.begin());
        while (i < m_weight.size() && m_count[i] == 0)
            ++i;
        const Wide need = std::max(m_low, Wide(m_room) - limit + 1);
        if (i == m_weight.size()) {
            if (sum >= need)
                m_found.push_back({m_chosen, sum});
            return;
        }
        if (sum + m_suffix[i] < need)
            return;
        const qint64 x = m_weight[i];
        // At most one more item fits: only the heaviest that fits is worth taking.
        if (rest < 2 * Wide(m_lightest)) {
            const Wide newLimit = guard == std::numeric_limits<qint64>::max() ? limit : std::min(limit, Wide(guard) - x);
            m_chosen.push_back({i, 1});
            Generate(m_weight.size(), sum + x, newLimit, guard);
            m_chosen.pop_back();
            return;
        }
        const qint64 most = qint64(std::min<Wide>(m_count[i], rest / x));
        for (qint64 c = most; c >= 0; --c) {
            Wide newLimit = limit;
            qint64 newGuard = guard;
            if (c < m_count[i]) {
                newLimit = std::min(newLimit, Wide(x));
                newGuard = x;
            }
            if (c > 0 && guard != std::numeric_limits<qint64>::max())
                newLimit = std::min(newLimit, Wide(guard) - x);
            if (c > 0)
                m_chosen.push_back({i, c});
            Generate(i + 1, sum + Wide(x) * c, newLimit, newGuard);
            if (c > 0)
                m_chosen.pop_back();
            if (m_truncated)
                return;
        }
    }

    Bins Assignment() const
    {
        std::vector<size_t> next(m_items.size(), 0);
        Bins bins;
        for (const std::vector<Part>& parts : m_path) {
            Bin bin;
            for (const Part& p : parts)
                for (qint64 k = 0; k < p.count; ++k)
                    bin.push_back(m_items[p.cls][next[p.cls]++]);
            bins.push_back(std::move(bin));
        }
        if (!m_weightless.empty()) {
            if (bins.empty())
                bins.emplace_back();
            bins.front().insert(bins.front().end(), m_weightless.begin(), m_weightless.end());
        }
        return bins;
    }

    const qint64 m_capacity;
    Budget& m_budget;
    const size_t m_probeClasses;
    std::vector<qint64> m_weight; // distinct weights, heaviest first
    std::vector<qint64> m_count; // items of each weight not yet placed
    std::vector<std::vector<int>> m_items;
    std::vector<int> m_weightless;
    Wide m_total = 0;
    std::vector<std::vector<Part>> m_path;
    bool m_incomplete = false;

    // State of one completion enumeration.
    qint64 m_room = 0;
    Wide m_low = 0;
    qint64 m_lightest = 0;
    size_t m_cap = 0;
    bool m_truncated = false;
    size_t m_generated = 0;
    std::vector<Wide> m_suffix;
    std::vector<Part> m_chosen;
    std::vector<Completion> m_found;
};

} // namespace

Exact PackExactly(const std::vector<qint64>& weights, qint64 capacity, qint64 media, Budget& budget, Bins* found, Branching branching)
{
    return BinCompletion(weights, capacity, budget, branching).Run(media, found);
}

} // namespace fardello::fewest
