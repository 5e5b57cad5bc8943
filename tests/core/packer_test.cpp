/*
 * Checks PackMedia, which places weights given heaviest first onto media of one capacity and
 * reports each item's medium and each medium's room left, against a traced case, boundary inputs
 * and PackMediaPlain on random sets.
 */
#include "app/core/packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace fardello;

TEST(Packer, FirstFitOneMediumAfterTheOther)
{
    // Trace: 700 opens medium 0 (300 left), 400 opens medium 1 (600 left), 300 fills medium 0, and
    // 200 joins medium 1, leaving 400.
    const PackResult r = PackMedia({700, 400, 300, 200}, 1000);
    EXPECT_EQ(r.medium, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(r.left, (std::vector<qint64>{0, 400}));
}

TEST(Packer, EdgeCases)
{
    EXPECT_EQ(PackMedia({1000}, 1000).left, std::vector<qint64>{0}) << "equal to the capacity fits";
    EXPECT_EQ(PackMedia({5, 0, 0}, 5).medium, (std::vector<int>{0, 0, 0})) << "weight 0 always goes on the first medium";
    EXPECT_EQ(PackMedia({}, 5).left, std::vector<qint64>{5}) << "like the pass: one medium even for no item";
    EXPECT_TRUE(PackMedia({6}, 5).left.empty()) << "an item above the capacity is refused";
    EXPECT_TRUE(PackMedia({1, 2}, 5).left.empty()) << "the weights must fall";
}

// The fast packer gives exactly the assignment of the plain medium-by-medium pass, over random
// sets of many shapes: few distinct weights (many ties), wide ranges, items near the capacity.
TEST(Packer, SameAssignmentAsThePlainPass)
{
    std::mt19937_64 rng(7);
    for (int round = 0; round < 3000; ++round) {
        const size_t n = rng() % 60;
        // Every third round uses capacities of 1 to 10, so weights collide often.
        const qint64 capacity = 1 + static_cast<qint64>(rng() % (round % 3 == 0 ? 10 : 100000));
        std::vector<qint64> w(n);
        for (auto& x : w) {
            switch (round % 4) {
            // Weights are 0, a third, two thirds or all of the capacity, rounded down.
            case 0: x = static_cast<qint64>(rng() % 4) * capacity / 3; break;
            case 1: x = static_cast<qint64>(rng() % static_cast<quint64>(capacity + 1)); break;
            // For capacity 1 this can reach 1 - 2 = -1; the clamp below restores the range.
            case 2: x = capacity - static_cast<qint64>(rng() % 3) * (capacity / 7 + 1); break;
            default: x = static_cast<qint64>(rng() % static_cast<quint64>(capacity / 5 + 1)); break;
            }
            x = std::clamp<qint64>(x, 0, capacity);
        }
        // PackMedia refuses rising weights, so the sets are sorted heaviest first.
        std::sort(w.rbegin(), w.rend());
        const PackResult fast = PackMedia(w, capacity);
        const PackResult plain = PackMediaPlain(w, capacity);
        ASSERT_EQ(fast.medium, plain.medium) << "round " << round;
        ASSERT_EQ(fast.left, plain.left) << "round " << round;
    }
}
