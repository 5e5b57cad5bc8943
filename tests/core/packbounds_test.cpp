#include "app/core/packbounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

using namespace fardello;

namespace {

WeightClasses Classes(std::vector<qint64> w)
{
    std::sort(w.rbegin(), w.rend());
    return WeightClasses::FromHeaviestFirst(w);
}

// Calls visit with every multiset of weights 1..capacity whose sum is at most capacity.
void EachFittingSet(qint64 capacity, const std::function<void(const std::vector<qint64>&)>& visit)
{
    std::vector<qint64> set;
    std::function<void(qint64, qint64)> grow = [&](qint64 largest, qint64 room) {
        visit(set);
        for (qint64 x = std::min(largest, room); x >= 1; --x) {
            set.push_back(x);
            grow(x, room - x);
            set.pop_back();
        }
    };
    grow(capacity, capacity);
}

} // namespace

TEST(PackBounds, DualFeasibleFunctionsNeverCountMoreThanOneMediumForWhatFitsOnOne)
{
    // The defining property, checked on every set of items that fits, for every parameter.
    for (qint64 c : {7, 12, 17, 20}) {
        EachFittingSet(c, [&](const std::vector<qint64>& set) {
            for (qint64 eps = 0; 2 * eps <= c; ++eps) {
                for (qint64 k = 1; k <= 6; ++k) {
                    Wide sum = 0;
                    for (qint64 x : set)
                        sum += FeketeSchepers(RoundedForEpsilon(x, c, eps), c, k);
                    ASSERT_LE(sum, FeketeSchepers(c, c, k)) << "C=" << c << " eps=" << eps << " k=" << k;
                }
                for (qint64 d = 1; 2 * d <= c; ++d) {
                    Wide sum = 0;
                    for (qint64 x : set)
                        sum += CarlierClautiauxMoukrim(RoundedForEpsilon(x, c, eps), c, d);
                    ASSERT_LE(sum, CarlierClautiauxMoukrim(c, c, d)) << "C=" << c << " eps=" << eps << " d=" << d;
                }
            }
        });
    }
}

TEST(PackBounds, KnownValues)
{
    struct Case {
        qint64 capacity;
        std::vector<qint64> weights;
        qint64 continuous;
        qint64 l2;
    };
    const Case cases[] = {
        {1000, {700, 400, 300, 200}, 2, 2},
        // Three items above half: a medium each, although they would fill two by weight.
        {10, {6, 6, 6}, 2, 3},
        // Items of exactly half pair up.
        {10, {5, 5, 5, 5}, 2, 2},
        // Big items leave 3 each; the small ones need 6 more room: one medium more.
        {10, {7, 7, 3, 3, 3, 3}, 3, 3},
        {10, {0, 0}, 0, 0},
        {10, {}, 0, 0},
    };
    for (const Case& c : cases) {
        const WeightClasses items = Classes(c.weights);
        EXPECT_EQ(ContinuousBound(items, c.capacity), c.continuous);
        EXPECT_EQ(MartelloTothL2(items, c.capacity), c.l2);
        const LowerBounds b = ComputeLowerBounds(items, c.capacity);
        EXPECT_GE(b.Best(), c.l2);
        EXPECT_LE(b.dualFeasible, b.Best());
    }
}

TEST(PackBounds, HugeWeightsDoNotOverflow)
{
    const qint64 max = std::numeric_limits<qint64>::max();
    // A million items of almost the whole capacity: the sums are far beyond 64 bits.
    std::vector<qint64> w(1000, max - 1);
    WeightClasses items = Classes(w);
    items.count[0] = 1'000'000;
    const LowerBounds b = ComputeLowerBounds(items, max);
    EXPECT_EQ(b.continuous, 1'000'000);
    EXPECT_EQ(b.l2, 1'000'000);
    EXPECT_EQ(b.Best(), 1'000'000);

    // Just over one medium by weight: the sum passes 2^63 on the way.
    const qint64 third = max / 3;
    const WeightClasses thirds = Classes({third + 2, third + 2, third + 2, 3});
    EXPECT_EQ(ContinuousBound(thirds, max), 2);
    EXPECT_EQ(ComputeLowerBounds(thirds, max).Best(), 2);
    const WeightClasses halves = Classes({max / 2 + 1, max / 2 + 1, max / 2 + 1});
    EXPECT_EQ(MartelloTothL2(halves, max), 3);
}
