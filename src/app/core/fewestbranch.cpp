// Branch and price for the "Fewest media" search: the one part of it that can show that no plan
// with a given number of media exists when the pattern LP's bound is below it.
//
// The branching is on arcs (a kind and the level where one of its items starts, in a medium's
// items laid out heaviest kind first), as in the arc-flow model, rather than on pairs of items
// (Ryan and Foster): items here are kinds with counts, not single items, and a limit on an arc
// only changes the values of one kind at one level in the pricing, which stays a knapsack that
// walks the kinds in layout order over the levels. Every plan has one layout per medium, so the
// two children of a node (at least f + 1 media on the arc, at most f) share out all the plans,
// and whole media counts on every arc decompose into media: the tree is complete.

#include "app/core/fewestsearch.h"
#include "app/core/packer.h"
#include "app/core/patternlp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace fardello::fewest {

namespace {

// The LP's values within this of a whole number count as whole.
constexpr double Whole = 1e-6;
// The knapsack by levels keeps the copies of every kind at every level: at most this many cells.
constexpr qint64 TreeCells = 1 << 22;

} // namespace

struct PatternTree::Branch {
    PatternArc arc;
    qint64 below; // the LP's media on the arc, rounded down
    bool second; // the branch with at most that many is under way
};

PatternTree::PatternTree(const std::vector<qint64>& w, qint64 capacity, bool roundAndRepair) : m_w(w), m_roundAndRepair(roundAndRepair)
{
    const WeightClasses classes = WeightClasses::FromHeaviestFirst(w);
    if (classes.Size() == 0 || capacity <= 0 || Wide(classes.Size()) * (Wide(capacity) + 1) > TreeCells)
        return;
    PatternKinds kinds = MakeKinds(classes, capacity, TreeCells);
    if (kinds.unit != 1 || kinds.Size() != classes.Size())
        return;
    m_items = kinds.Items(w, classes);
    m_lp = std::make_unique<PatternLp>(std::move(kinds), true);
}

PatternTree::~PatternTree() = default;

void PatternTree::AddPatterns(const PatternLp& from)
{
    if (!m_lp || from.Kinds().size != m_lp->Kinds().size || from.Kinds().capacity != m_lp->Kinds().capacity)
        return;
    for (size_t p = 0; p < from.Patterns(); ++p)
        m_lp->AddPattern(from.Pattern(p));
}

PatternTree::Outcome PatternTree::Search(Budget& budget, qint64 media, Bins& found)
{
    if (!m_lp)
        return Outcome::Open;
    while (!m_done) {
        if (!budget.Poll())
            return Outcome::Stopped;
        if (m_evaluate) {
            if (m_lp->Solve(budget, media + 1) == PatternLp::Result::Stopped)
                return Outcome::Stopped;
            m_evaluate = false;
            ++m_nodes;
            if (Evaluate(budget, media, found)) {
                // The node is looked at again with the fewer media the next call asks for.
                m_evaluate = true;
                return Outcome::Found;
            }
            if (m_evaluate)
                continue;
        }
        m_done = !Backtrack(budget);
    }
    return m_open ? Outcome::Open : Outcome::Exhausted;
}

// Cuts the node (nothing to do), finds its plan (true), or branches (m_evaluate set).
bool PatternTree::Evaluate(Budget& budget, qint64 media, Bins& found)
{
    if (m_lp->Bound() > media)
        return false;
    if (m_lp->Uncovered()) {
        m_open = true;
        return false;
    }
    // The media on each arc.
    budget.Spend(qint64(m_lp->Patterns()) / 16 + 1);
    std::map<PatternArc, double> flow;
    for (size_t p = 0; p < m_lp->Patterns(); ++p) {
        const double x = m_lp->Amount(p);
        if (x > Whole)
            for (const PatternArc& arc : m_lp->Arcs(m_lp->Pattern(p)))
                flow[arc] += x;
    }
    // The arc farthest from a whole number, the lowest first among equals.
    const PatternArc* pick = nullptr;
    double farthest = Whole;
    std::vector<std::pair<PatternArc, qint64>> whole;
    for (const auto& [arc, f] : flow) {
        const double off = std::abs(f - std::round(f));
        if (off > farthest || (pick && off == farthest && arc.level < pick->level)) {
            farthest = off;
            pick = &arc;
        }
        if (std::round(f) >= 1)
            whole.push_back({arc, qint64(std::round(f))});
    }
    if (!pick) {
        if (Decompose(whole, found) && qint64(found.size()) <= media)
            return true;
        // Whole media on every arc and still no plan of that many: only rounding can do that,
        // and the node is left undecided rather than cut.
        m_open = true;
        return false;
    }
    if (m_roundAndRepair && RoundAndRepair(budget, media, found))
        return true;
    const qint64 below = qint64(std::floor(flow[*pick]));
    m_path.push_back({*pick, below, false});
    m_lp->PushArcLimit(m_path.back().arc, below + 1, std::numeric_limits<qint64>::max());
    m_evaluate = true;
    return false;
}

