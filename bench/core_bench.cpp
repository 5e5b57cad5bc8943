// Figures for the scale the dispatch list is built for: adding big folder trees, the duplicate
// test, packing a million items and loading a big project.

#include "app/core/dispatchlist.h"
#include "app/core/folderwalk.h"
#include "app/core/optimizer.h"
#include "app/core/packer.h"
#include "app/core/projectloader.h"
#include "util/fileops.h"
#include "util/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

using namespace fardello;

namespace {

// Trees of empty files made once per run: 200,000 files in one folder, and 2,000 sub-folders
// of 100 files each.
struct Fixtures {
    QTemporaryDir dir;
    QString flat;
    QString nested;

    Fixtures()
    {
        flat = dir.path() + "/flat";
        nested = dir.path() + "/nested";
        QDir().mkpath(flat);
        for (int i = 0; i < 200000; ++i)
            Touch(QString("%1/file%2.dat").arg(flat).arg(i, 6, 10, QLatin1Char('0')));
        for (int d = 0; d < 2000; ++d) {
            const QString sub = QString("%1/d%2/s%3").arg(nested).arg(d / 50).arg(d);
            QDir().mkpath(sub);
            for (int i = 0; i < 100; ++i)
                Touch(QString("%1/f%2.dat").arg(sub).arg(i));
        }
    }
    static void Touch(const QString& path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0)
            ::close(fd);
    }
};

Fixtures& Trees()
{
    static Fixtures f;
    return f;
}

void AddTree(benchmark::State& state, const QString& folder, bool withLog)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<DispatchList>();
        list->Start();
        std::unique_ptr<TKLog> log;
        if (withLog) {
            log = std::make_unique<TKLog>(QString(), false, 10000, false);
            list->SetLog(log.get());
        }
        state.ResumeTiming();
        AddFolder(*list, folder);
        benchmark::DoNotOptimize(list->TotalWeight());
        state.PauseTiming();
        state.counters["nodes"] = static_cast<double>(list->Tree().NodeCount());
        list.reset();
        state.ResumeTiming();
    }
}

void FindBaseline(benchmark::State& state, const QString& folder)
{
    const QByteArray command = "find '" + QFile::encodeName(folder) + "' -printf '%s\\n' > /dev/null";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.constData()));
}

} // namespace

// The file-system calls alone of a walk through the generic search functions, as the original
// walk makes them: list "*" and test every entry for a folder, list "*.*" and test every entry
// again, then AddFile's existence test and size. No tree is built.
static void BM_GenericSearchCalls_Flat_200k(benchmark::State& state)
{
    const QString folder = Trees().flat + "/";
    for (auto _ : state) {
        qint64 total = 0;
        FindData found;
        for (SearchHandle h = WideFindFirst(folder + "*", found); h && WideFindNext(*h, found);)
            benchmark::DoNotOptimize(WideDirectoryExists(folder + found.fileName));
        for (SearchHandle h = WideFindFirst(folder + "*.*", found); h && WideFindNext(*h, found);) {
            const QString path = folder + found.fileName;
            if (!WideDirectoryExists(path) && WideFileExists(path))
                total += FileSize64(path);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_GenericSearchCalls_Flat_200k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_AddFlatFolder_200k(benchmark::State& s) { AddTree(s, Trees().flat, false); }
static void BM_AddFlatFolder_200k_WithLog(benchmark::State& s) { AddTree(s, Trees().flat, true); }
static void BM_FindPrintf_Flat_200k(benchmark::State& s) { FindBaseline(s, Trees().flat); }
static void BM_AddNestedFolders_2000x100(benchmark::State& s) { AddTree(s, Trees().nested, false); }
static void BM_FindPrintf_Nested_2000x100(benchmark::State& s) { FindBaseline(s, Trees().nested); }
BENCHMARK(BM_FindPrintf_Flat_200k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AddFlatFolder_200k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AddFlatFolder_200k_WithLog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FindPrintf_Nested_2000x100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AddNestedFolders_2000x100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The duplicate test under a parent of n children: the same cost whatever n.
static void BM_IsDuplicate(benchmark::State& state)
{
    DispatchList list;
    const int n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i)
        list.Tree().AddChild(nullptr, QString("/music/track%1.mp3").arg(i));
    std::mt19937 rng(1);
    QStringList probes;
    for (int i = 0; i < 1024; ++i)
        probes << QString("TRACK%1.MP3").arg(rng() % (2 * n));
    list.IsDuplicate(probes[0], nullptr); // builds the index once
    size_t k = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(list.IsDuplicate(probes[static_cast<int>(k++ & 1023)], nullptr));
}
BENCHMARK(BM_IsDuplicate)->Arg(1000)->Arg(100000)->Arg(1000000);

static std::vector<qint64> RandomWeights(size_t n, qint64 capacity)
{
    std::mt19937_64 rng(3);
    std::vector<qint64> w(n);
    for (auto& x : w)
        x = static_cast<qint64>(rng() % static_cast<quint64>(capacity / 3));
    std::sort(w.rbegin(), w.rend());
    return w;
}

// The packer alone on a million items.
static void BM_PackMedia_1M(benchmark::State& state)
{
    const qint64 capacity = 4692251770LL;
    const std::vector<qint64> w = RandomWeights(1000000, capacity);
    for (auto _ : state) {
        PackResult r = PackMedia(w, capacity);
        state.counters["media"] = static_cast<double>(r.left.size());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_PackMedia_1M)->Unit(benchmark::kMillisecond);

// The whole run on a million top-level items: sort, pack, results tree, statistics; with
// argument 1 packed by what the files take on a disc ("Leave room for the file system").
static void BM_Optimize_1M(benchmark::State& state)
{
    DispatchList list;
    list.Start();
    list.SetCapacityOverride(4692251770LL);
    list.SetFileSystemRoomOverride(state.range(0) != 0);
    std::mt19937_64 rng(5);
    for (int i = 0; i < 1000000; ++i) {
        auto data = std::make_unique<TItemData>();
        data->Weight = static_cast<qint64>(rng() % 1500000000ULL);
        list.Tree().AddChild(nullptr, QString("/data/f%1").arg(i), std::move(data));
    }
    for (auto _ : state) {
        ResultSet results;
        const OptimizeRun run = Optimize(list, results);
        state.counters["media"] = static_cast<double>(run.mediaCount);
        state.PauseTiming();
        results.Clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Optimize_1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Loading a project of 100,000 lines naming real files, spread over 100 groups.
static void BM_LoadProject_100k(benchmark::State& state)
{
    const QString flat = Trees().flat;
    QStringList lines{";1.0.0.1", ";type=0"};
    for (int i = 0; i < 100000; ++i)
        lines << QString("%1/file%2.dat\tG%3\\Sub\\").arg(flat).arg(i, 6, 10, QLatin1Char('0')).arg(i % 100);
    const QString path = Trees().dir.path() + "/big.pwp";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(ResultSet::EncodeProjectFile(lines)) < 0) {
        state.SkipWithError("cannot write the project");
        return;
    }
    f.close();
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<DispatchList>();
        list->Start();
        state.ResumeTiming();
        LoadProject(*list, path);
        state.PauseTiming();
        state.counters["nodes"] = static_cast<double>(list->Tree().NodeCount());
        list.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadProject_100k)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
