// Weighing 1,000 MP3 files the way Audio mode does (façade, reader, estimate), reported as
// files per second. The files are hard links to one three-minute file made by lame (or,
// without lame, one built from frames), so the figure measures the readers, not the disk.

#include "app/core/audioacceptance.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

// Used both to make the links and to turn the iteration count into a rate and a mean.
constexpr int kFiles = 1000;

// True only if the program finishes within 300,000 ms (five minutes), exits normally and returns
// code 0.
bool Run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One three-minute MP3 file: real encoder output when lame and sox are there.
QString MakeSource(const QDir& dir, bool vbr)
{
    // sox makes 180 s of 16-bit stereo pink noise at 44.1 kHz. lame encodes it as VBR quality 2 or
    // CBR 192 kbit/s, with an ID3v2 title and artist.
    const QString wav = dir.filePath(QStringLiteral("source.wav"));
    const QString mp3 = dir.filePath(vbr ? QStringLiteral("source-vbr.mp3") : QStringLiteral("source-cbr.mp3"));
    const bool haveEncoders = !QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("lame")).isEmpty();
    if (haveEncoders
        && (QFile::exists(wav)
            || Run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                           QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), wav, QStringLiteral("synth"),
                                           QStringLiteral("180"), QStringLiteral("pinknoise"), QStringLiteral("vol"), QStringLiteral("0.3")}))
        && Run(QStringLiteral("lame"), {QStringLiteral("--quiet"), vbr ? QStringLiteral("-V") : QStringLiteral("-b"),
                                        vbr ? QStringLiteral("2") : QStringLiteral("192"), QStringLiteral("--add-id3v2"),
                                        QStringLiteral("--tt"), QStringLiteral("Benchmark"), QStringLiteral("--ta"), QStringLiteral("Artist"), wav, mp3}))
        return mp3;
    // 6891 frames of 128 kbit/s at 44.1 kHz behind a 4 KiB ID3v2 tag.
    QByteArray bytes("ID3\x03\x00\x00\x00\x00\x1f\x76", 10);
    // Zero padding brings the tag to 4,096 bytes, so the first frame starts at offset 4,096.
    bytes += QByteArray(4096 - 10, '\0');
    QByteArray frame = QByteArray::fromHex("FFFB9000");
    // Each frame is 417 bytes: 144 × 128,000 / 44,100 rounded down. 6,891 frames of 1,152 samples
    // last 6,891 × 1,152 / 44,100 ≈ 180 s.
    frame += QByteArray(417 - 4, '\x55');
    for (int i = 0; i < 6891; ++i)
        bytes += frame;
    QFile f(mp3);
    // If the file cannot be opened, nothing is written, but the path is still returned.
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return mp3;
}

// The QTemporaryDir deletes its folder when destroyed. Holding it here keeps the tracks on disk
// for as long as the static Collection lives.
struct Collection {
    std::unique_ptr<QTemporaryDir> dir;
    QStringList files;
};

const Collection& Files(bool vbr)
{
    // Index 0 holds CBR and index 1 holds VBR. An empty file list means that collection is not yet
    // built.
    static Collection collections[2];
    Collection& c = collections[vbr ? 1 : 0];
    if (c.files.isEmpty()) {
        c.dir = std::make_unique<QTemporaryDir>();
        const QDir dir(c.dir->path());
        const QString source = MakeSource(dir, vbr);
        for (int i = 0; i < kFiles; ++i) {
            const QString name = dir.filePath(QStringLiteral("track%1.mp3").arg(i, 4, 10, QLatin1Char('0')));
            // Tracks are named track0000 to track0999. Where a hard link cannot be made, a copy is
            // used instead.
            if (::link(QFile::encodeName(source).constData(), QFile::encodeName(name).constData()) != 0)
                QFile::copy(source, name);
            c.files << name;
        }
    }
    return c;
}

void WeighFiles(benchmark::State& state, bool vbr)
{
    const Collection& c = Files(vbr);
    // Summed over every iteration and then divided by iterations × kFiles. Files WeighAudioFile
    // gives no value for count as 0 in that mean.
    qint64 seconds = 0;
    for (auto _ : state) {
        for (const QString& file : c.files) {
            const std::optional<qint64> weight = fardello::WeighAudioFile(file, nullptr);
            seconds += weight.value_or(0);
        }
        benchmark::DoNotOptimize(seconds);
    }
    // kIsRate divides the file count by elapsed time, giving files per second.
    state.counters["files_per_second"] =
        benchmark::Counter(double(state.iterations()) * kFiles, benchmark::Counter::kIsRate);
    state.counters["weight_of_one"] = double(seconds) / (double(state.iterations()) * kFiles);
}

void BM_Weigh1000Mp3Cbr(benchmark::State& state) { WeighFiles(state, false); }
void BM_Weigh1000Mp3Vbr(benchmark::State& state) { WeighFiles(state, true); }

} // namespace

// No Iterations is set, so the library chooses how many runs to make.
BENCHMARK(BM_Weigh1000Mp3Cbr)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Weigh1000Mp3Vbr)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library's own main, with no QCoreApplication, unlike the other benchmarks.
BENCHMARK_MAIN();
