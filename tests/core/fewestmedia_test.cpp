/*
 * Tests FewestMedia, which searches for the fewest media that hold a heaviest-first list of
 * weights, against first fit, independent lower bounds and known optima. It also covers generated
 * instance families, repeatability under a work budget, cancellation, time limits, progress
 * reports, refused input and the verdict text. Every test sorts with HeaviestFirst before calling
 * FewestMedia, since unsorted input is refused. Each plan passes through ExpectSoundPlan, and
 * Deterministic supplies the options.
 */
#include "app/core/fewestmedia.h"
#include "app/core/packbounds.h"
#include "support/packinstances.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <random>

using namespace fardello;
using namespace fardello::testing;

namespace {

// A work budget that ends the search long before the clock does, so that no result depends on
// the machine's speed.
FewestOptions Deterministic(qint64 work = 20'000'000)
{
    FewestOptions o;
    // Sixty seconds is far more than any budget here needs, so the work limit ends the search; the
    // time-limit case near the end sets its own limit.
    o.timeLimit = std::chrono::seconds(60);
    o.workLimit = work;
    return o;
}

// Every item on one medium, no medium over the capacity, the room left as stated, media
// fullest first, never more media than the first-fit pass, and the bound consistent.
void ExpectSoundPlan(const std::vector<qint64>& w, qint64 capacity, const FewestPlan& plan)
{
    // ASSERT rather than EXPECT, so that a plan of the wrong size stops before the loop indexes
    // medium[i].
    ASSERT_EQ(plan.pack.medium.size(), w.size());
    ASSERT_GE(plan.Media(), 1);
    // Loads are summed as Wide because the "weights near 2^63" family would overflow qint64 once
    // two items share a medium.
    std::vector<Wide> load(size_t(plan.Media()), 0);
    for (size_t i = 0; i < w.size(); ++i) {
        const int m = plan.pack.medium[i];
        ASSERT_TRUE(m >= 0 && m < plan.Media()) << "item " << i;
        load[size_t(m)] += w[i];
    }
    for (size_t m = 0; m < load.size(); ++m) {
        EXPECT_TRUE(load[m] <= capacity) << "medium " << m;
        // The room a plan reports must equal capacity minus the load recomputed here, so a wrong
        // load or left value is caught.
        EXPECT_TRUE(Wide(plan.pack.left[m]) == Wide(capacity) - load[m]) << "medium " << m;
        if (m > 0) {
            // Left values must never decrease from one medium to the next, which is what fullest
            // first means.
            EXPECT_LE(plan.pack.left[m - 1], plan.pack.left[m]) << "fullest first";
        }
    }
    EXPECT_LE(plan.Media(), plan.firstFitMedia);
    // firstFitMedia is checked against a separate PackMedia run on the same weights, so the plan
    // cannot report a first-fit count of its own making.
    EXPECT_EQ(plan.firstFitMedia, qint64(PackMedia(w, capacity).left.size()));
    EXPECT_LE(plan.lowerBound, plan.Media());
    // Proven exactly when the bound meets the result: 40 media with a bound of 40 is proven, 41
    // with a bound of 40 is not.
    EXPECT_EQ(plan.proven, plan.lowerBound == plan.Media());
}

} // namespace

TEST(FewestMedia, TripletsReachTheirOptimumAndProveIt)
{
    const struct {
        int n;
        quint64 seed;
    } cases[] = {{60, 1}, {60, 2}, {120, 1}, {120, 2}, {249, 1}, {249, 2}, {501, 1}, {501, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "triplets n=" << c.n << " seed=" << c.seed);
        const std::vector<qint64> w = HeaviestFirst(TripletWeights(c.n, c.seed));
        const FewestPlan plan = FewestMedia(w, TripletCapacity, Deterministic());
        ExpectSoundPlan(w, TripletCapacity, plan);
        // First fit must miss the optimum, so reaching n/3 below shows the search improved on it.
        EXPECT_GT(plan.firstFitMedia, c.n / 3);
        EXPECT_EQ(plan.Media(), c.n / 3);
        EXPECT_TRUE(plan.proven);
        // With n/3 media every medium is filled to the last unit, which holds only because the
        // triplet weights fill TripletCapacity exactly.
        for (qint64 left : plan.pack.left)
            EXPECT_EQ(left, 0);
    }
}

