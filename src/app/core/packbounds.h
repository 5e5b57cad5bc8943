#pragma once

// Lower bounds on the number of media any plan needs, for the "Fewest media" optimiser: the
// continuous bound, Martello and Toth's L2, and bounds from dual-feasible functions (Fekete and
// Schepers' u^(k), Carlier, Clautiaux and Moukrim's f_CCM), each after Martello and Toth's
// U^(eps). Weights may reach 2^63 - 1, so sums are taken in 128 bits.

#include <QtGlobal>

#include <vector>

namespace fardello {

using Wide = __int128;

// Items as their distinct non-zero weights, heaviest first, with how many items weigh each.
struct WeightClasses {
    std::vector<qint64> weight;
    std::vector<qint64> count;

    static WeightClasses FromHeaviestFirst(const std::vector<qint64>& weights);
    size_t Size() const { return weight.size(); }
    Wide Total() const;
};

// Bounds of one item set. Every value is at most the number of media of any plan.
struct LowerBounds {
    qint64 continuous = 0;
    qint64 l2 = 0;
    qint64 dualFeasible = 0;
    qint64 Best() const;
};

// ceil(total / capacity).
qint64 ContinuousBound(const WeightClasses& items, qint64 capacity);
// The best of L(alpha) over every alpha that matters (0 and each weight up to half the
// capacity): items above capacity - alpha and above half need a medium each, the others
// between alpha and half fill what those leave. O(m log m) for m classes.
qint64 MartelloTothL2(const WeightClasses& items, qint64 capacity);
// The best of the dual-feasible bounds over a grid of parameters. The grid shrinks as the
// number of classes grows so that the work stays near maxWork class visits.
qint64 DualFeasibleBound(const WeightClasses& items, qint64 capacity, qint64 maxWork = 40'000'000);
LowerBounds ComputeLowerBounds(const WeightClasses& items, qint64 capacity);

// The dual-feasible functions themselves, in integers: for items that fit on one medium
// together, the values add up to at most the value of the capacity.
// Fekete-Schepers u^(k), scaled by k: k*x when (k+1)*x is a multiple of the capacity, else
// floor((k+1)*x / capacity) * capacity. k >= 1.
Wide FeketeSchepers(qint64 x, qint64 capacity, qint64 k);
// f_CCM with parameter d (1 <= d <= capacity / 2): 2*(floor(C/d) - floor((C-x)/d)) above half,
// floor(C/d) at exactly half, 2*floor(x/d) below.
Wide CarlierClautiauxMoukrim(qint64 x, qint64 capacity, qint64 d);
// Martello-Toth U^(eps) (0 <= eps <= capacity / 2): the capacity above capacity - eps, 0 below
// eps, the weight itself between.
qint64 RoundedForEpsilon(qint64 x, qint64 capacity, qint64 eps);

} // namespace fardello
