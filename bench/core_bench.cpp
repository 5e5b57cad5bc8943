// Figures for the scale the dispatch list is built for: adding big folder trees, the packer's
// whole job on a walk and on paths given one by one, the duplicate test, packing and
// optimising a million items, loading a big project, Group and Ungroup of many items.

#include "app/core/dispatchlist.h"
#include "app/core/folderwalk.h"
#include "app/core/optimizer.h"
#include "app/core/packer.h"
#include "app/core/listfile.h"
#include "app/core/projectloader.h"
#include "benchtree.h"
#include "cli/packcli.h"
#include "util/fileops.h"
#include "util/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

using namespace fardello;

namespace {

// Trees of empty files made once per run: 200,000 files in one folder, 2,000 sub-folders of
// 100 files each (or FARDELLO_BENCH_TREE), and 20,000 files in one folder.
struct Fixtures {
    QString flat;
    QString nested;
    QString twenty;
    QStringList twentyPaths;

    Fixtures()
    {
        const QString dir = bench::ScratchFolder();
        flat = dir + "/flat";
        twenty = dir + "/twenty";
        nested = bench::Tree200k();
        QDir().mkpath(flat);
        QDir().mkpath(twenty);
        for (int i = 0; i < 200000; ++i)
            Touch(QString("%1/file%2.dat").arg(flat).arg(i, 6, 10, QLatin1Char('0')));
        for (int i = 0; i < 20000; ++i) {
            twentyPaths << QString("%1/file%2.dat").arg(twenty).arg(i, 5, 10, QLatin1Char('0'));
            Touch(twentyPaths.back());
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

// The packer's whole job, as "fardello-pack --size 100G ARGS > /dev/null" runs it.
void RunPacker(benchmark::State& state, const QStringList& args)
{
    QString error;
    std::optional<PackOptions> options = ParsePackArguments(QStringList{"--size", "100G"} + args, error);
    if (!options) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    std::FILE* null = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        auto session = std::make_unique<PackSession>();
        benchmark::DoNotOptimize(RunPack(*options, *session, null, null));
        state.PauseTiming();
        state.counters["files"] = static_cast<double>(session->list.FilesAdded());
        session.reset();
        state.ResumeTiming();
    }
    std::fclose(null);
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
static void BM_AddNestedFolders_2000x100_WithLog(benchmark::State& s) { AddTree(s, Trees().nested, true); }
static void BM_FindPrintf_Nested_2000x100(benchmark::State& s) { FindBaseline(s, Trees().nested); }
BENCHMARK(BM_FindPrintf_Flat_200k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AddFlatFolder_200k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AddFlatFolder_200k_WithLog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FindPrintf_Nested_2000x100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AddNestedFolders_2000x100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_AddNestedFolders_2000x100_WithLog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The packer's whole job: the walk of 2,000 folders of 100 files, and 20,000 files given as
// paths against the same 20,000 walked as their folder.
static void BM_PackWalk_2000x100(benchmark::State& s) { RunPacker(s, {Trees().nested}); }
static void BM_PackArguments_20k(benchmark::State& s) { RunPacker(s, Trees().twentyPaths); }
static void BM_PackWalk_20k(benchmark::State& s) { RunPacker(s, {Trees().twenty}); }
BENCHMARK(BM_PackWalk_2000x100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PackArguments_20k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PackWalk_20k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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

// One file under groups 40,000 deep (a project whose folder column is "a\" 40,000 times):
// pack it, then write its project and text files, as Save, Export and Burn do.
static void BM_SaveDeepMedium_40k(benchmark::State& state)
{
    DispatchList list;
    list.Start();
    list.SetCapacityOverride(4692251770LL);
    QString folder;
    for (int i = 0; i < 40000; ++i)
        folder += QStringLiteral("a\\");
    TreeNode* group = list.FindOrCreatePath(folder);
    auto data = std::make_unique<TItemData>();
    data->Weight = 3;
    list.Tree().AddChild(group, QStringLiteral("/data/f.txt"), std::move(data));
    list.AddWeightToChain(group, 3);
    QTemporaryDir out;
    for (auto _ : state) {
        ResultSet results;
        Optimize(list, results);
        results.WriteProjectFiles(out.path(), QStringLiteral("CD %d.pwp"), QStringLiteral("1"));
        results.WriteTextFiles(out.path(), QStringLiteral("CD %d.txt"));
    }
}
BENCHMARK(BM_SaveDeepMedium_40k)->Unit(benchmark::kMillisecond)->Iterations(3);

// Loading the project of the whole 2,000 x 100 tree (200,000 lines naming real files in
// their groups), as "Load Project..." and "fardello-pack --load" read it.
static void BM_LoadProject_200k(benchmark::State& state)
{
    const QString path = bench::ScratchFolder() + "/nested.pwp";
    {
        DispatchList list;
        list.Start();
        AddFolder(list, Trees().nested);
        if (!SaveListFile(list, path, QStringLiteral("1"))) {
            state.SkipWithError("cannot write the project");
            return;
        }
    }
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
BENCHMARK(BM_LoadProject_200k)->Unit(benchmark::kMillisecond)->Iterations(3);

// A list of groups of files made without touching the disc: count groups of per files each,
// the files of every group named alike ("f0.jpg" ... ), as folders of a camera's card are.
static std::vector<TreeNode*> MakeGroups(DispatchList& list, int count, int per)
{
    std::vector<TreeNode*> groups;
    TItemData group;
    group.Group = true;
    for (int g = 0; g < count; ++g) {
        TreeNode* node = list.Tree().AddChild(nullptr, QString("G%1").arg(g), group);
        for (int f = 0; f < per; ++f) {
            TItemData file;
            file.Weight = 1000 + f;
            list.Tree().AddChild(node, QString("/card/%1/f%2.jpg").arg(g).arg(f), file);
            list.AddWeightToChain(node, file.Weight);
        }
        groups.push_back(node);
    }
    return groups;
}

// Ungroup of 20,000 groups of 10 files: 200,000 files come to the top level, where names
// repeat 20,000 times each.
static void BM_Ungroup_20000x10(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<DispatchList>();
        const std::vector<TreeNode*> groups = MakeGroups(*list, 20000, 10);
        state.ResumeTiming();
        list->Ungroup(groups);
        state.PauseTiming();
        state.counters["top"] = static_cast<double>(list->Tree().TopLevelCount());
        list.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Ungroup_20000x10)->Unit(benchmark::kMillisecond)->Iterations(3);

// Group of 100,000 top-level files of one name (from as many folders).
static void BM_Group_SameNamed_100k(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<DispatchList>();
        std::vector<TreeNode*> files;
        for (int i = 0; i < 100000; ++i) {
            TItemData file;
            file.Weight = 10;
            files.push_back(list->Tree().AddChild(nullptr, QString("/photos/%1/IMG_0001.JPG").arg(i), file));
        }
        list->IsDuplicate(QStringLiteral("IMG_0001.JPG"), nullptr); // the name index exists, as after adding
        state.ResumeTiming();
        list->Group(files, QStringLiteral("All"));
        state.PauseTiming();
        state.counters["grouped"] = static_cast<double>(list->Tree().TopLevel(0)->Count());
        list.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Group_SameNamed_100k)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
