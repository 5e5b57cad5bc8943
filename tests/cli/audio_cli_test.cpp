// Audio mode end to end: the audio acceptance over real files, and fardello-pack --audio
// --list over a folder of files made by real encoders.

#include "app/core/audioacceptance.h"
#include "app/core/formatting.h"
#include "util/log.h"
#include "util/namecodec.h"

#include "audio/audiofixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <cstdio>
#include <map>

using namespace fardello;
using namespace fixtures;

namespace {

// Log lines without their time stamps, oldest first: "Level\tmessage".
QStringList Lines(const TKLog& log)
{
    QStringList out;
    for (auto it = log.Lines().rbegin(); it != log.Lines().rend(); ++it) {
        const QList<QByteArray> parts = it->split('\t');
        out << QString::fromUtf8(parts.first() + '\t' + parts.mid(2).join('\t'));
    }
    return out;
}

} // namespace

TEST(WeighAudioFile, HalvesRoundToTheEvenSecond)
{
    EXPECT_EQ(DaysToWholeSeconds(183.5 / 86400.0), 184);
    EXPECT_EQ(DaysToWholeSeconds(184.5 / 86400.0), 184);
    EXPECT_EQ(DaysToWholeSeconds(180.0 / 86400.0), 180);
    EXPECT_EQ(DaysToWholeSeconds(0.49 / 86400.0), 0);
}

// A track takes whole CD frames, as the CUE sheet lays it out: a part of a frame counts as one,
// and an exact number of frames (whatever the rounding of the division that made the days) as
// itself.
TEST(WeighAudioFile, TracksTakeWholeCdFrames)
{
    struct Case {
        double seconds;
        qint64 frames;
    } cases[] = {
        {10.45, 784},                  // 783.75
        {4.0, 300},                    // 44100 * 4 samples
        {176400.0 / 44100 + 1.0 / 44100, 301}, // one sample more
        {580.0 / 75, 580},
        {1.0 / 48000, 1},
        {0.0, 0},
        {4440.0, 333000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DaysToCdFrames(c.seconds / 86400.0), c.frames) << c.seconds;
    // Every sample count of a 44.1 kHz track gives the frames its sound needs.
    for (qint64 samples = 1; samples < 3000; samples += 7)
        EXPECT_EQ(DaysToCdFrames(double(samples) / 44100 / 86400), (samples + 587) / 588) << samples;
}

TEST(WeighAudioFile, WeighsReadableFilesWithoutLogLines)
{
    TestDir dir;
    TKLog log(dir.file(QStringLiteral("f.log")), false, 10000, false);
    // 183.5 seconds of 8 kHz 8-bit mono: 13762.5 CD frames, so 13763.
    const QString wav = dir.write(QStringLiteral("half.wav"), Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 8)) + Chunk("data", QByteArray(1468000, '\0'))));
    EXPECT_EQ(WeighAudioFile(wav, &log), std::optional<qint64>(13763));
    // 1000 frames of 1152 samples at 44.1 kHz: 26.12 s, 1959.2 CD frames.
    const QString mp3 = dir.write(QStringLiteral("a.mp3"), MpegFrames(kMp3Word, 417, 1000));
    EXPECT_EQ(WeighAudioFile(mp3, &log), std::optional<qint64>(1960));
    // A name that is not UTF-8 reaches the readers with its bytes.
    const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xE9.mp3";
    ASSERT_EQ(::rename(QFile::encodeName(mp3).constData(), raw.constData()), 0);
    EXPECT_EQ(WeighAudioFile(DecodeFileName(raw), &log), std::optional<qint64>(1960));
    EXPECT_TRUE(Lines(log).isEmpty());
}