TEST(FewestMedia, HardInstancesReachTheirOptimumAndProveIt)
{
    const struct {
        int n;
        quint64 seed;
    } cases[] = {{60, 1}, {160, 3}, {200, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "hard n=" << c.n << " seed=" << c.seed);
        const HardInstance instance = HardWeights(c.n, c.seed);
        const std::vector<qint64> w = HeaviestFirst(instance.weights);
        const FewestPlan plan = FewestMedia(w, HardCapacity, Deterministic());
        ExpectSoundPlan(w, HardCapacity, plan);
        // HardInstance carries its known optimum in media, and first fit must need more.
        EXPECT_GT(plan.firstFitMedia, instance.media);
        EXPECT_EQ(plan.Media(), instance.media);
        EXPECT_TRUE(plan.proven);
    }
}

TEST(FewestMedia, ThePatternLpProvesAndFindsWhatTheOtherSearchesMiss)
{
    const struct {
        const char* what;
        std::vector<qint64> weights;
        qint64 capacity;
        // First fit is optimal, one medium above every bound but the LP's; otherwise the
        // bounds are right and the local search stalls a medium above them.
        bool firstFitOptimal;
    } cases[] = {
        {"uniform n=120 seed=1", UniformWeights(120, 1), UniformCapacity, true},
        {"spread n=160 seed=6", SpreadWeights(160, 6), SpreadCapacity, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<qint64> w = HeaviestFirst(c.weights);
        const FewestPlan plan = FewestMedia(w, c.capacity, Deterministic());
        ExpectSoundPlan(w, c.capacity, plan);
        EXPECT_TRUE(plan.proven);
        // The best of the other bounds is computed directly from the weight classes, apart from
        // the plan's own lowerBound.
        const qint64 others = ComputeLowerBounds(WeightClasses::FromHeaviestFirst(w), c.capacity).Best();
        if (c.firstFitOptimal) {
            EXPECT_EQ(plan.Media(), plan.firstFitMedia);
            // Here only the pattern LP's bound lifts the bound to first fit's count, and that is
            // what proves first fit optimal.
            EXPECT_GT(plan.lowerBound, others);
        } else {
            EXPECT_LT(plan.Media(), plan.firstFitMedia);
            // Here the LP adds nothing to the bound; instead its plan gets below first fit where
            // the local search stalls.
            EXPECT_EQ(plan.lowerBound, others);
        }
    }
}

TEST(FewestMedia, UniformInstancesReachTheL2Bound)
{
    const struct {
        int n;
        quint64 seed;
    } cases[] = {{120, 2}, {120, 4}, {250, 1}, {500, 1}, {1000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "uniform n=" << c.n << " seed=" << c.seed);
        const std::vector<qint64> w = HeaviestFirst(UniformWeights(c.n, c.seed));
        const FewestPlan plan = FewestMedia(w, UniformCapacity, Deterministic());
        ExpectSoundPlan(w, UniformCapacity, plan);
        EXPECT_GT(plan.firstFitMedia, plan.Media());
        // The plan must reach the Martello–Toth L2 bound exactly, so L2 alone proves these optima.
        EXPECT_EQ(plan.Media(), MartelloTothL2(WeightClasses::FromHeaviestFirst(w), UniformCapacity));
        EXPECT_TRUE(plan.proven);
    }
}

TEST(FewestMedia, HandCheckedCases)
{
    const struct {
        const char* what;
        qint64 capacity;
        std::vector<qint64> weights;
        qint64 firstFit;
        qint64 optimum;
    } cases[] = {
        // First fit puts 5 and 4 together and needs a third medium; {5,3,2} and {4,4,2} fill two.
        {"first fit one medium too many", 10, {5, 4, 4, 3, 2, 2}, 3, 2},
        // The medium with 48 can take one more item at best (27, leaving 3), but three media
        // would leave only 2 empty in all: four are needed, which no bound shows; the exact
        // search proves it.
        {"only the exact search proves it", 78, {48, 34, 33, 27, 24, 24, 22, 20}, 4, 4},
        {"three above half", 10, {6, 6, 6}, 3, 3},
        {"the example of the pass", 1000, {700, 400, 300, 200}, 2, 2},
        {"full items and weightless ones", 10, {10, 10, 0, 0}, 2, 2},
        {"only weightless items", 10, {0, 0, 0}, 1, 1},
        {"one item", 10, {3}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<qint64> w = HeaviestFirst(c.weights);
        const FewestPlan plan = FewestMedia(w, c.capacity, Deterministic());
        ExpectSoundPlan(w, c.capacity, plan);
        // Traced for "the example of the pass": 700 opens medium 0 (300 left), 400 opens medium 1
        // (600 left), 300 fills medium 0, and 200 goes to medium 1, giving 2. With only weightless
        // items, one medium is still expected, not zero.
        EXPECT_EQ(plan.firstFitMedia, c.firstFit);
        EXPECT_EQ(plan.Media(), c.optimum);
        EXPECT_TRUE(plan.proven);
    }
}

TEST(FewestMedia, SmallRandomInstancesMatchTheExhaustiveOptimum)
{
    std::mt19937_64 random(11);
    for (int round = 0; round < 400; ++round) {
        // Capacities run from 10 to 69 with 3 to 10 items. Every weight lies in 1..capacity, so
        // each item fits a medium and the exhaustive optimum stays quick.
        const qint64 capacity = 10 + qint64(random() % 60);
        std::vector<qint64> w(3 + random() % 8);
        for (qint64& x : w)
            x = 1 + qint64(random() % quint64(capacity));
        w = HeaviestFirst(w);
        // The exhaustive optimum is the reference both for the bounds and for the plan.
        const int optimum = ExhaustiveOptimum(w, capacity);
        const FewestPlan plan = FewestMedia(w, capacity, Deterministic(200'000));
        SCOPED_TRACE(::testing::Message() << "round " << round << " capacity " << capacity);
        ExpectSoundPlan(w, capacity, plan);
        // Every bound must be at or below the true optimum, or a plan could be "proven" optimal
        // when it is not.
        ASSERT_LE(ComputeLowerBounds(WeightClasses::FromHeaviestFirst(w), capacity).Best(), optimum);
        ASSERT_EQ(plan.Media(), optimum);
        ASSERT_TRUE(plan.proven);
    }
}

TEST(FewestMedia, RandomInstancesAreNeverWorseThanFirstFitAndRepeatThemselves)
{
    const qint64 max = std::numeric_limits<qint64>::max();
    std::mt19937_64 random(5);
    const struct {
        const char* what;
        qint64 capacity;
        int n;
        qint64 lightest;
        qint64 heaviest;
    } families[] = {
        {"small files on a DVD", 4'692'251'770, 2000, 1, 400'000'000},
        {"large files on a DVD", 4'692'251'770, 1500, 900'000'000, 2'500'000'000},
        {"songs on an 80 minute CD", 4800, 800, 120, 900},
        {"weights near 2^63", max, 600, max / 7, max / 2},
    };
    for (const auto& f : families) {
        SCOPED_TRACE(f.what);
        std::vector<qint64> w(size_t(f.n));
        for (qint64& x : w)
            x = f.lightest + qint64(random() % quint64(f.heaviest - f.lightest + 1));
        w = HeaviestFirst(w);
        const FewestPlan plan = FewestMedia(w, f.capacity, Deterministic(2'000'000));
        ExpectSoundPlan(w, f.capacity, plan);
        // A second run with the same budget must give the same assignment, room and bound, because
        // the work limit, not the clock, ends the search.
        const FewestPlan again = FewestMedia(w, f.capacity, Deterministic(2'000'000));
        EXPECT_EQ(again.pack.medium, plan.pack.medium);
        EXPECT_EQ(again.pack.left, plan.pack.left);
        EXPECT_EQ(again.lowerBound, plan.lowerBound);
    }
}

TEST(FewestMedia, LargePlansAreImprovedAPartAtATime)
{
    // More items than the search takes at once: it starts from the pattern LP's plan, then works
    // on the emptiest media.
    std::mt19937_64 random(3);
    const qint64 capacity = 1'000'000;
    std::vector<qint64> w(20000);
    for (qint64& x : w)
        x = 200'000 + qint64(random() % 333'334);
    w = HeaviestFirst(w);
    const FewestPlan plan = FewestMedia(w, capacity, Deterministic(4'000'000));
    ExpectSoundPlan(w, capacity, plan);
    EXPECT_LT(plan.Media(), plan.firstFitMedia);
    // The pattern LP on kinds of near-equal weights, rounded, comes within a percent of its
    // bound, where first fit is 5 % above.
    EXPECT_LE(plan.Media() - plan.lowerBound, plan.lowerBound / 100);
}

TEST(FewestMedia, CancelKeepsTheBestPlanSoFarAndProgressIsReported)
{
    const std::vector<qint64> w = HeaviestFirst(TripletWeights(120, 1));
    // Set before the call, so the search stops as soon as it first checks; the first-fit plan
    // comes back unproven.
    std::atomic<bool> cancel{true};
    FewestOptions o = Deterministic();
    o.cancel = &cancel;
    const FewestPlan cancelled = FewestMedia(w, TripletCapacity, o);
    ExpectSoundPlan(w, TripletCapacity, cancelled);
    EXPECT_EQ(cancelled.Media(), cancelled.firstFitMedia);
    EXPECT_FALSE(cancelled.proven);
    // The bound of 120/3 = 40 is already known despite the cancel, so the bounds are computed
    // before the search checks cancel.
    EXPECT_EQ(cancelled.lowerBound, 40);

    // Cancel once the search has begun, or a time limit that ends it at once, on a plan large
    // enough for the pattern LP to be under way: the plan is still sound.
    std::mt19937_64 random(9);
    std::vector<qint64> large(20000);
    for (qint64& x : large)
        x = 200'000 + qint64(random() % 333'334);
    large = HeaviestFirst(large);
    for (const bool byCancel : {true, false}) {
        SCOPED_TRACE(byCancel ? "cancel" : "time limit");
        std::atomic<bool> stop{false};
        o = Deterministic();
        if (byCancel) {
            o.cancel = &stop;
            // The first progress report raises the flag, so cancellation lands after the search
            // has begun.
            o.progress = [&](const FewestProgress&) { stop = true; };
        } else {
            // A 1 ms limit stops the run almost at once while the work budget is still far from
            // spent.
            o.timeLimit = std::chrono::milliseconds(1);
        }
        const FewestPlan stopped = FewestMedia(large, 1'000'000, o);
        ExpectSoundPlan(large, 1'000'000, stopped);
        EXPECT_FALSE(stopped.proven);
    }

    std::vector<FewestProgress> seen;
    o = Deterministic();
    o.progress = [&](const FewestProgress& p) { seen.push_back(p); };
    const FewestPlan plan = FewestMedia(w, TripletCapacity, o);
    ASSERT_GE(seen.size(), 2u);
    // Reports start at first fit's count, end at the final plan, and never rise in between; each
    // one carries the bound 40 and a fraction within [0, 1].
    EXPECT_EQ(seen.front().media, plan.firstFitMedia);
    EXPECT_EQ(seen.back().media, plan.Media());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].lowerBound, 40);
        EXPECT_GE(seen[i].fraction, 0.0);
        EXPECT_LE(seen[i].fraction, 1.0);
        if (i > 0) {
            EXPECT_LE(seen[i].media, seen[i - 1].media);
        }
    }
}

