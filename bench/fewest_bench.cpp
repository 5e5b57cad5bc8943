// The "Fewest media" optimiser against first fit in decreasing weight, per family of instances
// and size, with the default options (10 s time limit): media of first fit, media of the mode,
// the best lower bound (means over the seeds), the share proven optimal and the median time per
// instance (wall clock, and the processor time of the search, which a busy machine changes less).

#include "app/core/fewestmedia.h"
#include "support/packinstances.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <time.h>

using namespace fardello;
using namespace fardello::testing;

namespace {

struct Instance {
    std::vector<qint64> weights; // heaviest first
    qint64 capacity;
};

using Family = std::function<Instance(int n, quint64 seed)>;

Instance Triplets(int n, quint64 seed) { return {HeaviestFirst(TripletWeights(n, seed)), TripletCapacity}; }
Instance Uniform(int n, quint64 seed) { return {HeaviestFirst(UniformWeights(n, seed)), UniformCapacity}; }
Instance Hard(int n, quint64 seed) { return {HeaviestFirst(HardWeights(n, seed).weights), HardCapacity}; }
Instance Spread(int n, quint64 seed) { return {HeaviestFirst(SpreadWeights(n, seed)), SpreadCapacity}; }

// Items spread over a fifth to four fifths of the medium, capacity 1,000: few share a medium,
// first fit is often optimal, and often a medium above the continuous bound, L2 and the
// dual-feasible functions.
Instance Wide(int n, quint64 seed) { return {HeaviestFirst(WeightsBetween(n, seed, 200, 800)), 1000}; }

// Files of an archive on DVDs: sizes spread evenly over the orders of magnitude from 1 KB to 2 GB.
Instance Files(int n, quint64 seed)
{
    std::mt19937_64 random(seed);
    std::vector<qint64> w(static_cast<size_t>(n));
    for (qint64& x : w)
        x = qint64(std::exp(std::log(1e3) + double(random() % 1'000'000) / 1e6 * (std::log(2e9) - std::log(1e3))));
    return {HeaviestFirst(w), 4'692'251'770};
}

// Videos of a fifth to a half of a DVD: few fit on a medium, and first fit wastes much of it.
Instance Videos(int n, quint64 seed)
{
    const qint64 dvd = 4'692'251'770;
    return {HeaviestFirst(WeightsBetween(n, seed, dvd / 5, dvd / 5 + dvd / 3 - 1)), dvd};
}

// Lists of a few kinds (found by search) where the pattern LP's bound is a medium short of the
// optimum and the exact search does not settle it: only a complete search proves them. The seed
// picks the list (1 to 5); the number of items is the list's own.
Instance Gaps(int, quint64 seed)
{
    static const struct {
        qint64 capacity;
        std::vector<std::pair<qint64, int>> kinds; // weight, items
    } lists[] = {
        {356, {{172, 12}, {158, 10}, {148, 9}, {124, 8}, {118, 12}, {114, 15}, {96, 9}, {58, 7}, {49, 2}}},
        {718, {{302, 10}, {283, 17}, {232, 14}, {224, 18}, {222, 4}, {215, 17}, {210, 10}, {204, 6}, {131, 11}, {105, 11}}},
        {977, {{487, 17}, {472, 7}, {423, 14}, {337, 15}, {282, 6}, {267, 6}, {210, 9}, {174, 9}, {173, 15}, {154, 8}, {135, 15}, {122, 15}}},
        {662, {{323, 4}, {309, 11}, {289, 10}, {282, 20}, {246, 7}, {217, 25}, {175, 5}, {148, 9}, {142, 23}, {138, 11}, {116, 25}, {99, 19}}},
        {488, {{201, 15}, {199, 14}, {193, 18}, {191, 7}, {167, 19}, {147, 7}, {124, 7}, {121, 23}, {111, 16}, {105, 15}, {72, 21}, {69, 14}}},
    };
    const auto& list = lists[(seed - 1) % std::size(lists)];
    std::vector<qint64> w;
    for (const auto& [weight, items] : list.kinds)
        w.insert(w.end(), size_t(items), weight);
    return {HeaviestFirst(w), list.capacity};
}

// Songs of 2 to 8 minutes on 80-minute audio CDs.
Instance Songs(int n, quint64 seed) { return {HeaviestFirst(WeightsBetween(n, seed, 120, 480)), 4800}; }

// The processor time of this thread: on a busy machine the fairer measure of the search's cost.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// With --per-instance, one line per instance on stderr (family, items, seed, first fit, media,
// bound, proven, processor milliseconds), for comparing two builds instance by instance.
bool g_perInstance = false;

void Run(benchmark::State& state, const char* name, const Family& family, int seeds)
{
    const int n = int(state.range(0));
    double firstFit = 0, media = 0, bound = 0, proven = 0;
    std::vector<double> times;
    std::vector<double> cpu;
    for (auto _ : state) {
        for (int s = 1; s <= seeds; ++s) {
            state.PauseTiming();
            const Instance in = family(n, quint64(s));
            state.ResumeTiming();
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = ThreadCpuMs();
            const FewestPlan plan = FewestMedia(in.weights, in.capacity);
            cpu.push_back(ThreadCpuMs() - cpuStart);
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            firstFit += double(plan.firstFitMedia);
            media += double(plan.Media());
            bound += double(plan.lowerBound);
            proven += plan.proven ? 1 : 0;
            if (g_perInstance)
                std::fprintf(stderr, "%s %d %d %lld %lld %lld %d %.1f\n", name, n, s, qint64(plan.firstFitMedia),
                             qint64(plan.Media()), qint64(plan.lowerBound), plan.proven ? 1 : 0, cpu.back());
        }
    }
    const double runs = double(times.size());
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    state.counters["ffd"] = firstFit / runs;
    state.counters["fewest"] = media / runs;
    state.counters["bound"] = bound / runs;
    state.counters["proven%"] = 100 * proven / runs;
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["median_cpu_ms"] = cpu[cpu.size() / 2];
}

} // namespace

BENCHMARK_CAPTURE(Run, Triplets, "Triplets", Family(Triplets), 10)->Arg(60)->Arg(120)->Arg(249)->Arg(501)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, Hard, "Hard", Family(Hard), 10)->Arg(160)->Arg(180)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, Wide, "Wide", Family(Wide), 10)->Arg(160)->Arg(180)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, Spread, "Spread", Family(Spread), 20)->Arg(160)->Arg(180)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, Gaps, "Gaps", Family(Gaps), 5)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, Uniform, "Uniform", Family(Uniform), 10)->Arg(120)->Arg(250)->Arg(500)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, Songs, "Songs", Family(Songs), 5)->Arg(200)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, Files, "Files", Family(Files), 3)->Arg(10000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Run, Videos, "Videos", Family(Videos), 3)->Arg(1000)->Arg(10000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--per-instance") {
            g_perInstance = true;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
