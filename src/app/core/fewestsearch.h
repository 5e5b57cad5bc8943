#pragma once

// The searches behind the "Fewest media" optimiser: the local search that finds plans with one
// medium fewer, the exact search that either finds one or proves that none exists (both on one
// part of a plan), and the dives and the branch and price through the pattern LP (on the whole
// plan). They see weights
// and media as plain numbers; none knows about trees.

#include "app/core/packbounds.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace fardello::fewest {

// The items of one medium, as indexes into the weights.
using Bin = std::vector<int>;
using Bins = std::vector<Bin>;

// What the searches may spend: a count of work units (each search charges for the steps it
// takes: media and exchanges looked at, nodes and completions of the exact search; a few million
// a second on a current machine), a clock and the user's Cancel. The count makes a result
// independent of the machine's speed whenever it runs out before the clock.
class Budget {
public:
    using Clock = std::chrono::steady_clock;

    Budget(qint64 work, Clock::duration time, const std::atomic<bool>* cancel = nullptr);

    // Spends units; false once anything says stop, or the stop set for one phase is reached.
    bool Spend(qint64 units);
    // Looks at the clock and the user's Cancel now, before a step too large to be cut short;
    // false when the budget says stop.
    bool Poll()
    {
        if (!m_out)
            Check();
        return !Stopped();
    }
    // Out: the work, the time or the user ended the whole search. Stopped: that, or this phase's end.
    bool Out() const { return m_out; }
    bool Stopped() const { return m_out || m_used >= m_stop; }
    qint64 Used() const { return m_used; }
    qint64 Left() const { return m_out ? 0 : m_limit - m_used; }
    // What this phase may still spend.
    qint64 Room() const { return Stopped() ? 0 : m_stop - m_used; }
    // A phase that may spend at most units more (and no more than the phase around it);
    // the end of the phase around it comes back with the object.
    class Phase {
    public:
        Phase(Budget& budget, qint64 units) : m_budget(budget), m_outer(budget.m_stop)
        {
            m_budget.m_stop = std::min(m_outer, m_budget.m_used + std::max<qint64>(units, 0));
        }
        ~Phase() { m_budget.m_stop = m_outer; }
        Phase(const Phase&) = delete;
        Phase& operator=(const Phase&) = delete;

    private:
        Budget& m_budget;
        qint64 m_outer;
    };
    // How far the budget is used, 0 to 1: the larger share of the work and of the time.
    double Fraction() const;
    // Called now and then (about every 50 ms) while work is spent.
    std::function<void()> OnTick;

private:
    void Check();

    qint64 m_limit;
    qint64 m_stop;
    qint64 m_used = 0;
    qint64 m_sinceCheck = 0;
    Clock::time_point m_start;
    Clock::time_point m_deadline;
    Clock::time_point m_lastTick;
    const std::atomic<bool>* m_cancel;
    bool m_out = false;
};

// Tries to put the items of start's media into one medium fewer, with a tabu search over
// swaps between a medium and the items not yet placed (after Buljubasic and Vasquez's
// consistent neighbourhood search), until the budget stops it. Deterministic for a given seed.
std::optional<Bins> ReduceByLocalSearch(const std::vector<qint64>& weights, qint64 capacity, const Bins& start, Budget& budget,
                                        quint64 seed);

enum class Exact { Found, Infeasible, Unknown };
// Which item each node of the exact search places: the heaviest left (cheap nodes, best for
// proving that no plan exists), or the one with the fewest ways to complete its medium (dearer
// nodes that find tight plans far sooner).
enum class Branching { Heaviest, FewestWays };

// Bin completion (Korf's algorithm with Martello and Toth's dominance and L2 at every node):
// can the items go onto that many media? Found fills found; Unknown when the budget ran out.
Exact PackExactly(const std::vector<qint64>& weights, qint64 capacity, qint64 media, Budget& budget, Bins* found,
                  Branching branching = Branching::Heaviest);

class PatternLp;
// Tries to put the items (weights heaviest first) onto at most that many media by diving
// through the pattern LP of their kinds, with round-and-repair at every step, and at most that
// many discrepancies (a pattern other than the LP's first choice) along the way; nullopt when
// the budget stops it or the dive fails. The LP ends with the demands it had.
std::optional<Bins> PackByPatterns(const std::vector<qint64>& weightsHeaviestFirst, qint64 capacity, qint64 media, PatternLp& lp,
                                   Budget& budget, int discrepancies);

