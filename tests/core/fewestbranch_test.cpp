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

TEST(PatternTree, Explore)
{
    std::vector<qint64> w;
    const std::pair<qint64, int> kinds[] = {{172, 12}, {158, 10}, {148, 9}, {124, 8}, {118, 12}, {114, 15}, {96, 9}, {58, 7}, {49, 2}};
    for (const auto& [size, n] : kinds)
        w.insert(w.end(), size_t(n), size);
    FewestOptions o;
    o.timeLimit = std::chrono::seconds(60);
    o.workLimit = 20'000'000;
    const FewestPlan plan = FewestMedia(w, 356, o);
    printf("ffd %lld media %lld bound %lld proven %d\n", (long long)plan.firstFitMedia, (long long)plan.Media(), (long long)plan.lowerBound, int(plan.proven));
}

TEST(PatternTree, SmallInstancesAgreeWithTheExhaustiveOptimum)
{
    std::mt19937_64 random(41);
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
        }
        PatternTree at(w, capacity);
        ASSERT_EQ(at.Search(budget, optimum, plan), PatternTree::Outcome::Found);
        EXPECT_LE(qint64(plan.size()), optimum);
        ExpectPlan(w, capacity, plan);
    }
}
