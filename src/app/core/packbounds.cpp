/*
 * Computes lower bounds on how many media of one capacity a set of weights needs.
 * FromHeaviestFirst groups the weights into classes of equal weight, heaviest first. Every bound
 * relies on that order: Heavier binary-searches it, and L2 builds prefix sums over it. Sums run in
 * 128 bits, and Narrow saturates each result to qint64. ComputeLowerBounds runs the three bounds,
 * and Best takes the largest.
 */
#include "app/core/packbounds.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fardello {

namespace {

// Doubles in 128 bits so that x near 2^63 - 1 cannot overflow. It is false at exactly half, so L2
// counts such items among the small ones.
bool AboveHalf(qint64 x, qint64 capacity) { return 2 * Wide(x) > capacity; }

// Answers 0 rather than a negative count when a <= 0, which happens in L2 when the small items fit
// beside the big ones. Example: a = 25, b = 10 gives 34 / 10 = 3.
Wide CeilDiv(Wide a, Wide b) { return a <= 0 ? 0 : (a + b - 1) / b; }

qint64 Narrow(Wide v) { return v > Wide(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(v); }

// Number of classes (heaviest first) heavier than t.
size_t Heavier(const WeightClasses& items, qint64 t)
{
    // Weights fall, so those above t form a prefix. With classes 6 and 3 and t = 3 the answer is
    // 1.
    return size_t(std::partition_point(items.weight.begin(), items.weight.end(), [t](qint64 w) { return w > t; })
                  - items.weight.begin());
}

// Up to n values of v, evenly spread, the first and the last included.
std::vector<qint64> Spread(const std::vector<qint64>& v, size_t n)
{
    if (v.size() <= n)
        return v;
    std::vector<qint64> out;
    if (n == 0)
        return out;
    if (n == 1)
        return {v.front()};
    for (size_t i = 0; i < n; ++i)
        out.push_back(v[i * (v.size() - 1) / (n - 1)]);
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace

WeightClasses WeightClasses::FromHeaviestFirst(const std::vector<qint64>& weights)
{
    WeightClasses c;
    for (qint64 w : weights) {
        if (w <= 0)
            continue;
        // Only adjacent equal weights merge, so unsorted input would give one weight several
        // classes.
        if (!c.weight.empty() && c.weight.back() == w) {
            ++c.count.back();
        } else {
            c.weight.push_back(w);
            c.count.push_back(1);
        }
    }
    return c;
}

Wide WeightClasses::Total() const
{
    Wide total = 0;
    for (size_t i = 0; i < weight.size(); ++i)
        total += Wide(weight[i]) * count[i];
    return total;
}

qint64 LowerBounds::Best() const
{
    return std::max({continuous, l2, dualFeasible});
}

qint64 ContinuousBound(const WeightClasses& items, qint64 capacity)
{
    return Narrow(CeilDiv(items.Total(), capacity));
}

qint64 MartelloTothL2(const WeightClasses& items, qint64 capacity)
{
    const size_t m = items.Size();
    if (m == 0)
        return 0;
    // count[i] and sum[i] cover classes [0, i), so any run of classes costs O(1).
    std::vector<Wide> count(m + 1, 0);
    std::vector<Wide> sum(m + 1, 0);
    for (size_t i = 0; i < m; ++i) {
        count[i + 1] = count[i] + items.count[i];
        sum[i + 1] = sum[i] + Wide(items.weight[i]) * items.count[i];
    }
    // Classes [0, big) weigh more than half the capacity.
    const size_t big = size_t(std::partition_point(items.weight.begin(), items.weight.end(),
                                                   [capacity](qint64 w) { return AboveHalf(w, capacity); })
                              - items.weight.begin());
    auto bound = [&](qint64 alpha) {
        const size_t alone = Heavier(items, capacity - alpha); // nothing else fits beside these
        // Heavier(alpha - 1) counts weights above alpha - 1, which for integers means at least
        // alpha.
        const size_t smallEnd = alpha > 0 ? Heavier(items, alpha - 1) : m; // weights >= alpha
        const Wide bigCount = count[big] - count[alone];
        const Wide roomBesideBig = bigCount * capacity - (sum[big] - sum[alone]);
        const Wide small = smallEnd > big ? sum[smallEnd] - sum[big] : 0;
        // Example: capacity 10, weights 6, 6, 3, 3, 3 and alpha 0. bigCount is 2, roomBesideBig is
        // 20 - 12 = 8 and small is 9, so 0 + 2 + ceil(1 / 10) = 3.
        return count[alone] + bigCount + CeilDiv(small - roomBesideBig, capacity);
    };
    Wide best = bound(0);
    for (size_t i = big; i < m; ++i)
        best = std::max(best, bound(items.weight[i]));
    return Narrow(best);
}

Wide FeketeSchepers(qint64 x, qint64 capacity, qint64 k)
{
    const Wide scaled = Wide(k + 1) * x;
    // Example with capacity 10 and k = 1: x = 5 gives 10, a multiple, so 5. x = 6 gives 12, so 10.
    // x = 4 gives 8, so 0.
    if (scaled % capacity == 0)
        return Wide(k) * x;
    return scaled / capacity * capacity;
}

Wide CarlierClautiauxMoukrim(qint64 x, qint64 capacity, qint64 d)
{
    // Example with capacity 10 and d = 3: x = 7 gives 2 * (3 - 1) = 4, x = 5 gives 3 and x = 3
    // gives 2. The capacity itself gives 6.
    if (AboveHalf(x, capacity))
        return 2 * Wide(capacity / d - (capacity - x) / d);
    if (2 * Wide(x) == capacity)
        return capacity / d;
    return 2 * Wide(x / d);
}

qint64 RoundedForEpsilon(qint64 x, qint64 capacity, qint64 eps)
{
    // Example with capacity 10 and eps 3: 8 becomes 10, 2 becomes 0 and 5 stays. DualFeasibleBound
    // applies this rule through whole and end.
    if (x > capacity - eps)
        return capacity;
    return x < eps ? 0 : x;
}

qint64 DualFeasibleBound(const WeightClasses& items, qint64 capacity, qint64 maxWork)
{
    const size_t m = items.Size();
    if (m == 0)
        return 0;
    // Parameters worth trying: the weights up to half the capacity (where the functions change
    // their steps) and the simple fractions of the capacity.
    std::vector<qint64> small;
    // Walks up from the lightest class, so small holds the weights up to half in ascending order.
    for (size_t i = m; i-- > 0 && !AboveHalf(items.weight[i], capacity);)
        small.push_back(items.weight[i]);
    std::vector<qint64> divisors = small;
    for (qint64 q = 2; q <= 12; ++q)
        if (capacity / q >= 1)
            divisors.push_back(capacity / q);
    std::sort(divisors.begin(), divisors.end());
    divisors.erase(std::unique(divisors.begin(), divisors.end()), divisors.end());
    divisors.erase(std::remove_if(divisors.begin(), divisors.end(), [capacity](qint64 d) { return d < 1 || 2 * Wide(d) > capacity; }),
                   divisors.end());

    const double passes = std::max(16.0, double(maxWork) / double(m));
    // The work is epsilons times (kMax + ds) times m, near 2 * side^2 * m = passes * m. Example: m
    // = 1000 and maxWork 40,000,000 give passes 40,000 and side 141.
    const size_t side = size_t(std::max(2.0, std::sqrt(passes / 2)));
    std::vector<qint64> epsilons{0};
    for (qint64 e : Spread(small, side))
        epsilons.push_back(e);
    const std::vector<qint64> ds = Spread(divisors, side);
    const qint64 kMax = qint64(std::min<size_t>(side, 16));

    Wide best = 0;
    for (qint64 eps : epsilons) {
        // Classes [0, whole) count as the capacity, [whole, end) as themselves, the rest as 0.
        const size_t whole = Heavier(items, capacity - eps);
        const size_t end = eps > 0 ? Heavier(items, eps - 1) : m;
        Wide wholeCount = 0;
        for (size_t i = 0; i < whole; ++i)
            wholeCount += items.count[i];
        auto evaluate = [&](auto f) {
            const Wide full = f(capacity);
            Wide total = wholeCount * full;
            for (size_t i = whole; i < end; ++i)
                total += f(items.weight[i]) * items.count[i];
            // full is the value of a whole medium, so at least ceil(total / full) media are
            // needed. It is positive because k >= 1 and d <= capacity / 2.
            best = std::max(best, CeilDiv(total, full));
        };
        for (qint64 k = 1; k <= kMax; ++k)
            evaluate([&](qint64 x) { return FeketeSchepers(x, capacity, k); });
        for (qint64 d : ds)
            evaluate([&](qint64 x) { return CarlierClautiauxMoukrim(x, capacity, d); });
    }
    return Narrow(best);
}

LowerBounds ComputeLowerBounds(const WeightClasses& items, qint64 capacity)
{
    LowerBounds b;
    b.continuous = ContinuousBound(items, capacity);
    b.l2 = MartelloTothL2(items, capacity);
    // Uses the default maxWork.
    b.dualFeasible = DualFeasibleBound(items, capacity);
    return b;
}

} // namespace fardello
