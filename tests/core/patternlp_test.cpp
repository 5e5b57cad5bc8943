#include "app/core/patternlp.h"
#include "support/packinstances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <tuple>

using namespace fardello;
using namespace fardello::fewest;
using namespace fardello::testing;

namespace {

constexpr qint64 Unlimited = std::numeric_limits<qint64>::max();
constexpr qint64 FineGrid = 1 << 21;

Budget Work(qint64 units = 1'000'000'000) { return Budget(units, std::chrono::hours(1)); }

std::vector<qint64> RandomWeights(std::mt19937_64& random, size_t n, qint64 lightest, qint64 heaviest)
{
    std::vector<qint64> w(n);
    for (qint64& x : w)
        x = lightest + qint64(random() % quint64(heaviest - lightest + 1));
    return HeaviestFirst(w);
}

// The LP over the exact weights, solved to its optimum.
qint64 OptimalBound(const std::vector<qint64>& w, qint64 capacity, double* value = nullptr)
{
    PatternLp lp(MakeKinds(WeightClasses::FromHeaviestFirst(w), capacity, FineGrid));
    Budget budget = Work();
    EXPECT_EQ(lp.Solve(budget, Unlimited), PatternLp::Result::Optimal);
    if (value)
        *value = lp.Value();
    return lp.Bound();
}

} // namespace

TEST(PatternLp, BoundIsValidAndReachesTheLpOptimumOnSmallInstances)
{
    // Item mixes from small to large, where the LP is sometimes stronger than every other bound.
    const struct {
        qint64 capacity;
        qint64 lightest;
        qint64 heaviest;
    } mixes[] = {{20, 1, 20}, {100, 20, 80}, {100, 30, 70}, {1000, 200, 800}, {60, 13, 31}};
    std::mt19937_64 random(17);
    int stronger = 0;
    for (const auto& mix : mixes) {
        for (int round = 0; round < 80; ++round) {
            const std::vector<qint64> w = RandomWeights(random, 4 + random() % 8, mix.lightest, mix.heaviest);
            SCOPED_TRACE(::testing::Message() << "capacity " << mix.capacity << " round " << round);
            const qint64 optimum = ExhaustiveOptimum(w, mix.capacity);
            const qint64 others = ComputeLowerBounds(WeightClasses::FromHeaviestFirst(w), mix.capacity).Best();
            double value = 0;
            const qint64 bound = OptimalBound(w, mix.capacity, &value);
            ASSERT_LE(bound, optimum);
            // The LP's value is within one medium of the optimum on such instances, and the
            // bound drawn from the duals reaches it rounded up.
            EXPECT_EQ(bound, qint64(std::ceil(value - 1e-6)));
            EXPECT_GE(bound, optimum - 1);
            // The LP dominates the continuous bound, L2 and the dual-feasible functions.
            EXPECT_GE(bound, others);
            stronger += bound > others;
        }
    }
    EXPECT_GT(stronger, 0);
}

TEST(PatternLp, BoundAgreesWithTheExactSearchOnLargerInstances)
{
    // Beyond the reach of exhaustive search, the exact search checks the bound: no plan with
    // fewer media than the bound may exist, and where a plan with exactly that many is found,
    // the bound is the optimum.
    std::mt19937_64 random(23);
    int proven = 0;
    const int rounds = 30;
    for (int round = 0; round < rounds; ++round) {
        const std::vector<qint64> w = RandomWeights(random, 25 + random() % 16, 200, 800);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const qint64 bound = OptimalBound(w, 1000);
        Budget below = Work(2'000'000);
        ASSERT_NE(PackExactly(w, 1000, bound - 1, below, nullptr), Exact::Found);
        Budget at = Work(2'000'000);
        proven += PackExactly(w, 1000, bound, at, nullptr) == Exact::Found;
    }
    EXPECT_GE(proven, rounds * 9 / 10);
}

TEST(PatternLp, KindsOnACoarseGridKeepTheBoundValidAndThePatternsFitting)
{
    // Weights in bytes: the knapsack's tables allow only a coarse grid.
    const qint64 scale = 1'000'000'007;
    std::mt19937_64 random(29);
    for (int round = 0; round < 150; ++round) {
        const qint64 capacity = (20 + qint64(random() % 80)) * scale + qint64(random() % quint64(scale));
        std::vector<qint64> w(3 + random() % 8);
        for (qint64& x : w)
            x = 1 + qint64(random() % quint64(capacity));
        // Now and then an item of exactly a grid's multiple, or the whole capacity.
        if (round % 5 == 0)
            w.push_back(capacity);
        w = HeaviestFirst(w);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const WeightClasses classes = WeightClasses::FromHeaviestFirst(w);
        const PatternKinds kinds = MakeKinds(classes, capacity, 50 + qint64(random() % 400));
        EXPECT_GT(kinds.unit, 1);
        EXPECT_EQ(kinds.capacity, capacity / kinds.unit);
        // Each kind holds the classes of one size on the grid, rounded up.
        for (size_t c = 0; c < classes.Size(); ++c) {
            const size_t k = kinds.KindOf(c);
            ASSERT_LT(k, kinds.Size());
            EXPECT_EQ(kinds.size[k], (classes.weight[c] + kinds.unit - 1) / kinds.unit);
        }
        PatternLp lp{PatternKinds(kinds)};
        // A pattern above the grid's capacity is refused, even where the items it was taken
        // from shared a medium.
        std::vector<qint64> over(kinds.Size(), 0);
        over[0] = std::max<qint64>(2, kinds.capacity / kinds.size[0] + 1);
        EXPECT_FALSE(lp.AddPattern(over));
        Budget budget = Work();
        EXPECT_EQ(lp.Solve(budget, Unlimited), PatternLp::Result::Optimal);
        EXPECT_LE(lp.Bound(), ExhaustiveOptimum(w, capacity));
        // Every pattern fits a medium with the heaviest items of its kinds.
        for (size_t p = 0; p < lp.Patterns(); ++p) {
            Wide load = 0;
            qint64 items = 0;
            for (size_t k = 0; k < kinds.Size(); ++k) {
                load += Wide(lp.Pattern(p)[k]) * classes.weight[kinds.firstClass[k]];
                items += lp.Pattern(p)[k];
            }
            EXPECT_TRUE(load <= capacity || items == 1) << "pattern " << p;
        }
    }
}

TEST(PatternLp, DemandsChangedGiveTheBoundOfWhatIsLeft)
{
    std::mt19937_64 random(31);
    for (int round = 0; round < 60; ++round) {
        const std::vector<qint64> w = RandomWeights(random, 6 + random() % 6, 15, 70);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        PatternLp lp(MakeKinds(WeightClasses::FromHeaviestFirst(w), 100, FineGrid));
        Budget budget = Work();
        lp.Solve(budget, Unlimited);
        const qint64 whole = lp.Bound();
        // Leave out some items of each kind, as the dives do.
        std::vector<qint64> left;
        const PatternKinds& kinds = lp.Kinds();
        for (size_t k = 0; k < kinds.Size(); ++k) {
            const qint64 keep = qint64(random() % quint64(kinds.count[k] + 1));
            lp.SetDemand(k, keep);
            left.insert(left.end(), size_t(keep), kinds.size[k]);
        }
        EXPECT_EQ(lp.Bound(), 0);
        lp.Solve(budget, Unlimited);
        EXPECT_LE(lp.Bound(), left.empty() ? 0 : ExhaustiveOptimum(left, 100));
        for (size_t k = 0; k < kinds.Size(); ++k)
            lp.SetDemand(k, kinds.count[k]);
        lp.Solve(budget, Unlimited);
        EXPECT_EQ(lp.Bound(), whole);
    }
}

TEST(PatternLp, StopsOnItsBudgetAndRepeatsItself)
{
    const HardInstance instance = HardWeights(90, 3);
    const std::vector<qint64> w = HeaviestFirst(instance.weights);
    const WeightClasses classes = WeightClasses::FromHeaviestFirst(w);
    auto run = [&](qint64 work) {
        PatternLp lp(MakeKinds(classes, HardCapacity, FineGrid));
        Budget budget = Work(work);
        const PatternLp::Result result = lp.Solve(budget, Unlimited);
        std::vector<std::vector<qint64>> patterns;
        for (size_t p = 0; p < lp.Patterns(); ++p)
            patterns.push_back(lp.Pattern(p));
        return std::make_tuple(result, patterns, lp.Bound(), budget.Used());
    };
    const auto [stopped, some, weak, used] = run(20'000);
    EXPECT_EQ(stopped, PatternLp::Result::Stopped);
    EXPECT_LE(weak, instance.media);
    // The same work gives the same patterns: the simplex stops on its iteration count.
    EXPECT_EQ(std::get<1>(run(20'000)), some);
    const auto [optimal, all, bound, more] = run(1'000'000'000);
    EXPECT_EQ(optimal, PatternLp::Result::Optimal);
    EXPECT_GT(all.size(), some.size());
    EXPECT_GT(more, used);
    // The instance fills its media exactly: the LP's bound is their number.
    EXPECT_EQ(bound, instance.media);
}
