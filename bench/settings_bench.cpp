// Figures for the settings store at the sizes damaged or hostile files reach: hives with one
// key 60,000 levels deep, 80,000 sibling keys or 80,000 values, and a settings.ini of 20,000
// entries imported at start and exported at close.

#include "util/registry.h"
#include "util/settings.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

using namespace fardello;

namespace {

// Owns a temporary folder and points the registry folder at it for the benchmark's lifetime. The
// dir member is built before the constructor body runs, so the path exists when the override is
// set. The destructor clears the override before dir is deleted.
struct Store {
    QTemporaryDir dir;
    Store() { SetRegistryFolderOverride(dir.path()); }
    ~Store() { SetRegistryFolderOverride({}); }
    // Replaces the named file in the folder with the given bytes.
    void Write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
};

// One key whose path nests 60,000 subkeys named a under HKEY_CURRENT_USER, each segment adding two
// bytes, with one string value at the bottom.
QByteArray DeepHive()
{
    QByteArray text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER";
    for (int i = 0; i < 60000; ++i)
        text += "\\a";
    return text + "]\n\"v\"=\"x\"\n";
}

// 80,000 keys, k0 to k79999, under one parent, none of them with a value.
QByteArray SiblingKeysHive()
{
    QByteArray text = "Windows Registry Editor Version 5.00\n\n";
    for (int i = 0; i < 80000; ++i)
        text += "[HKEY_CURRENT_USER\\Many\\k" + QByteArray::number(i) + "]\n";
    return text;
}

// One key holding 80,000 string values, from v0="0" up to v79999="79999".
QByteArray ManyValuesHive()
{
    QByteArray text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Values]\n";
    for (int i = 0; i < 80000; ++i)
        text += "\"v" + QByteArray::number(i) + "\"=\"" + QByteArray::number(i) + "\"\n";
    return text;
}

// The hive file is written once before timing. Every iteration loads and parses it again from
// disk, and Damaged() is kept so the load is not optimised away.
void LoadHive(benchmark::State& state, const QByteArray& text)
{
    Store store;
    store.Write(QStringLiteral("HKEY_CURRENT_USER.reg"), text);
    for (auto _ : state)
        benchmark::DoNotOptimize(RegistryHive::Load(RegRoot::CurrentUser).Damaged());
}

// Load, change one value, save: what every WriteSetting does.
void WriteOneValue(benchmark::State& state, const QByteArray& text)
{
    // Every iteration writes the same DWord to K. The first iteration adds the key, and later ones
    // rewrite an existing value in a hive of the same size.
    Store store;
    store.Write(QStringLiteral("HKEY_CURRENT_USER.reg"), text);
    for (auto _ : state)
        benchmark::DoNotOptimize(Registry::WriteValue(RegRoot::CurrentUser, QStringLiteral("K"),
                                                      QStringLiteral("v"), RegValue::DWord(1)));
}

void BM_LoadDeepHive(benchmark::State& state) { LoadHive(state, DeepHive()); }
void BM_LoadSiblingKeys(benchmark::State& state) { LoadHive(state, SiblingKeysHive()); }
void BM_LoadManyValues(benchmark::State& state) { LoadHive(state, ManyValuesHive()); }
void BM_WriteIntoDeepHive(benchmark::State& state) { WriteOneValue(state, DeepHive()); }
void BM_WriteIntoSiblingKeys(benchmark::State& state) { WriteOneValue(state, SiblingKeysHive()); }

// 10,000 string entries and 10,000 numeric ones make the 20,000 of the benchmark names, in the two
// sections the import reads.
QByteArray LargeIni()
{
    QByteArray text = "[Settings]\n";
    for (int i = 0; i < 10000; ++i)
        text += "S" + QByteArray::number(i) + "=value " + QByteArray::number(i) + '\n';
    text += "\n[Settings_DWORD]\n";
    for (int i = 0; i < 10000; ++i)
        text += "D" + QByteArray::number(i) + '=' + QByteArray::number(i) + '\n';
    return text;
}

void BM_ImportSettingsIni20000(benchmark::State& state)
{
    Store store;
    store.Write(QStringLiteral("settings.ini"), LargeIni());
    // Each iteration imports the same 20,000 entries into the same program key, overwriting what
    // the previous iteration stored.
    for (auto _ : state)
        ImportSettingsFromIni(QStringLiteral("Fardello"), store.dir.filePath("settings.ini"));
}

void BM_ExportSettingsIni20000(benchmark::State& state)
{
    Store store;
    store.Write(QStringLiteral("settings.ini"), LargeIni());
    // Fills the store once before timing, then removes the source so the first export writes a new
    // file. Later iterations overwrite that file.
    ImportSettingsFromIni(QStringLiteral("Fardello"), store.dir.filePath("settings.ini"));
    QFile::remove(store.dir.filePath("settings.ini"));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ExportSettingsToIni(QStringLiteral("Fardello"), store.dir.filePath("settings.ini")));
}

// One setting read from a hive of 300,000 values, as the window reads dozens at start: the
// parsed hive is kept, so a read costs a look at the file's state.
void BM_ReadSettingFromHive300000(benchmark::State& state)
{
    Store store;
    QByteArray text = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwell\\Fardello]\n";
    for (int i = 0; i < 300000; ++i)
        text += "\"v" + QByteArray::number(i) + "\"=\"" + QByteArray::number(i) + "\"\n";
    store.Write(QStringLiteral("HKEY_CURRENT_USER.reg"), text);
    // Done outside the timing loop so the loop measures only cached reads. v299999 is the last
    // value in the hive.
    benchmark::DoNotOptimize(ReadSetting(QStringLiteral("v1"))); // the first read parses
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadSetting(QStringLiteral("v299999")));
}

// A portable settings.ini of 1,000,000 keys: read at start, written back at close.
void BM_PortableSettingsIni1000000(benchmark::State& state)
{
    Store store;
    QByteArray text = "[Settings]\n";
    for (int i = 0; i < 1000000; ++i)
        text += "S" + QByteArray::number(i) + "=" + QByteArray::number(i) + '\n';
    // The million-line text is built once before the loop, but writing it, importing, exporting
    // and deleting are all timed. Writing it each time undoes the previous export, and
    // DeleteProgramKey empties the store so every iteration starts from nothing.
    for (auto _ : state) {
        store.Write(QStringLiteral("settings.ini"), text);
        ImportSettingsFromIni(QStringLiteral("Fardello"), store.dir.filePath("settings.ini"));
        benchmark::DoNotOptimize(
            ExportSettingsToIni(QStringLiteral("Fardello"), store.dir.filePath("settings.ini")));
        DeleteProgramKey(QStringLiteral("Fardello"));
    }
}

} // namespace

// Benchmarks run in registration order. The million-key case runs exactly one iteration instead of
// as many as the library would choose.
BENCHMARK(BM_ReadSettingFromHive300000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PortableSettingsIni1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadDeepHive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSiblingKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadManyValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteIntoDeepHive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteIntoSiblingKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportSettingsIni20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportSettingsIni20000)->Unit(benchmark::kMillisecond);

// Supplies main, which parses the library's flags and runs every registered benchmark.
BENCHMARK_MAIN();