TEST(WeighAudioFile, RefusalsAndTheirLogLines)
{
    TestDir dir;
    const QString broken = dir.write(QStringLiteral("broken.wav"), "not a wave at all");
    const QString unknown = dir.write(QStringLiteral("clip.mpa"), MpegFrames(kMp3Word, 417, 100));
    const QString notOgg = dir.write(QStringLiteral("clip.ogg"), QByteArray(100, 'x'));
    const QString noRate = dir.write(QStringLiteral("norate.wav"), Riff(Chunk("fmt ", FmtBody(1, 0, 44100, 16)) + Chunk("data", QByteArray(8, '\0'))));
    const QString zeroRate = dir.write(QStringLiteral("zero.wav"), Riff(Chunk("fmt ", FmtBody(1, 2, 0, 16)) + Chunk("data", QByteArray(8, '\0'))));
    const QString badMp3 = dir.write(QStringLiteral("bad.mp3"), QByteArray(5000, '\0'));
    const QString reject = QStringLiteral("Info\tRejecting file (not valid) : ");
    struct Case {
        QString path;
        QStringList lines;
    };
    const Case cases[] = {
        // A reader that raises is tried twice and each failure is logged.
        {broken, {QStringLiteral("Error\tUnable to open file : %1 [Bad .wav format. RIFF chunk not found]").arg(broken),
                  QStringLiteral("Error\tUnable to open file : %1 [Bad .wav format. RIFF chunk not found]").arg(broken),
                  reject + broken}},
        {badMp3, {QStringLiteral("Error\tUnable to open file : %1 [Invalid MPEG file %1]").arg(badMp3),
                  QStringLiteral("Error\tUnable to open file : %1 [Invalid MPEG file %1]").arg(badMp3), reject + badMp3}},
        // A name the façade does not recognise: no error, not valid.
        {unknown, {reject + unknown}},
        {notOgg, {QStringLiteral("Error\tUnable to open file : %1 [\"%1\" is not a Ogg bitstream]").arg(notOgg),
                  QStringLiteral("Error\tUnable to open file : %1 [\"%1\" is not a Ogg bitstream]").arg(notOgg), reject + notOgg}},
        // A file without a byte rate opens but has no playing time: refused, not weighed as infinite.
        {noRate, {QStringLiteral("Error\tUnable to open file : %1 [Bad audio format. Invalid byte rate]").arg(noRate), reject + noRate}},
        // A sample rate of 0 fails while the chain is built, so on both attempts.
        {zeroRate, {QStringLiteral("Error\tUnable to open file : %1 [Invalid sample rate 0]").arg(zeroRate),
                    QStringLiteral("Error\tUnable to open file : %1 [Invalid sample rate 0]").arg(zeroRate), reject + zeroRate}},
    };
    for (const Case& c : cases) {
        TKLog log(dir.file(QStringLiteral("r.log")), false, 10000, false);
        EXPECT_EQ(WeighAudioFile(c.path, &log), std::nullopt) << c.path.toStdString();
        EXPECT_EQ(Lines(log), c.lines);
    }
    EXPECT_EQ(WeighAudioFile(broken, nullptr), std::nullopt);
}
namespace {

QString Encode(const TestDir& dir, const QString& name, const QStringList& soxArgs, const QStringList& lameArgs = {})
{
    const QString target = dir.file(name);
    if (lameArgs.isEmpty()) {
        RunProgram(QStringLiteral("sox"), QStringList{QStringLiteral("-D"), QStringLiteral("-n")}
                                              + QStringList(soxArgs).replaceInStrings(QStringLiteral("OUT"), target));
        return target;
    }
    const QString wav = dir.file(name + QStringLiteral(".src.wav"));
    RunProgram(QStringLiteral("sox"), QStringList{QStringLiteral("-D"), QStringLiteral("-n")}
                                          + QStringList(soxArgs).replaceInStrings(QStringLiteral("OUT"), wav));
    RunProgram(QStringLiteral("lame"), QStringList{QStringLiteral("--quiet")} + lameArgs + QStringList{wav, target});
    QFile::remove(wav);
    return target;
}

} // namespace