TEST(FewestMedia, RefusesWhatThePassRefuses)
{
    EXPECT_TRUE(FewestMedia({3, 5}, 10).pack.left.empty()); // not heaviest first
    EXPECT_TRUE(FewestMedia({11, 5}, 10).pack.left.empty()); // above the capacity
    // A negative weight is refused like the two cases above, with no media in the plan.
    EXPECT_TRUE(FewestMedia({5, -1}, 10).pack.left.empty());
}

TEST(FewestMedia, VerdictTexts)
{
    FewestPlan plan;
    plan.pack.left.assign(14, 0);
    plan.lowerBound = 14;
    plan.proven = true;
    EXPECT_EQ(FewestVerdict(plan), "Optimal: no plan uses fewer than 14 media");
    plan.pack.left.assign(15, 0);
    plan.proven = false;
    EXPECT_EQ(FewestVerdict(plan), "Best found: 15 media (at least 14 needed)");
    plan.pack.left.assign(1, 0);
    plan.lowerBound = 1;
    plan.proven = true;
    // One medium takes the singular noun; the text comes from the plan's lowerBound, not from its
    // media count.
    EXPECT_EQ(FewestVerdict(plan), "Optimal: no plan uses fewer than 1 medium");
    // Translated through the hook.
    const Translator tr = [](const QString& s) { return s == "Best found: %d media (at least %d needed)" ? QString("Bester: %d (mindestens %d)") : s; };
    plan.pack.left.assign(3, 0);
    plan.proven = false;
    // The translated pattern still has its %d placeholders filled afterwards, with 3 media and a
    // bound of 1.
    EXPECT_EQ(FewestVerdict(plan, tr), "Bester: 3 (mindestens 1)");
}
