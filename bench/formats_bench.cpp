// Weighing 1,000 files of each format that Audio mode reads besides WAV and MPEG, the way
// Audio mode does (façade, reader, playing time), reported as files per second. The files
// are hard links to one three-minute file made by the real encoder (Monkey's Audio: a header
// built here, as no encoder is packaged), so the figure measures the readers, not the disk.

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

#include <map>
#include <memory>

namespace {

constexpr int kFiles = 1000;

// Returns false without starting anything when the program is not on PATH. MakeSource turns that
// into an empty path, and WeighFiles into a skipped benchmark. Every argument has its IN and OUT
// substrings replaced in the by-value copy, so the encoder table itself stays untouched.
bool Run(const QString& program, QStringList args, const QString& in, const QString& out)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return false;
    QProcess p;
    p.start(program, args.replaceInStrings(QStringLiteral("IN"), in).replaceInStrings(QStringLiteral("OUT"), out));
    // Success needs the process to finish within 300,000 ms (five minutes), exit normally and
    // return code 0. A timeout or a crash counts as failure.
    return p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Writes the lowest `bytes` bytes of v, least significant first. LE(258, 2) gives 0x02 then 0x01,
// and any higher bytes of v beyond the count are dropped.
QByteArray LE(quint32 v, int bytes)
{
    QByteArray b;
    for (int i = 0; i < bytes; ++i)
        b.append(char(v >> (8 * i)));
    return b;
}

// One three-minute source file of the format; empty when its encoder is missing.
QString MakeSource(const QDir& dir, const QString& extension)
{
    const QString out = dir.filePath(QStringLiteral("source.") + extension);
    // No encoder runs for this extension. The header fields are assembled through LE and followed
    // by 1 MiB (1 << 20 bytes) of one repeated byte. The path is returned only when every byte was
    // written.
    if (extension == QLatin1String("ape")) {
        const QByteArray bytes = QByteArray("MAC ") + LE(3990, 2) + LE(0, 2) + LE(52, 4) + LE(24, 4) + QByteArray(36, '\0')
            + LE(2000, 2) + LE(0, 2) + LE(294912, 4) + LE(44100 * 180 - 26 * 294912, 4) + LE(27, 4) + LE(16, 2) + LE(2, 2)
            + LE(44100, 4) + QByteArray(1 << 20, '\x55');
        QFile f(out);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? out : QString();
    }
    // The WAV made by sox is the input of every other encoder. It is made once in the shared
    // folder, and later formats reuse it instead of synthesising it again.
    const QString wav = dir.filePath(QStringLiteral("source.wav"));
    if (!QFile::exists(wav)
        && !Run(QStringLiteral("sox"), {QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("2"),
                                        QStringLiteral("-n"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("OUT"),
                                        QStringLiteral("synth"), QStringLiteral("180"), QStringLiteral("pinknoise"),
                                        QStringLiteral("vol"), QStringLiteral("0.3")},
                QString(), wav))
        return QString();
    const QStringList ffmpeg = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), QStringLiteral("IN")};
    // Each extension maps to a program and an argument template whose IN and OUT placeholders Run
    // fills in. Both ffmpeg entries share the leading options and differ only in codec.
    const std::map<QString, std::pair<QString, QStringList>> encoders = {
        {QStringLiteral("ogg"), {QStringLiteral("oggenc"), {QStringLiteral("-Q"), QStringLiteral("-o"), QStringLiteral("OUT"), QStringLiteral("IN")}}},
        {QStringLiteral("opus"), {QStringLiteral("opusenc"), {QStringLiteral("--quiet"), QStringLiteral("IN"), QStringLiteral("OUT")}}},
        {QStringLiteral("flac"), {QStringLiteral("flac"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("OUT"), QStringLiteral("IN")}}},
        {QStringLiteral("mpc"), {QStringLiteral("mpcenc"), {QStringLiteral("--silent"), QStringLiteral("IN"), QStringLiteral("OUT")}}},
        {QStringLiteral("wma"), {QStringLiteral("ffmpeg"), ffmpeg + QStringList {QStringLiteral("-c:a"), QStringLiteral("wmav2"), QStringLiteral("OUT")}}},
        {QStringLiteral("ac3"), {QStringLiteral("ffmpeg"), ffmpeg + QStringList {QStringLiteral("-c:a"), QStringLiteral("ac3"), QStringLiteral("OUT")}}},
    };
    // at() throws for an extension missing from this table, so every extension registered below
    // must either be ape or be listed here.
    const auto& [program, args] = encoders.at(extension);
    return Run(program, args, wav, out) ? out : QString();
}

struct Collection {
    QStringList files;
};

// One temporary folder serves the whole run and holds every source and link of every format. It is
// removed when the static is destroyed at exit.
QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Builds each format's files on first request and caches them per extension, so the setup runs
// once per format and stays outside the timed loop. A failed source leaves the collection empty,
// and a later call tries again.
const Collection& Files(const QString& extension)
{
    static std::map<QString, Collection> collections;
    Collection& c = collections[extension];
    if (c.files.isEmpty()) {
        const QDir dir(Folder().path());
        const QString source = MakeSource(dir, extension);
        if (source.isEmpty())
            return c;
        for (int i = 0; i < kFiles; ++i) {
            // Zero-padded to four digits, so i = 7 gives track0007.ogg and the names stay distinct
            // and sort in order.
            const QString name = dir.filePath(QStringLiteral("track%1.").arg(i, 4, 10, QLatin1Char('0')) + extension);
            // Falls back to a full copy when hard linking fails, as it does across file systems.
            if (::link(QFile::encodeName(source).constData(), QFile::encodeName(name).constData()) != 0)
                QFile::copy(source, name);
            c.files << name;
        }
    }
    return c;
}

void WeighFiles(benchmark::State& state, const char* extension)
{
    const Collection& c = Files(QString::fromLatin1(extension));
    if (c.files.isEmpty()) {
        state.SkipWithError("the encoder is not installed");
        return;
    }
    // Accumulates the reader's results so the work cannot be discarded. A file the façade refuses
    // adds 0.
    qint64 seconds = 0;
    for (auto _ : state) {
        for (const QString& file : c.files)
            seconds += fardello::WeighAudioFile(file, nullptr).value_or(0);
        benchmark::DoNotOptimize(seconds);
    }
    // With kIsRate the library divides by elapsed time, which is real time here because of
    // UseRealTime. Three iterations over 1,000 files in 1.5 s report 2,000 files per second.
    state.counters["files_per_second"] = benchmark::Counter(double(state.iterations()) * kFiles, benchmark::Counter::kIsRate);
    // The mean value returned per file across all iterations. It is 0 when every file was refused.
    state.counters["weight_of_one"] = double(seconds) / (double(state.iterations()) * kFiles);
}

} // namespace

// Each capture passes its extension as the second argument of WeighFiles. Wall-clock timing keeps
// waits outside the CPU in the rate.
BENCHMARK_CAPTURE(WeighFiles, Ogg, "ogg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WeighFiles, Opus, "opus")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WeighFiles, Flac, "flac")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WeighFiles, Musepack, "mpc")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WeighFiles, Wma, "wma")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WeighFiles, Ac3, "ac3")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(WeighFiles, MonkeysAudio, "ape")->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
