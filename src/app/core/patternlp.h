#pragma once

// The pattern LP of the "Fewest media" optimiser (Gilmore and Gomory): how many media of each
// packing pattern (a set of items that fits on one medium) cover every item, at the least total,
// relaxed to fractions. Column generation: a master LP over the patterns found so far, solved
// with COIN-OR CLP, and a bounded knapsack that finds the pattern the master's duals value most.
// Its optimum is within one medium of the best plan on nearly every instance, far closer than
// the other bounds when items are large. The bound drawn from it is exact (Farley's bound from
// the duals, scaled to integers and priced by an exact knapsack), so floating point can make it
// weaker but never wrong.

#include "app/core/fewestsearch.h"
#include "app/core/packknapsack.h"

#include <QtGlobal>

#include <memory>
#include <set>
#include <vector>

class ClpSimplex;

namespace fardello::fewest {

// The items as kinds for the LP: sizes in units of the LP (a unit is one or more weight units,
// so that the knapsack's table stays small), rounded up, so that every pattern of the kinds fits
// a medium whichever items of its kinds it holds; heaviest first, with how many items each holds.
struct PatternKinds {
    qint64 unit = 1; // weight units per unit of the LP
    qint64 capacity = 0; // in units
    std::vector<qint64> size; // in units, each at least 1
    std::vector<qint64> count;
    // Kind k holds the weight classes [firstClass[k], firstClass[k + 1]).
    std::vector<size_t> firstClass;

    size_t Size() const { return size.size(); }
    // The kind that holds weight class c.
    size_t KindOf(size_t cls) const;
    // The items of each kind (indexes into w, heaviest first, as the classes were made of w);
    // weightless items belong to none.
    std::vector<std::vector<int>> Items(const std::vector<qint64>& w, const WeightClasses& classes) const;
};

// The classes on the finest grid whose knapsack table has at most maxCells cells.
PatternKinds MakeKinds(const WeightClasses& classes, qint64 capacity, qint64 maxCells);

// Where an item of a kind lies on a medium of a pattern: the items of a pattern are laid out
// heaviest kind first from the start of the medium, so that every set of items has one layout,
// and an arc is a kind and the level (in units) where one of its items starts.
struct PatternArc {
    size_t kind = 0;
    qint64 level = 0;
    bool operator==(const PatternArc&) const = default;
    auto operator<=>(const PatternArc&) const = default;
};

class PatternLp {
public:
    // The master starts with one pattern per kind (as many of it as fit), so that it always has
    // a solution. A master that will carry limits on arcs (branching) also gets a dear column
    // that covers every row, so that it stays solvable whatever the limits.
    explicit PatternLp(PatternKinds kinds, bool branching = false);
    ~PatternLp();
    PatternLp(const PatternLp&) = delete;
    PatternLp& operator=(const PatternLp&) = delete;

    const PatternKinds& Kinds() const { return m_kinds; }

    // Adds a pattern (copies of each kind); false when it was there already, or does not fit.
    bool AddPattern(const std::vector<qint64>& copies);

    enum class Result { Optimal, Enough, Settled, Stopped };
    // Column generation until the master is optimal over all patterns (Optimal), the bound
    // reaches enough (Enough), or, when settle is not negative, the master's value rounded up is
    // no more than the bound or settle (a bound known from elsewhere): the bound cannot rise
    // beyond that (Settled). Stopped when the budget ran out first.
    Result Solve(Budget& budget, qint64 enough, qint64 settle = -1);

    // No plan of the demands uses fewer media than this (0 until Solve has run).
    qint64 Bound() const { return m_bound; }
    // The master's value, and the amount of each of its patterns.
    double Value() const { return m_value; }
    size_t Patterns() const { return m_patterns.size(); }
    const std::vector<qint64>& Pattern(size_t p) const { return m_patterns[p]; }
    double Amount(size_t p) const;

    // The items of each kind still to be covered (at first, all of them); changing a demand
    // resets the bound.
    qint64 Demand(size_t kind) const { return m_demand[kind]; }
    void SetDemand(size_t kind, qint64 items);

    // The arcs of a pattern's layout, by level.
    std::vector<PatternArc> Arcs(const std::vector<qint64>& copies) const;
    // Limits the number of media whose layout uses the arc to [lower, upper] (a branch), on a
    // master made for branching over kinds of one weight unit; the limits come off last first.
    // The pricing then values each arc by its limits' duals: a knapsack by levels.
    void PushArcLimit(PatternArc arc, qint64 lower, qint64 upper);
    void PopArcLimit();
    size_t ArcLimits() const { return m_limits.size(); }
    // The last Solve's optimum needs the dear column: the master cannot cover the demands
    // within the limits with the patterns it has at any price it was willing to weigh.
    bool Uncovered() const { return m_uncovered; }

private:
    struct ArcLimit {
        PatternArc arc;
        qint64 lower;
        qint64 upper;
    };
    double Price(Budget& budget, const std::vector<double>& dual, std::vector<qint64>& copies);
    double PriceByLevels(Budget& budget, const std::vector<double>& dual, std::vector<qint64>& copies);
    double ValueOf(const std::vector<double>& dual, const std::vector<qint64>& copies) const;
    void Purge();

    PatternKinds m_kinds;
    std::unique_ptr<ClpSimplex> m_master;
    std::vector<std::vector<qint64>> m_patterns;
    std::set<std::vector<qint64>> m_known;
    std::vector<qint64> m_demand;
    size_t m_exchanges = 0; // the master's first columns
    BoundedKnapsack m_knapsack;
    std::vector<KnapsackItem> m_items;
    std::vector<qint64> m_relaxed;
    qint64 m_bound = 0;
    double m_value = 0;
    // The best of Farley's bounds since the demands last changed, as a number.
    double m_lagrangian = 0;
    bool m_rowsChanged = false;
    bool m_solved = false;
    // Branching: the dear column (at index m_exchanges - 1, its price) and the arc limits,
    // rows after the kinds' rows.
    bool m_branching = false;
    double m_dearPrice = 0;
    bool m_uncovered = false;
    std::vector<ArcLimit> m_limits;
    // The table of the knapsack by levels: the copies taken of each kind to end at each level.
    std::vector<qint64> m_levelBest;
    std::vector<qint64> m_levelNext;
    std::vector<qint32> m_levelCopies;
};

} // namespace fardello::fewest
