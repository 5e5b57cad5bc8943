#include "app/core/packknapsack.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <vector>

using namespace fardello;

namespace {

// The best value within room, by trying every count of every item.
qint64 BruteForce(const std::vector<KnapsackItem>& items, qint64 room)
{
    std::function<qint64(size_t, qint64)> best = [&](size_t i, qint64 left) -> qint64 {
        if (i == items.size())
            return 0;
        qint64 top = 0;
        for (qint64 c = 0; c <= items[i].most && c * items[i].size <= left; ++c)
            top = std::max(top, c * items[i].value + best(i + 1, left - c * items[i].size));
        return top;
    };
    return best(0, room);
}

// The counts are a choice within room and the bounds, worth what was answered.
void ExpectChoice(const std::vector<KnapsackItem>& items, qint64 room, const std::vector<qint64>& counts, qint64 value)
{
    ASSERT_EQ(counts.size(), items.size());
    qint64 size = 0;
    qint64 worth = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_GE(counts[i], 0);
        EXPECT_LE(counts[i], items[i].most);
        size += counts[i] * items[i].size;
        worth += counts[i] * items[i].value;
    }
    EXPECT_LE(size, room);
    EXPECT_EQ(worth, value);
}

} // namespace

TEST(BoundedKnapsack, MatchesBruteForce)
{
    std::mt19937_64 random(7);
    BoundedKnapsack knapsack;
    for (int round = 0; round < 2000; ++round) {
        const qint64 capacity = qint64(random() % 40);
        std::vector<KnapsackItem> items(1 + random() % 6);
        for (KnapsackItem& item : items) {
            item.size = 1 + qint64(random() % quint64(capacity + 5)); // some do not fit at all
            item.value = qint64(random() % 50); // some are worth nothing
            item.most = qint64(random() % 9);
        }
        SCOPED_TRACE(::testing::Message() << "round " << round << " capacity " << capacity);
        std::vector<qint64> counts;
        const qint64 value = knapsack.Solve(items, capacity, counts);
        ASSERT_EQ(value, BruteForce(items, capacity));
        ExpectChoice(items, capacity, counts, value);
    }
}

TEST(BoundedKnapsack, LargeValuesAndCounts)
{
    // Values near 2^40 times counts in the thousands: sums far beyond 32 bits stay exact.
    const qint64 big = qint64(1) << 40;
    const std::vector<KnapsackItem> items{{3, big + 1, 5000}, {7, 2 * big + 5, 5000}, {1000, 400 * big, 1}};
    BoundedKnapsack knapsack;
    std::vector<qint64> counts;
    // The first is worth the most per unit of room: 333 of it fill 999.
    EXPECT_EQ(knapsack.Solve(items, 999, counts), 333 * (big + 1));
    ExpectChoice(items, 999, counts, 333 * (big + 1));
    // The third fits only into 1000, and alone beats any mix of the others (below 334 big).
    EXPECT_EQ(knapsack.Solve(items, 1000, counts), 400 * big);
    ExpectChoice(items, 1000, counts, 400 * big);
}

TEST(BoundedKnapsack, CellsSaturateForHugeCapacities)
{
    const std::vector<KnapsackItem> items{{1, 1, std::numeric_limits<qint64>::max()}};
    EXPECT_EQ(BoundedKnapsack::CellsFor(items, std::numeric_limits<qint64>::max()), std::numeric_limits<qint64>::max());
    // Copies split into powers of two: 1 + 2 + 4 + 3 covers 10.
    EXPECT_EQ(BoundedKnapsack::CellsFor({{1, 1, 10}}, 100), 4 * 101);
    // Items worth nothing or too large take no cells.
    EXPECT_EQ(BoundedKnapsack::CellsFor({{1, 0, 10}, {200, 5, 1}}, 100), 0);
}
