#include "app/core/fewestmedia.h"

#include "app/core/fewestsearch.h"
#include "app/core/packbounds.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace fardello {

using fewest::Bin;
using fewest::Bins;
using fewest::Budget;

namespace {

// Plans up to this many items are searched whole (and the exact search may prove them);
// larger ones are improved a part at a time: the emptiest media, which hold the room to save one.
constexpr size_t WholeItems = 3000;
// A part that fails is tried again this many times with other media beside the emptiest.
constexpr int PartAttempts = 8;
// The work of the first round of searches on a whole plan.
constexpr qint64 FirstSlice = 100'000;
// The pattern LP gets a quarter of a round's slice, and half once the slices reach this: the
// other searches settle most plans at once, and the LP's dives take the longer cases.
constexpr qint64 LpHalfSlice = 8 * FirstSlice;
// The branch and price gets this part of a round's slice beside what the dive leaves.
constexpr qint64 TreeShare = 8;

qint64 Load(const std::vector<qint64>& w, const Bin& bin)
{
    qint64 load = 0;
    for (int i : bin)
        load += w[size_t(i)];
    return load;
}

// A part of the plan: some of its media, their items renumbered from 0.
struct Part {
    std::vector<size_t> media; // indexes into the plan
    std::vector<int> items; // local item -> item
    std::vector<qint64> weights; // of the local items
    Bins start; // the part's media in local items
};

Part MakePart(const std::vector<qint64>& w, const Bins& plan, std::vector<size_t> media)
{
    Part part;
    part.media = std::move(media);
    for (size_t m : part.media) {
        Bin local;
        for (int i : plan[m]) {
            local.push_back(int(part.items.size()));
            part.items.push_back(i);
            part.weights.push_back(w[size_t(i)]);
        }
        part.start.push_back(std::move(local));
    }
    return part;
}

// The emptiest media until they leave room for one whole medium (else nothing can be saved in
// them), then, from the second attempt on, other media picked from the rest for variety; at most
// WholeItems items. No media when even the emptiest cannot make room for one medium.
std::vector<size_t> ChoosePart(const std::vector<qint64>& w, qint64 capacity, const Bins& plan, int attempt)
{
    std::vector<size_t> order(plan.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::vector<qint64> load(plan.size());
    size_t items = 0;
    for (size_t m = 0; m < plan.size(); ++m) {
        load[m] = Load(w, plan[m]);
        items += plan[m].size();
    }
    if (items <= WholeItems)
        return order;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return load[a] < load[b]; });
    std::vector<size_t> part;
    Wide room = 0;
    size_t k = 0;
    items = 0;
    for (; k < order.size() && room < Wide(capacity); ++k) {
        items += plan[order[k]].size();
        if (items > WholeItems)
            return {};
        room += capacity - load[order[k]];
        part.push_back(order[k]);
    }
    if (room < Wide(capacity))
        return {};
    // A few more of the emptiest give the search room to move; later attempts add media from
    // further away, chosen by a fixed stride so that the plan stays the same from run to run.
    const size_t rest = order.size() - k;
    for (size_t j = 0; j < rest && items < WholeItems / 2; ++j) {
        const size_t m = attempt == 0 ? order[k + j] : order[k + (j * 7919 + size_t(attempt) * 104729) % rest];
        if (std::find(part.begin(), part.end(), m) != part.end() || items + plan[m].size() > WholeItems)
            continue;
        items += plan[m].size();
        part.push_back(m);
    }
    return part;
}

// Every item on one medium and no medium above the capacity: what the LP's dives answer is
// checked before it replaces the plan.
bool Fits(const std::vector<qint64>& w, qint64 capacity, const Bins& plan)
{
    std::vector<char> placed(w.size(), 0);
    for (const Bin& bin : plan) {
        Wide load = 0;
        for (int i : bin) {
            if (i < 0 || size_t(i) >= w.size() || placed[size_t(i)])
                return false;
            placed[size_t(i)] = 1;
            load += w[size_t(i)];
        }
        if (load > capacity)
            return false;
    }
    for (size_t i = 0; i < w.size(); ++i)
        if (w[i] > 0 && !placed[i])
            return false;
    return true;
}

PackResult FullestFirst(const std::vector<qint64>& w, qint64 capacity, const Bins& plan)
{
    std::vector<qint64> load(plan.size());
    std::vector<int> firstItem(plan.size());
    for (size_t m = 0; m < plan.size(); ++m) {
        load[m] = Load(w, plan[m]);
        firstItem[m] = plan[m].empty() ? int(w.size()) : *std::min_element(plan[m].begin(), plan[m].end());
    }
    std::vector<size_t> order(plan.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return load[a] != load[b] ? load[a] > load[b] : firstItem[a] < firstItem[b]; });
    PackResult result;
    // Weightless items are in no medium of the plan: they go onto the first, as in the pass.
    result.medium.assign(w.size(), 0);
    for (size_t k = 0; k < order.size(); ++k) {
        for (int i : plan[order[k]])
            result.medium[size_t(i)] = int(k);
        result.left.push_back(capacity - load[order[k]]);
    }
    return result;
}

} // namespace

