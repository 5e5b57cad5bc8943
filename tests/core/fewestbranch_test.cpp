#include "app/core/fewestmedia.h"
#include "app/core/fewestsearch.h"
#include "app/core/patternlp.h"
#include "support/packinstances.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace fardello;
using namespace fardello::fewest;
using namespace fardello::testing;

namespace {

Budget Work(qint64 units = 1'000'000'000) { return Budget(units, std::chrono::hours(1)); }

// Every item on one medium, none over the capacity.
void ExpectPlan(const std::vector<qint64>& w, qint64 capacity, const Bins& plan)
{
    std::vector<int> seen(w.size(), 0);
    for (const Bin& bin : plan) {
        qint64 load = 0;
        for (int i : bin) {
            ASSERT_TRUE(i >= 0 && size_t(i) < w.size());
            ++seen[size_t(i)];
            load += w[size_t(i)];
        }
        EXPECT_LE(load, capacity);
    }
    for (size_t i = 0; i < w.size(); ++i)
        EXPECT_EQ(seen[i], w[i] > 0 ? 1 : 0) << "item " << i;
}

} // namespace

// Lists of a few kinds where the pattern LP's bound is a medium short of the optimum (its value
// is a whole number or just below one, and no plan reaches it): only a complete search shows it.
struct GapCase {
    const char* what;
    qint64 capacity;
    std::vector<std::pair<qint64, int>> kinds; // weight, items
    qint64 optimum;
};

const GapCase GapCases[] = {
    {"21 items, LP 5", 110, {{49, 3}, {31, 7}, {17, 6}, {15, 5}}, 6},
    {"18 items, LP 5.98", 34, {{17, 5}, {11, 5}, {10, 5}, {4, 3}}, 7},
    {"24 items, LP 5.99", 142, {{47, 4}, {39, 5}, {37, 6}, {30, 5}, {22, 4}}, 7},
    {"84 items, LP 30", 356, {{172, 12}, {158, 10}, {148, 9}, {124, 8}, {118, 12}, {114, 15}, {96, 9}, {58, 7}, {49, 2}}, 31},
    {"118 items, LP 36", 718, {{302, 10}, {283, 17}, {232, 14}, {224, 18}, {222, 4}, {215, 17}, {210, 10}, {204, 6}, {131, 11}, {105, 11}}, 37},
    {"176 items, LP 49.99", 488,
     {{201, 15}, {199, 14}, {193, 18}, {191, 7}, {167, 19}, {147, 7}, {124, 7}, {121, 23}, {111, 16}, {105, 15}, {72, 21}, {69, 14}},
     51},
};

std::vector<qint64> Expand(const std::vector<std::pair<qint64, int>>& kinds)
{
    std::vector<qint64> w;
    for (const auto& [weight, items] : kinds)
        w.insert(w.end(), size_t(items), weight);
    return HeaviestFirst(w);
}

TEST(PatternTree, ProvesTheOptimumWhereTheLpBoundFallsShort)
{
    for (const GapCase& c : GapCases) {
        SCOPED_TRACE(c.what);
        const std::vector<qint64> w = Expand(c.kinds);
        PatternLp lp(MakeKinds(WeightClasses::FromHeaviestFirst(w), c.capacity, 1 << 21));
        Budget budget = Work();
        ASSERT_EQ(lp.Solve(budget, std::numeric_limits<qint64>::max()), PatternLp::Result::Optimal);
        ASSERT_EQ(lp.Bound(), c.optimum - 1);
        ASSERT_LE(ComputeLowerBounds(WeightClasses::FromHeaviestFirst(w), c.capacity).Best(), c.optimum - 1);

        PatternTree tree(w, c.capacity);
        ASSERT_TRUE(tree.Usable());
        Bins plan;
        EXPECT_EQ(tree.Search(budget, c.optimum - 1, plan), PatternTree::Outcome::Exhausted);
        // Once exhausted, it stays so for fewer media.
        EXPECT_EQ(tree.Search(budget, c.optimum - 2, plan), PatternTree::Outcome::Exhausted);
        for (const bool repair : {true, false}) {
            PatternTree at(w, c.capacity, repair);
            ASSERT_EQ(at.Search(budget, c.optimum, plan), PatternTree::Outcome::Found) << "repair " << repair;
            EXPECT_EQ(qint64(plan.size()), c.optimum);
            ExpectPlan(w, c.capacity, plan);
        }
    }
}

TEST(PatternTree, TheFewestMediaModeProvesWhatTheExactSearchCannot)
{
    // 84 items: the LP's bound says 30, and the exact search does not settle within millions
    // of units whether 30 media do (without the tree the mode ends at 31 media, 30 needed).
    // The tree proves 31 in a few nodes.
    const GapCase& c = GapCases[3];
    const std::vector<qint64> w = Expand(c.kinds);
    Budget exact = Work(2'000'000);
    EXPECT_EQ(PackExactly(w, c.capacity, c.optimum - 1, exact, nullptr), Exact::Unknown);
    FewestOptions options;
    options.timeLimit = std::chrono::seconds(60);
    options.workLimit = 20'000'000;
    const FewestPlan plan = FewestMedia(w, c.capacity, options);
    EXPECT_EQ(plan.Media(), c.optimum);
    EXPECT_EQ(plan.lowerBound, c.optimum);
    EXPECT_TRUE(plan.proven);
    // Work limits that end the search before, during and after the tree: the same plan and
    // bound every time.
    for (const qint64 work : {150'000, 400'000, 1'000'000}) {
        SCOPED_TRACE(::testing::Message() << "work " << work);
        options.workLimit = work;
        const FewestPlan once = FewestMedia(w, c.capacity, options);
        const FewestPlan again = FewestMedia(w, c.capacity, options);
        EXPECT_EQ(again.pack.medium, once.pack.medium);
        EXPECT_EQ(again.lowerBound, once.lowerBound);
        EXPECT_LE(once.lowerBound, c.optimum);
    }
}

TEST(PatternTree, CarriesOnFromCallToCallAndRepeatsItself)
{
    // The same tree cut into slices of work, or run at once, looks at the same nodes; so does
    // a second run.
    const GapCase& c = GapCases[2];
    const std::vector<qint64> w = Expand(c.kinds);
    auto run = [&](qint64 slice) {
        PatternTree tree(w, c.capacity);
        Bins plan;
        for (int calls = 0; calls < 100'000; ++calls) {
            Budget budget = Work(slice);
            const PatternTree::Outcome outcome = tree.Search(budget, c.optimum - 1, plan);
            if (outcome != PatternTree::Outcome::Stopped)
                return std::make_pair(outcome, tree.Nodes());
        }
        return std::make_pair(PatternTree::Outcome::Stopped, tree.Nodes());
    };
    const auto whole = run(1'000'000'000);
    EXPECT_EQ(whole.first, PatternTree::Outcome::Exhausted);
    EXPECT_GT(whole.second, 1);
    EXPECT_EQ(run(1'000'000'000), whole);
    const auto sliced = run(300);
    EXPECT_EQ(sliced.first, PatternTree::Outcome::Exhausted);
}

TEST(PatternTree, ProvesNothingOnRoundedSizes)
{
    // Weights in bytes need a coarser grid than one byte: a plan of the rounded sizes may not
    // exist where one of the weights does, so the tree stays out.
    const struct {
        const char* what;
        std::vector<qint64> weights;
        qint64 capacity;
    } cases[] = {
        {"DVD", {2'000'000'000, 1'500'000'000, 1'200'000'000}, 4'692'251'770},
        {"no weights", {0, 0}, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PatternTree tree(c.weights, c.capacity);
        EXPECT_FALSE(tree.Usable());
        Bins plan;
        Budget budget = Work();
        EXPECT_EQ(tree.Search(budget, 1, plan), PatternTree::Outcome::Open);
    }
}

TEST(PatternTree, SmallInstancesAgreeWithTheExhaustiveOptimum)
{
    // No tree may be exhausted one medium below the optimum, nor miss a plan at it.
    std::mt19937_64 random(41);
    int branched = 0;
    for (int round = 0; round < 300; ++round) {
        const qint64 capacity = 20 + qint64(random() % 80);
        std::vector<qint64> w(4 + random() % 8);
        for (qint64& x : w)
            x = 1 + qint64(random() % quint64(capacity));
        w = HeaviestFirst(w);
        const int optimum = ExhaustiveOptimum(w, capacity);
        SCOPED_TRACE(::testing::Message() << "round " << round << " capacity " << capacity << " optimum " << optimum);
        PatternTree below(w, capacity);
        ASSERT_TRUE(below.Usable());
        Bins plan;
        Budget budget = Work();
        if (optimum > 1) {
            ASSERT_EQ(below.Search(budget, optimum - 1, plan), PatternTree::Outcome::Exhausted);
            branched += below.Nodes() > 1;
        }
        // Without round and repair the plan must come from the branching itself.
        for (const bool repair : {true, false}) {
            PatternTree at(w, capacity, repair);
            ASSERT_EQ(at.Search(budget, optimum, plan), PatternTree::Outcome::Found) << "repair " << repair;
            EXPECT_LE(qint64(plan.size()), optimum);
            ExpectPlan(w, capacity, plan);
            branched += at.Nodes() > 1;
        }
    }
    EXPECT_GT(branched, 0);
}