struct PatternArc;
// A complete search for a plan of at most a given number of media: branch and price over the
// pattern LP of the items' own weights. A node limits how many media put an item of a kind at a
// level of their layout (an arc: the items of a medium laid out heaviest first), so that the
// pricing stays a knapsack, by levels; a node whose LP bound (Farley's, exact) needs more media
// is cut, one whose arcs all carry whole numbers of media is a plan. Depth first, more media on
// the arc first. It carries on from one call to the next, with the same or fewer media: what it
// cut for more media holds for fewer. Once it runs out of nodes, no plan of that many media
// exists.
class PatternTree {
public:
    // At each node the LP's patterns rounded down and the rest packed by first fit may already
    // make a plan (round and repair); without it, plans come only from whole LP solutions.
    PatternTree(const std::vector<qint64>& weightsHeaviestFirst, qint64 capacity, bool roundAndRepair = true);
    ~PatternTree();
    PatternTree(const PatternTree&) = delete;
    PatternTree& operator=(const PatternTree&) = delete;

    // False when the weights need a coarser grid than their own unit, or too large a table for
    // the knapsack by levels: on rounded sizes the tree could not prove anything.
    bool Usable() const { return m_lp != nullptr; }
    // Exhausted: no plan of that many media. Open: out of nodes, but some node was left
    // undecided (the LP could not settle it), so nothing is proven.
    enum class Outcome { Found, Exhausted, Open, Stopped };
    Outcome Search(Budget& budget, qint64 media, Bins& found);
    // Starts the master off with the patterns of another LP over the same kinds.
    void AddPatterns(const PatternLp& from);
    // Nodes solved so far.
    qint64 Nodes() const { return m_nodes; }

private:
    struct Branch;
    bool Evaluate(Budget& budget, qint64 media, Bins& found);
    bool RoundAndRepair(Budget& budget, qint64 media, Bins& found) const;
    bool Backtrack(Budget& budget);
    bool Decompose(const std::vector<std::pair<PatternArc, qint64>>& flows, Bins& found) const;

    const std::vector<qint64>& m_w;
    const bool m_roundAndRepair;
    std::unique_ptr<PatternLp> m_lp;
    std::vector<std::vector<int>> m_items; // of each kind, heaviest first
    std::vector<Branch> m_path;
    bool m_evaluate = true;
    bool m_done = false;
    bool m_open = false;
    qint64 m_nodes = 0;
};

// The pattern LP's part in the "Fewest media" search, continued from one slice of work to the
// next: its bound, and once that is settled, its dives. The LP starts from the plan it is first
// given.
class PatternSearch {
public:
    PatternSearch(const std::vector<qint64>& weightsHeaviestFirst, qint64 capacity);
    ~PatternSearch();
    PatternSearch(const PatternSearch&) = delete;
    PatternSearch& operator=(const PatternSearch&) = delete;

    // Works on the bound until it is settled, reaches enough or the budget stops; answers the
    // bound so far (0 before any).
    qint64 Bound(Budget& budget, const Bins& plan, qint64 enough, qint64 known);
    bool BoundSettled() const { return m_settled; }
    // The next dive for a plan of at most that many media; each dive allows one discrepancy
    // more than the one before.
    std::optional<Bins> Dive(Budget& budget, const Bins& plan, qint64 media);
    // The branch and price, continued, for a plan of at most that many media (the whole plan's
    // items); Proven() rises when it shows that none exists.
    std::optional<Bins> Branch(Budget& budget, qint64 media);
    // No plan uses fewer media than this, by the branch and price (0 before it proves anything).
    qint64 Proven() const { return m_proven; }

private:
    PatternLp& Lp(const Bins& plan, Budget& budget);

    const std::vector<qint64>& m_w;
    const qint64 m_capacity;
    std::unique_ptr<PatternLp> m_lp;
    std::unique_ptr<PatternTree> m_tree;
    qint64 m_proven = 0;
    qint64 m_bound = 0;
    bool m_settled = false;
    int m_dives = 0;
};

} // namespace fardello::fewest