FewestPlan FewestMedia(const std::vector<qint64>& w, qint64 capacity, const FewestOptions& options)
{
    FewestPlan plan;
    // The clock runs from here: the pass and the bounds count against the time limit too.
    const qint64 work = options.workLimit > 0
        ? options.workLimit
        : qint64(std::clamp<Wide>(Wide(WorkPerSecond) * options.timeLimit.count() / 1000, 1, std::numeric_limits<qint64>::max()));
    Budget budget(work, options.timeLimit, options.cancel);
    const PackResult firstFit = PackMedia(w, capacity);
    if (firstFit.left.empty())
        return plan;
    plan.firstFitMedia = qint64(firstFit.left.size());
    qint64 bound = std::max<qint64>(1, ComputeLowerBounds(WeightClasses::FromHeaviestFirst(w), capacity).Best());

    Bins best(firstFit.left.size());
    for (size_t i = 0; i < w.size(); ++i)
        if (w[i] > 0)
            best[size_t(firstFit.medium[i])].push_back(int(i));

    if (qint64(best.size()) > bound) {
        auto report = [&] {
            if (options.progress)
                options.progress({qint64(best.size()), bound, budget.Fraction()});
        };
        budget.OnTick = report;
        report();
        quint64 seed = 1;
        int attempt = 0;
        // A whole plan alternates the searches with slices of work that double every round, so
        // that a small plan gets its answer (often a proof from the exact search) at once and a
        // large one the time it needs: the local search and the exact search a slice each, the
        // pattern LP a part of one (first its bound, then its dives). A part gets a quarter of
        // what is left, for the local search only: nothing proven about a part holds for the
        // whole plan.
        qint64 slice = FirstSlice;
        fewest::PatternSearch patterns(w, capacity);
        // What the dives answer replaces the plan once it is checked.
        auto adopt = [&](std::optional<Bins> dived) {
            if (!dived || !Fits(w, capacity, *dived))
                return false;
            best = std::move(*dived);
            best.erase(std::remove_if(best.begin(), best.end(), [](const Bin& b) { return b.empty(); }), best.end());
            report();
            return true;
        };
        // A large plan gets the pattern LP first, on kinds of near-equal weights: its bound, and
        // a plan from its patterns rounded, which the local search then improves a part at a
        // time.
        if (w.size() > WholeItems) {
            {
                const Budget::Phase phase(budget, budget.Left() / 4);
                bound = std::max(bound, patterns.Bound(budget, best, qint64(best.size()), bound));
            }
            if (qint64(best.size()) > bound) {
                const Budget::Phase phase(budget, budget.Left() / 4);
                adopt(patterns.Dive(budget, best, qint64(best.size()) - 1));
            }
            report();
        }
        while (qint64(best.size()) > bound && !budget.Out()) {
            const std::vector<size_t> media = ChoosePart(w, capacity, best, attempt);
            if (media.empty())
                break;
            const Part part = MakePart(w, best, media);
            const bool whole = media.size() == best.size();
            const qint64 round = slice;
            std::optional<Bins> fewer;
            {
                const Budget::Phase phase(budget, whole ? round : budget.Left() / 4);
                fewer = fewest::ReduceByLocalSearch(part.weights, capacity, part.start, budget, seed++);
            }
            if (!fewer && whole && !budget.Out()) {
                Bins found;
                const Budget::Phase phase(budget, round);
                const fewest::Exact exact = fewest::PackExactly(part.weights, capacity, qint64(best.size()) - 1, budget, &found);
                if (exact == fewest::Exact::Found)
                    fewer = std::move(found);
                else if (exact == fewest::Exact::Infeasible)
                    bound = qint64(best.size());
                slice *= 2;
            }
            // Then the pattern LP: its bound, which often proves the plan optimal, and once that
            // is settled, its dives; each continued in the next round.
            if (!fewer && whole && !budget.Out()) {
                qint64 left = 0;
                {
                    const Budget::Phase phase(budget, round >= LpHalfSlice ? round / 2 : round / 4);
                    if (!patterns.BoundSettled()) {
                        bound = std::max(bound, patterns.Bound(budget, best, qint64(best.size()), bound));
                        report();
                        if (qint64(best.size()) <= bound)
                            break;
                    }
                    if (patterns.BoundSettled() && !budget.Stopped() && adopt(patterns.Dive(budget, best, qint64(best.size()) - 1)))
                        continue;
                    left = budget.Room();
                }
                // Then the branch and price, with what the dive left and a share of its own: it
                // finds plans the dives miss, and proves that none of fewer media exists where
                // the LP's bound falls short.
                if (patterns.BoundSettled() && !budget.Out()) {
                    const Budget::Phase phase(budget, left + round / TreeShare);
                    if (adopt(patterns.Branch(budget, qint64(best.size()) - 1)))
                        continue;
                    bound = std::max(bound, patterns.Proven());
                    if (qint64(best.size()) <= bound)
                        break;
                }
            }
            if (!fewer) {
                if (!whole && ++attempt >= PartAttempts)
                    break;
                continue;
            }
            // The part's media give way to its new, fewer ones.
            Bins next;
            std::vector<bool> replaced(best.size(), false);
            for (size_t m : part.media)
                replaced[m] = true;
            for (size_t m = 0; m < best.size(); ++m)
                if (!replaced[m])
                    next.push_back(std::move(best[m]));
            for (Bin& bin : *fewer) {
                for (int& i : bin)
                    i = part.items[size_t(i)];
                if (!bin.empty())
                    next.push_back(std::move(bin));
            }
            best = std::move(next);
            attempt = 0;
            report();
        }
    }
    plan.lowerBound = std::min(bound, qint64(best.size()));
    plan.proven = qint64(best.size()) == plan.lowerBound;
    plan.pack = FullestFirst(w, capacity, best);
    return plan;
}

QString FewestVerdict(const FewestPlan& plan, const Translator& tr)
{
    const QString media = QString::number(plan.Media());
    if (plan.proven) {
        return FormatText(Translate(tr, plan.Media() == 1 ? "Optimal: no plan uses fewer than %d medium"
                                                          : "Optimal: no plan uses fewer than %d media"),
                          {media});
    }
    return FormatText(Translate(tr, "Best found: %d media (at least %d needed)"), {media, QString::number(plan.lowerBound)});
}

} // namespace fardello