TEST(AudioCli, ListPrintsTheWeightOfEachGeneratedFile)
{
    if (!HaveProgram("sox") || !HaveProgram("lame"))
        GTEST_SKIP() << "sox or lame is not installed";
    const QString pack = qEnvironmentVariable("FARDELLO_BUILD_DIR") + QStringLiteral("/src/cli/fardello-pack");
    ASSERT_TRUE(QFile::exists(pack)) << pack.toStdString();
    TestDir dir;
    const QStringList tone = {QStringLiteral("synth"), QStringLiteral("ARG"), QStringLiteral("sine"), QStringLiteral("300-900")};
    auto sox = [&](int rate, int channels, int bits, double seconds, const QString& type = QStringLiteral("wavpcm")) {
        QStringList a = {QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"), QString::number(channels)};
        if (bits)
            a << QStringLiteral("-b") << QString::number(bits);
        if (!type.isEmpty())
            a << QStringLiteral("-t") << type;
        a << QStringLiteral("OUT") << QStringList(tone).replaceInStrings(QStringLiteral("ARG"), QString::number(seconds));
        return a;
    };
    const QString music = dir.mkdir(QStringLiteral("Music"));
    Q_UNUSED(music);
    const QStringList files = {
        Encode(dir, QStringLiteral("Music/stereo16.wav"), sox(44100, 2, 16, 12.6)),
        Encode(dir, QStringLiteral("Music/mono8.wav"), sox(8000, 1, 8, 7.4)),
        Encode(dir, QStringLiteral("Music/mono24.wav"), sox(48000, 1, 24, 3.5)),
        Encode(dir, QStringLiteral("Music/cbr.mp3"), sox(44100, 2, 16, 9.3, QStringLiteral("wav")),
               {QStringLiteral("-b"), QStringLiteral("128"), QStringLiteral("--add-id3v2"), QStringLiteral("--ta"), QStringLiteral("A")}),
        Encode(dir, QStringLiteral("Music/vbr.mp3"), sox(44100, 2, 16, 6.6, QStringLiteral("wav")), {QStringLiteral("-V"), QStringLiteral("3")}),
        Encode(dir, QStringLiteral("Music/mpeg2.mp3"), sox(22050, 1, 16, 8.2, QStringLiteral("wav")),
               {QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("--resample"), QStringLiteral("22.05")}),
        Encode(dir, QStringLiteral("Music/mpeg25.mp3"), sox(8000, 1, 16, 6.4, QStringLiteral("wav")),
               {QStringLiteral("-b"), QStringLiteral("8"), QStringLiteral("--resample"), QStringLiteral("8")}),
        Encode(dir, QStringLiteral("Music/layer2.mp2"), sox(24000, 1, 0, 17.1, QString())),
    };
    const QString refused = dir.write(QStringLiteral("Music/broken.wav"), "RIFF but not really");
    const QString foreign = dir.write(QStringLiteral("Music/notes.txt"), "not audio");

    std::map<QString, qint64> expected;
    qint64 total = 0;
    for (const QString& f : files) {
        const QByteArray bytes = ReadAll(f);
        ASSERT_FALSE(bytes.isEmpty()) << f.toStdString();
        const double seconds = f.endsWith(QStringLiteral(".wav")) ? ExpectWavSeconds(bytes) : ExpectMpeg(bytes).seconds;
        ASSERT_GT(seconds, 1.0) << f.toStdString();
        expected[f] = DaysToCdFrames(seconds / 86400.0);
        total += expected[f];
    }

    // Each file on its own: one line per file, weight (CD frames), a tab, the path.
    QProcess p;
    p.start(pack, QStringList{QStringLiteral("--audio"), QStringLiteral("--list")} + files + QStringList{refused, foreign});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 3) << "broken.wav and notes.txt are left out";
    std::map<QString, qint64> listed;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        ASSERT_GT(tab, 0) << line.toStdString();
        listed[line.mid(tab + 1)] = line.left(tab).toLongLong();
    }
    EXPECT_EQ(listed, expected) << out.toStdString();

    // The folder as a whole: one group weighing the sum of its accepted files.
    QProcess folder;
    folder.start(pack, {QStringLiteral("--audio"), QStringLiteral("--list"), dir.file(QStringLiteral("Music"))});
    ASSERT_TRUE(folder.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(folder.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first(), QString::number(total) + QStringLiteral("\tMusic\\")) << "a group ends in a backslash";
}

