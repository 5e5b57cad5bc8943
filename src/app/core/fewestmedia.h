#pragma once

// "Fewest media": the optional optimiser that looks for a plan with fewer media than the
// medium-by-medium first-fit pass, and proves when no plan can use fewer. It starts from that
// pass's plan and stops at once when the plan meets the best lower bound; otherwise a local
// search, an exact search, dives through the pattern LP (whose bound often proves the plan
// optimal) and a branch and price over it (which proves what the LP's bound falls short of)
// try to save media until the work budget, the time limit or the user's Cancel ends them. The
// answer is never worse than the pass, its media stand fullest first, and the same weights
// always give the same plan when the work budget, not the clock, ends the search. Pure: weights
// and a capacity in, a plan out.

#include "app/core/formatting.h"
#include "app/core/packer.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

namespace fardello {

struct FewestProgress {
    qint64 media = 0; // of the best plan so far
    qint64 lowerBound = 0;
    double fraction = 0; // of the budget used, 0 to 1
};

struct FewestOptions {
    std::chrono::milliseconds timeLimit{10000};
    // Work units the searches may spend; 0 gives WorkPerSecond for each second of the limit.
    qint64 workLimit = 0;
    // Set from another thread to stop early; the best plan so far is kept.
    const std::atomic<bool>* cancel = nullptr;
    // Called on the searching thread at the start, after every medium saved, and about every
    // 50 ms meanwhile.
    std::function<void(const FewestProgress&)> progress;
};

// Work units a slow machine gets through in a second. The default budget stays below the time
// limit, so that the same input gives the same plan on any machine that is not much slower.
inline constexpr qint64 WorkPerSecond = 3'000'000;

struct FewestPlan {
    // Medium of each item (fullest medium first) and the room left on each; empty when the
    // input was not valid for the pass (weights not heaviest first, or one above the capacity).
    PackResult pack;
    // No plan uses fewer media than this.
    qint64 lowerBound = 0;
    // The plan uses exactly lowerBound media.
    bool proven = false;
    // Media of the first-fit pass, the starting point.
    qint64 firstFitMedia = 0;

    qint64 Media() const { return qint64(pack.left.size()); }
};

FewestPlan FewestMedia(const std::vector<qint64>& weightsHeaviestFirst, qint64 capacity, const FewestOptions& options = {});

// What the plan proves, for the results and the command line: "Optimal: no plan uses fewer
// than 14 media" or "Best found: 15 media (at least 14 needed)".
QString FewestVerdict(const FewestPlan& plan, const Translator& tr = {});

} // namespace fardello
