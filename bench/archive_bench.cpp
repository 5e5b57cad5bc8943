// The archive catalog at the scale of a real archive: recording 1,000,000 files, searching
// them, and adding a tree of 1,000,000 files with and without leaving out what the catalog
// holds (the packer's --new-only), against that catalog.
//   FARDELLO_BENCH_FILES=n  files of the tree and the catalog (default 1000000, 100 a folder)

#include "app/core/dispatchlist.h"
#include "app/core/folderwalk.h"
#include "archive/catalog.h"
#include "archive/knownfiles.h"
#include "archive/searchpattern.h"
#include "cli/newonly.h"
#include "benchtree.h"
#include "util/namecodec.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>

#include <dirent.h>
#include <sys/stat.h>

using namespace fardello;
using namespace fardello::archive;

namespace {

// qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so unset, zero
// or negative all mean 1,000,000.
int Files()
{
    const int n = qEnvironmentVariableIntValue("FARDELLO_BENCH_FILES");
    return n > 0 ? n : 1000000;
}

const QString& Tree()
{
    // Built on the first call only. The tree has Files() / 100 folders of 100 files, so a count
    // like 250 makes 2 folders and 200 files.
    static const QString root = [] {
        const QString made = bench::ScratchFolder() + QStringLiteral("/archive-tree");
        bench::MakeTree(made, Files() / 100, 100);
        return made;
    }();
    return root;
}

// The tree's files as the burner would record them: path on the medium, source, size, time.
std::vector<FileRecord> TreeRecords()
{
    std::vector<FileRecord> files;
    files.reserve(size_t(Files()));
    const std::string root = EncodeFileName(Tree()).toStdString();
    for (int d = 0; d < Files() / 100; ++d) {
        // Same layout as MakeTree, "d<k / 50>/s<k>". For example, d = 4321 gives "/d86/s4321".
        const std::string folder = "/d" + std::to_string(d / 50) + "/s" + std::to_string(d);
        for (int i = 0; i < 100; ++i) {
            FileRecord f;
            f.path = "/archive-tree" + folder + "/f" + std::to_string(i) + ".dat";
            f.source = root + folder + "/f" + std::to_string(i) + ".dat";
            // If stat fails, st stays zero-initialised, so that record gets size 0 and time 0.
            struct stat st {};
            ::stat(f.source.c_str(), &st);
            f.size = st.st_size;
            // The seconds are widened to int64_t before being multiplied by 1e9, then the
            // nanoseconds are added.
            f.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            // The leading bytes come from i and the low three bytes of d. Each record therefore
            // gets its own digest while d stays below 16,777,216.
            f.md5 = Md5{uint8_t(i), uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16)};
            files.push_back(std::move(f));
        }
    }
    return files;
}

std::string CatalogPath()
{
    return EncodeFileName(bench::ScratchFolder() + QStringLiteral("/catalog.sqlite")).toStdString();
}

// Made once by the first benchmark, used by the others.
const std::string& RecordedCatalog()
{
    // Made once per run. Recording happens only when no catalog file exists yet; otherwise the one
    // BM_Record left at the same path is reused.
    static const std::string path = [] {
        const std::string p = CatalogPath();
        if (!QFile::exists(QString::fromStdString(p))) {
            MediumRecord m;
            m.name = "BD 1";
            m.volumeId = "BENCH";
            m.volumeCreated = "2025010112000000";
            Catalog::Open(p, true)->Record(m, TreeRecords());
        }
        return p;
    }();
    return path;
}

// Records are built and stat'ed once, before the loop, so only Catalog::Open and Record fall
// inside the timed iteration.
void BM_Record(benchmark::State& state)
{
    const std::vector<FileRecord> files = TreeRecords();
    for (auto _ : state) {
        // The old file is removed before each Open, so every iteration records into a fresh
        // catalog rather than adding to the last one.
        QFile::remove(QString::fromStdString(CatalogPath()));
        const auto catalog = Catalog::Open(CatalogPath(), true);
        MediumRecord m;
        m.name = "BD 1";
        m.volumeId = "BENCH";
        m.volumeCreated = "2025010112000000";
        benchmark::DoNotOptimize(catalog->Record(m, files));
    }
    state.counters["files"] = double(files.size());
    // Size of the catalog the last iteration left, in MB of 1,000,000 bytes.
    struct stat st {};
    ::stat(CatalogPath().c_str(), &st);
    state.counters["MB"] = double(st.st_size) / 1e6;
}

void Search(benchmark::State& state, const char* pattern, bool ignoreCase)
{
    // Opened once; every iteration runs the same search. found is reset each time, so the counter
    // reports the matches of one search.
    const auto catalog = Catalog::Open(RecordedCatalog(), false);
    const SearchPattern search(pattern, ignoreCase);
    size_t found = 0;
    for (auto _ : state) {
        found = 0;
        catalog->Find(search, [&](const FileEntry&) {
            ++found;
            return true;
        });
    }
    state.counters["found"] = double(found);
}

// These folders exist only in a big enough tree. With the default, s4321 and s9876 are among
// 10,000 folders; with a small FARDELLO_BENCH_FILES they find nothing.
void BM_FindName(benchmark::State& state) { Search(state, "s4321/f17.dat", false); }
void BM_FindIgnoreCase(benchmark::State& state) { Search(state, "S9876/F5", true); }
void BM_FindPattern(benchmark::State& state) { Search(state, "f4?.dat", false); }
void BM_FindPathPattern(benchmark::State& state) { Search(state, "d12/s6*/f9*", false); }

void Walk(benchmark::State& state, bool newOnly)
{
    // Recording the catalog here keeps a possible million-record write out of the timed
    // iterations.
    if (newOnly)
        RecordedCatalog();
    qint64 added = 0;
    qint64 skipped = 0;
    for (auto _ : state) {
        DispatchList list;
        list.Start();
        // As fardello-pack --new-only does it: the catalog loads while the folders are read.
        NewOnly filter;
        if (newOnly) {
            QString error;
            QString note;
            // A failed Start marks the benchmark skipped with Start's error text.
            if (!filter.Start(QString::fromStdString(RecordedCatalog()), {Tree()}, false, error, note))
                state.SkipWithError(error.toUtf8().constData());
            // The filter must be set before WalkFolder so that files the catalog holds are left
            // out as they are found.
            list.SetAddFilter(filter.Filter());
        }
        list.Tree().BeginUpdate();
        WalkFolder(list, Tree());
        // Groups left empty by the filter are removed while the tree is still between BeginUpdate
        // and EndUpdate.
        list.RemoveGroupsEmptiedBySkipping();
        list.Tree().EndUpdate();
        added = list.FilesAdded();
        skipped = filter.Skipped();
    }
    state.counters["added"] = double(added);
    state.counters["skipped"] = double(skipped);
}

void BM_Walk(benchmark::State& state) { Walk(state, false); }
void BM_WalkNewOnly(benchmark::State& state) { Walk(state, true); }

} // namespace

// Registered first, so the library runs it before the searches, and its catalog is what
// RecordedCatalog then picks up.
BENCHMARK(BM_Record)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_FindName)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FindIgnoreCase)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_FindPattern)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FindPathPattern)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WalkNewOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
