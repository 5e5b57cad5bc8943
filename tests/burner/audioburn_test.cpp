// Audio CDs written by the real pyreburn as BIN/CUE pairs from tracks made by real encoders,
// and the BIN read back: frames, levels, names and the CUE sheet's text.

#include "burnfixture.h"
#include "util/namecodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <unistd.h>

using namespace fardello;
using namespace fardello::burntest;

namespace {

class AudioBurnTest : public ::testing::Test {
  protected:
    void TearDown() override { RemoveTree(dir.file("out")); }

    // A tone made by sox; args give rate, channels and length.
    QString Tone(const QString& name, const QStringList& format, double seconds, double volume = 0.9)
    {
        const QString path = dir.file("out/" + name);
        const int sox = QProcess::execute(
            "sox", QStringList{"-n"} + format +
                       QStringList{path, "synth", QString::number(seconds, 'f', 8), "sine", "440",
                                   "vol", QString::number(volume)});
        EXPECT_EQ(sox, 0) << name.toStdString();
        return path;
    }

    // The frame where each track starts, as the CUE sheet says, and the BIN's end.
    static std::vector<qint64> Starts(const QByteArray& sheet, qint64 binBytes)
    {
        std::vector<qint64> starts;
        const QRegularExpression index("INDEX 01 (\\d\\d):(\\d\\d):(\\d\\d)");
        for (auto it = index.globalMatch(QString::fromLatin1(sheet)); it.hasNext();) {
            const auto mm = it.next();
            starts.push_back((mm.captured(1).toLongLong() * 60 + mm.captured(2).toLongLong()) * 75 +
                             mm.captured(3).toLongLong());
        }
        starts.push_back(binBytes / 2352);
        return starts;
    }