// The node's patterns rounded down, their places filled heaviest items first, and the items
// left over packed by first fit: a plan of at most that many media, with luck.
bool PatternTree::RoundAndRepair(Budget& budget, qint64 media, Bins& found) const
{
    const PatternKinds& kinds = m_lp->Kinds();
    std::vector<std::vector<size_t>> places(kinds.Size());
    size_t rounded = 0;
    for (size_t p = 0; p < m_lp->Patterns(); ++p) {
        const std::vector<qint64>& pattern = m_lp->Pattern(p);
        for (qint64 t = qint64(std::floor(m_lp->Amount(p) + Whole)); t > 0; --t, ++rounded)
            for (size_t k = 0; k < kinds.Size(); ++k)
                places[k].insert(places[k].end(), size_t(pattern[k]), rounded);
    }
    if (qint64(rounded) > media)
        return false;
    Bins plan(rounded);
    std::vector<size_t> free;
    std::vector<int> rest;
    std::vector<qint64> weights;
    for (size_t k = 0; k < kinds.Size(); ++k) {
        free.insert(free.end(), places[k].begin(), places[k].end());
        for (int item : m_items[k]) {
            if (free.empty()) {
                rest.push_back(item);
                weights.push_back(m_w[size_t(item)]);
            } else {
                plan[free.back()].push_back(item);
                free.pop_back();
            }
        }
    }
    budget.Spend(1 + qint64(m_w.size()) / 8);
    plan.erase(std::remove_if(plan.begin(), plan.end(), [](const Bin& b) { return b.empty(); }), plan.end());
    const PackResult firstFit = PackMedia(weights, kinds.capacity);
    if (qint64(plan.size() + firstFit.left.size()) > media)
        return false;
    const size_t first = plan.size();
    plan.resize(first + firstFit.left.size());
    for (size_t j = 0; j < rest.size(); ++j)
        plan[first + size_t(firstFit.medium[j])].push_back(rest[j]);
    found = std::move(plan);
    return true;
}

// The next branch to look at: false when there is none.
bool PatternTree::Backtrack(Budget& budget)
{
    while (!m_path.empty()) {
        // A limit on or off passes over the master's patterns.
        budget.Spend(qint64(m_lp->Patterns()) / 16 + 1);
        Branch& branch = m_path.back();
        m_lp->PopArcLimit();
        if (!branch.second) {
            branch.second = true;
            m_lp->PushArcLimit(branch.arc, 0, branch.below);
            m_evaluate = true;
            return true;
        }
        m_path.pop_back();
    }
    return false;
}

// Whole media counts on the arcs, as media: each follows arcs from level 0 while the arcs out of
// its level carry media (into any level at least as many media come as go on, so the walk never
// strands one). A place of a kind then takes an item of that kind or a lighter one, the heaviest
// items first, as the LP's exchanges allow.
bool PatternTree::Decompose(const std::vector<std::pair<PatternArc, qint64>>& flows, Bins& found) const
{
    const PatternKinds& kinds = m_lp->Kinds();
    std::map<qint64, std::vector<std::pair<size_t, qint64>>> out;
    for (const auto& [arc, n] : flows)
        out[arc.level].push_back({arc.kind, n});
    std::vector<std::vector<size_t>> slots; // kinds of the places of each medium
    for (;;) {
        std::vector<size_t> medium;
        qint64 level = 0;
        for (;;) {
            const auto at = out.find(level);
            if (at == out.end())
                break;
            const auto arc = std::find_if(at->second.begin(), at->second.end(), [](const auto& a) { return a.second > 0; });
            if (arc == at->second.end())
                break;
            --arc->second;
            medium.push_back(arc->first);
            level += kinds.size[arc->first];
        }
        if (medium.empty())
            break;
        slots.push_back(std::move(medium));
    }
    // Places by kind: (medium) for each.
    std::vector<std::vector<size_t>> places(kinds.Size());
    for (size_t m = 0; m < slots.size(); ++m)
        for (size_t k : slots[m])
            places[k].push_back(m);
    Bins media(slots.size());
    std::vector<size_t> free;
    for (size_t k = 0; k < kinds.Size(); ++k) {
        free.insert(free.end(), places[k].begin(), places[k].end());
        for (int item : m_items[k]) {
            if (free.empty())
                return false;
            media[free.back()].push_back(item);
            free.pop_back();
        }
    }
    media.erase(std::remove_if(media.begin(), media.end(), [](const Bin& b) { return b.empty(); }), media.end());
    found = std::move(media);
    return true;
}

} // namespace fardello::fewest