TEST(AudioCli, EveryFormatOfTheAudioFilterIsWeighed)
{
    for (const char* p : {"sox", "oggenc", "ffmpeg", "flac", "mpcenc", "opusenc"})
        if (!HaveProgram(p))
            GTEST_SKIP() << p << " is not installed";
    const QString pack = qEnvironmentVariable("FARDELLO_BUILD_DIR") + QStringLiteral("/src/cli/fardello-pack");
    TestDir dir;
    dir.mkdir(QStringLiteral("Album"));
    // Lengths well away from a half second, so that every container's own rounding of its
    // length (whole frames, whole packets) keeps the same whole second.
    const QString wav = ToneWav(dir.file(QStringLiteral("src.wav")), 44100, 2, 44100 * 52 / 10);
    const QString wav48 = ToneWav(dir.file(QStringLiteral("src48.wav")), 48000, 2, 48000 * 73 / 10);
    auto make = [&](const char* name, const QString& program, QStringList args) {
        const QString out = dir.file(QStringLiteral("Album/") + QString::fromLatin1(name));
        RunProgram(program, args.replaceInStrings(QStringLiteral("OUT"), out));
        return out;
    };
    const QStringList ffmpeg = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i")};
    // A Monkey's Audio header of 9 s at 44100 Hz (no encoder is packaged).
    const QByteArray ape = QByteArray("MAC ") + LE16(3990) + LE16(0) + LE32(52) + LE32(24) + QByteArray(36, '\0') + LE16(2000)
        + LE16(0) + LE32(73728 * 4) + LE32(44100 * 9 - 294912) + LE32(2) + LE16(16) + LE16(2) + LE32(44100) + QByteArray(100, 'x');
    const std::map<QString, qint64> expected = {
        {make("a.ogg", QStringLiteral("oggenc"), {QStringLiteral("-Q"), QStringLiteral("-o"), QStringLiteral("OUT"), wav}), 5},
        {make("b.flac", QStringLiteral("flac"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("OUT"), wav}), 5},
        {make("c.mpc", QStringLiteral("mpcenc"), {QStringLiteral("--silent"), wav, QStringLiteral("OUT")}), 5},
        {make("d.opus", QStringLiteral("opusenc"), {QStringLiteral("--quiet"), wav48, QStringLiteral("OUT")}), 7},
        {make("e.wma", QStringLiteral("ffmpeg"), ffmpeg + QStringList {wav, QStringLiteral("-c:a"), QStringLiteral("wmav2"), QStringLiteral("OUT")}), 5},
        {make("f.asf", QStringLiteral("ffmpeg"), ffmpeg + QStringList {wav, QStringLiteral("-c:a"), QStringLiteral("wmav2"), QStringLiteral("-f"), QStringLiteral("asf"), QStringLiteral("OUT")}), 5},
        {make("g.ac3", QStringLiteral("ffmpeg"), ffmpeg + QStringList {wav48, QStringLiteral("-c:a"), QStringLiteral("ac3"), QStringLiteral("OUT")}), 7},
        {dir.write(QStringLiteral("Album/h.ape"), ape), 9},
    };
    QStringList files;
    for (const auto& [path, seconds] : expected)
        files << path;
    QProcess p;
    p.start(pack, QStringList {QStringLiteral("--audio"), QStringLiteral("--list")} + files);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Weights are CD frames; each container's own rounding of its length stays in the second.
    std::map<QString, qint64> listed;
    qint64 total = 0;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        ASSERT_GT(tab, 0) << line.toStdString();
        const qint64 frames = line.left(tab).toLongLong();
        listed[line.mid(tab + 1)] = CdFramesToWholeSeconds(frames);
        total += frames;
    }
    EXPECT_EQ(listed, expected);

    // The folder walk admits every one of these extensions.
    QProcess folder;
    folder.start(pack, {QStringLiteral("--audio"), QStringLiteral("--list"), dir.file(QStringLiteral("Album"))});
    ASSERT_TRUE(folder.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(folder.readAllStandardOutput()).trimmed(), QString::number(total) + QStringLiteral("\tAlbum\\"))
        << "a group ends in a backslash";
}