    TestDir dir;
};

TEST_F(AudioBurnTest, AudioTracksBecomeABinCuePairToTheFrame)
{
    dir.mkdir("out");
    // Sources of several rates and channel counts; their lengths are not whole frames.
    struct Track {
        QString file;
        QStringList sox;
        qint64 samples44k; // after resampling to 44.1 kHz
    } tracks[] = {
        {"one.wav", {"-r", "44100", "-c", "2", "-b", "16"}, 145530},   // 3.3 s
        {"two.wav", {"-r", "48000", "-c", "1", "-b", "16"}, 119511},   // 2.71 s
        {"three.flac", {"-r", "44100", "-c", "2", "-b", "16"}, 54419}, // 1.234 s
    };
    const double seconds[] = {3.3, 2.71, 1.234};
    Medium m(AudioMode);
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.file("out/" + tracks[i].file);
        const int sox = QProcess::execute(
            "sox", QStringList{"-n"} + tracks[i].sox +
                       QStringList{path, "synth", QString::number(seconds[i]), "sine", "440"});
        ASSERT_EQ(sox, 0) << tracks[i].file.toStdString();
        m.File("", path);
    }
    const QString project = m.Write(dir.file("out"));
    const Outcome r = RunPyreburn(
        {"/cdaudio", project, "/isoonly=" + dir.file("out/CD 0.iso"), "/capacity=4800"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();

    QFile cue(dir.file("out/CD 0.cue"));
    ASSERT_TRUE(cue.open(QIODevice::ReadOnly));
    const QString sheet = QString::fromUtf8(cue.readAll());
    std::vector<qint64> starts;
    const QRegularExpression index("INDEX 01 (\\d\\d):(\\d\\d):(\\d\\d)");
    for (auto it = index.globalMatch(sheet); it.hasNext();) {
        const auto mm = it.next();
        starts.push_back((mm.captured(1).toLongLong() * 60 + mm.captured(2).toLongLong()) * 75 +
                         mm.captured(3).toLongLong());
    }
    EXPECT_TRUE(sheet.startsWith("FILE \"CD 0.bin\" BINARY"));
    ASSERT_EQ(starts.size(), 3u) << sheet.toStdString();
    const qint64 binBytes = QFileInfo(dir.file("out/CD 0.bin")).size();
    starts.push_back(binBytes / 2352);
    EXPECT_EQ(binBytes % 2352, 0);
    for (int i = 0; i < 3; ++i) {
        // Each track takes the frames its sound needs, the last one filled with silence.
        const qint64 frames = (tracks[i].samples44k * 4 + 2351) / 2352;
        EXPECT_EQ(starts[size_t(i) + 1] - starts[size_t(i)], frames)
            << tracks[i].file.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.file("out/CD 0.iso")));

    // cdrskin reads the sheet (it then stops: a file is no CD). Only root may use the
    // pseudo-drive it needs for that.
    if (::geteuid() == 0) {
        QProcess cdrskin;
        cdrskin.setWorkingDirectory(dir.file("out"));
        cdrskin.start("cdrskin", {"-v", "--allow_emulated_drives", "dev=stdio:/dev/null", "-sao",
                                  "-dummy", "cuefile=" + dir.file("out/CD 0.cue")});
        ASSERT_TRUE(cdrskin.waitForFinished(60000));
        const QString said =
            QString::fromUtf8(cdrskin.readAllStandardOutput() + cdrskin.readAllStandardError());
        EXPECT_FALSE(said.contains("Cue sheet")) << said.toStdString();
        EXPECT_TRUE(said.contains("audio track prohibited by non-CD")) << said.toStdString();
    }

    // A CD too short for the tracks is refused, and nothing is left of the attempt.
    const Outcome refused =
        RunPyreburn({"/cdaudio", project, "/isoonly=" + dir.file("out/short.iso"), "/capacity=5"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("The tracks play 0:07, but the CD holds 0:05."))
        << refused.err.toStdString();
    EXPECT_TRUE(QDir(dir.file("out")).entryList({"short*"}).isEmpty());
}


// Six tracks of 10.45 s are more than a minute: planned in CD frames they no longer go on one
// CD of 60 s, the medium a shorter track fills to the frame burns without refusal, and each
// BIN holds exactly the frames the plan counted.
TEST_F(AudioBurnTest, ACdPlannedToTheFrameIsNeverRefused)
{
    dir.mkdir("out");
    const QStringList stereo{"-r", "44100", "-c", "2", "-b", "16"};
    QStringList tracks;
    for (int i = 1; i <= 6; ++i)
        tracks << Tone(QStringLiteral("t%1.wav").arg(i), stereo, 10.45); // 783.75 -> 784 frames
    tracks << Tone("fill.wav", stereo, 580.0 / 75); // 580 frames: 5 x 784 + 580 = 4500
    const Outcome pack = RunProgram(BuiltProgram("src/cli/fardello-pack"),
                                    QStringList{"--audio", "--duration", "60", "--save-project",
                                                dir.file("out")} + tracks);
    ASSERT_EQ(pack.code, 0) << pack.err.toStdString();
    EXPECT_TRUE(pack.out.contains("CD #1 : 0.00 %")) << pack.out.toStdString();
    const QStringList projects = QDir(dir.file("out")).entryList({"CD *.pwp"}, QDir::Files, QDir::Name);
    ASSERT_EQ(projects, (QStringList{"CD 1.pwp", "CD 2.pwp"}));
    const qint64 frames[] = {4500, 784};
    for (int k = 0; k < 2; ++k) {
        const QString stem = dir.file(QStringLiteral("out/CD %1").arg(k + 1));
        const Outcome r = RunPyreburn({"/cdaudio", stem + ".pwp", "/isoonly=" + stem + ".iso", "/capacity=60"});
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(QFileInfo(stem + ".bin").size(), frames[k] * 2352) << k;
    }
}

// A mono track goes to both channels at its own level; a name that is not UTF-8 reaches the
// decoder and the sheet with its bytes; the tags become the CD's text; a track shorter than
// four seconds is burnt with a warning.
TEST_F(AudioBurnTest, NamesLevelsTextAndShortTracks)
{
    dir.mkdir("out");
    const QByteArray out = QFile::encodeName(dir.file("out"));
    // Mono at half level, under a Latin-1 name.
    const QString mono = Tone("mono.wav", {"-r", "44100", "-c", "1", "-b", "16"}, 5.0, 0.5);
    const QByteArray latin = out + "/chanson d'\xe9t\xe9.wav";
    ASSERT_EQ(::rename(QFile::encodeName(mono).constData(), latin.constData()), 0);
    // Tagged tracks of one album: the second one too short.
    const QString plain = Tone("plain.wav", {"-r", "44100", "-c", "2", "-b", "16"}, 6.0);
    const QString shortOne = Tone("short.wav", {"-r", "44100", "-c", "2", "-b", "16"}, 2.5);
    QStringList tagged;
    for (const auto& [source, title] : {std::pair{plain, QStringLiteral("Premi\u00e8re \"chanson\"")},
                                        std::pair{shortOne, QStringLiteral("Court")}}) {
        const QString mp3 = source.chopped(4) + ".mp3";
        ASSERT_EQ(QProcess::execute("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", source,
                                              "-metadata", "title=" + title, "-metadata",
                                              "artist=Les Ondes", "-metadata", "album=Essais", mp3}),
                  0);
        tagged << mp3;
    }
    Medium m(AudioMode);
    m.File("", DecodeFileName(latin));
    for (const QString& t : tagged)
        m.File("", t);
    const QString project = m.Write(dir.file("out"));
    const Outcome r = RunPyreburnBytes(dir.file("out"), {"/cdaudio", QFile::encodeName(project),
                                                         "/isoonly=" + out + "/\xe9t\xe9.iso"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Warning: Track 3 (" + tagged[1] + ") plays 0:02: audio CDs need "
                               "at least 4 seconds a track"))
        << r.err.toStdString();

    const QByteArray sheet = ReadBytes(out + "/\xe9t\xe9.cue");
    const QByteArray bin = ReadBytes(out + "/\xe9t\xe9.bin");
    EXPECT_TRUE(sheet.contains("FILE \"\xe9t\xe9.bin\" BINARY\r\n")) << sheet.constData();
    // The album and its performer for the disc only where every track agrees: the mono track
    // has no tags, so the disc has none; each tagged track has its own, in ISO 8859-1.
    EXPECT_FALSE(sheet.startsWith("TITLE")) << sheet.constData();
    EXPECT_TRUE(sheet.contains("  TRACK 02 AUDIO\r\n    TITLE \"Premi\xe8re 'chanson'\"\r\n"
                               "    PERFORMER \"Les Ondes\"\r\n"))
        << sheet.constData();
    EXPECT_TRUE(sheet.contains("    TITLE \"Court\"\r\n")) << sheet.constData();

    // The mono track: 5 s, left and right the same sample for sample, at the source's level
    // (a downmix as a centre channel would peak near 0.35).
    const std::vector<qint64> starts = Starts(sheet, bin.size());
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_EQ(starts[1] - starts[0], 375);
    const auto* pcm = reinterpret_cast<const qint16*>(bin.constData());
    int peak = 0;
    bool same = true;
    for (qint64 i = 0; i < 375 * 588; ++i) {
        same = same && pcm[2 * i] == pcm[2 * i + 1];
        peak = std::max(peak, std::abs(int(pcm[2 * i])));
    }
    EXPECT_TRUE(same);
    EXPECT_NEAR(peak, 0.5 * 32768, 200);

    // cdrskin reads the sheet, CD-TEXT included (it then stops: a file is no CD). Only root may
    // use the pseudo-drive it needs for that.
    if (::geteuid() == 0) {
        // It finds the BIN where it runs; the sheet goes by a link of plain letters, as a
        // QProcess hands its arguments over as UTF-8.
        ASSERT_EQ(::symlink("\xe9t\xe9.cue", (out + "/sheet.cue").constData()), 0);
        QProcess cdrskin;
        cdrskin.setWorkingDirectory(dir.file("out"));
        cdrskin.start("cdrskin", {"-v", "--allow_emulated_drives", "dev=stdio:/dev/null", "-sao",
                                  "-dummy", "-text", "cuefile=" + dir.file("out/sheet.cue")});
        ASSERT_TRUE(cdrskin.waitForFinished(60000));
        const QString said =
            QString::fromUtf8(cdrskin.readAllStandardOutput() + cdrskin.readAllStandardError());
        EXPECT_FALSE(said.contains("Cue sheet")) << said.toStdString();
        EXPECT_TRUE(said.contains("audio track prohibited by non-CD")) << said.toStdString();
    }
}

// The sheet is written like the image: a link named like it is neither followed nor replaced.
TEST_F(AudioBurnTest, TheCueSheetIsNeverWrittenThroughALink)
{
    dir.mkdir("out");
    const QString track = Tone("a.wav", {"-r", "44100", "-c", "2", "-b", "16"}, 4.0);
    Medium m(AudioMode);
    m.File("", track);
    const QString project = m.Write(dir.file("out"));
    const QString victim = dir.write("out/victim.txt", "keep me");
    ASSERT_TRUE(QFile::link(victim, dir.file("out/CD 0.cue")));
    const Outcome r = RunPyreburn({"/cdaudio", project, "/isoonly=" + dir.file("out/CD 0.iso")});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains(dir.file("out/CD 0.cue") + " exists already; it is not replaced."))
        << r.err.toStdString();
    EXPECT_EQ(ReadBytes(QFile::encodeName(victim)), "keep me");
    EXPECT_FALSE(QFile::exists(dir.file("out/CD 0.bin")));
}

} // namespace
