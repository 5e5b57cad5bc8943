// Files made by real encoders at test time: each weight must equal what the frames the
// encoder wrote say, computed here on our own.

#include "audio/audiofile.h"
#include "audio/mpegaudiofile.h"

#include "audiofixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace fardello;
using namespace fixtures;

namespace {

// Opens the file through the generic TAudioFile, so the format has to be detected rather than
// chosen, and returns the duration in days, which callers multiply by 86400. A failed open is only
// recorded as a test failure, and GetDuration is still returned.
double Weigh(const QString& path)
{
    TAudioFile audio;
    audio.SetFileName(path);
    EXPECT_TRUE(audio.Open()) << path.toStdString();
    return audio.GetDuration();
}

// Writes an undithered (-D) 16-bit WAV from sox's null input (-n) for the given rate, channel
// count and length. RunProgram's result is not checked, so the path comes back even if sox failed.
QString Tone(const TestDir& dir, int rate, int channels, double seconds, const char* name = "in.wav",
             const char* kind = "sine")
{
    const QString path = dir.file(QString::fromLatin1(name));
    QStringList args = {QStringLiteral("-D"), QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                        QString::number(channels), QStringLiteral("-b"), QStringLiteral("16"), path,
                        QStringLiteral("synth"), QString::number(seconds), QString::fromLatin1(kind)};
    // A sine sweeps from 330 to 880 Hz. Any other kind, such as whitenoise, is played at half
    // volume.
    if (QByteArray(kind) == "sine")
        args << QStringLiteral("330-880");
    else
        args << QStringLiteral("vol") << QStringLiteral("0.5");
    RunProgram(QStringLiteral("sox"), args);
    return path;
}

// One lame run: the input tone, the extra command-line options, whether a VBR header is expected,
// and the MPEG version, where 25 stands for MPEG 2.5.
struct LameCase {
    const char* name;
    int rate, channels;
    double seconds;
    QStringList options;
    bool vbr;
    int mpegVersion; // 1, 2, 25
};

} // namespace

TEST(MpegEncoders, LameFilesOfEachVersionWeighAsTheirFrames)
{
    if (!HaveProgram("sox") || !HaveProgram("lame"))
        GTEST_SKIP() << "sox or lame is not installed";
    const QString tags[] = {QStringLiteral("--tt"), QStringLiteral("Title"), QStringLiteral("--ta"),
                            QStringLiteral("Artist")};
    const LameCase cases[] = {
        {"MPEG-1 CBR, ID3v1+v2", 44100, 2, 7.3, {"-b", "128", "--add-id3v2", tags[0], tags[1], tags[2], tags[3]}, false, 1},
        {"MPEG-1 CBR 48k, ID3v2 only", 48000, 2, 5.2, {"-b", "320", "--id3v2-only", "--pad-id3v2-size", "900", tags[2], tags[3]}, false, 1},
        {"MPEG-1 32k mono, ID3v1 only", 32000, 1, 4.4, {"-b", "64", "--id3v1-only", tags[0], tags[1]}, false, 1},
        {"MPEG-2 22.05k mono", 22050, 1, 6.6, {"-b", "32"}, false, 2},
        {"MPEG-2 24k stereo", 24000, 2, 3.7, {"-b", "64"}, false, 2},
        {"MPEG-2 16k", 16000, 1, 5.5, {"-b", "24"}, false, 2},
        {"MPEG-2.5 11.025k", 11025, 1, 4.6, {"-b", "16"}, false, 25},
        {"MPEG-2.5 8k", 8000, 1, 6.4, {"-b", "8"}, false, 25},
        {"MPEG-2.5 12k stereo", 12000, 2, 3.3, {"-b", "24"}, false, 25},
        {"MPEG-1 VBR", 44100, 2, 5.6, {"-V", "2"}, true, 1},
        {"MPEG-1 VBR with CRC", 44100, 2, 5.6, {"-V", "2", "-p"}, true, 1},
        {"MPEG-2 VBR", 22050, 1, 4.4, {"-V", "5"}, true, 2},
        {"MPEG-2.5 VBR", 8000, 1, 5.5, {"-V", "6"}, true, 25},
        {"MPEG-1 ABR, ID3v2", 44100, 2, 3.9, {"--abr", "96", "--add-id3v2", tags[2], tags[3]}, true, 1},
    };
    TestDir dir;
    for (const LameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same in.wav and out.mp3, so each case overwrites the files of
        // the one before.
        const QString wav = Tone(dir, c.rate, c.channels, c.seconds);
        const QString mp3 = dir.file(QStringLiteral("out.mp3"));
        // lame takes the rate in kHz, so 22050 becomes "22.05". Resampling to the input's own rate
        // pins the output rate, and with it the MPEG version.
        QStringList args = {QStringLiteral("--quiet"), QStringLiteral("--resample"),
                            QString::number(c.rate / 1000.0)};
        args += c.options;
        args << wav << mp3;
        ASSERT_TRUE(RunProgram(QStringLiteral("lame"), args));
        const QByteArray file = ReadAll(mp3);
        // The walk starts at the first frame after any leading tag.
        const auto frames = WalkMpegFrames(file, FirstFrameOffset(file));
        ASSERT_FALSE(frames.empty());
        // Scaling the first frame's rate by 1, 2 or 4 should land on an MPEG-1 rate. For example,
        // 11025 × 4 = 44100 and 12000 × 4 = 48000, while a 22050 Hz frame in a case marked 25
        // gives 88200 and fails the check below.
        const int version = frames.front().rate * (c.mpegVersion == 1 ? 1 : c.mpegVersion == 2 ? 2 : 4);
        EXPECT_EQ(frames.front().rate, c.rate);
        EXPECT_TRUE(version == 44100 || version == 48000 || version == 32000);

        // ExpectMpeg times the file from its frames without using the reader under test. Only the
        // VBR and ABR cases should carry a VBR header.
        const MpegExpectation e = ExpectMpeg(file);
        EXPECT_EQ(e.vbrHeader, c.vbr);
        const double days = Weigh(mp3);
        // The duration must agree to within 0.1 % of the frame-based length, and must also round
        // to the same whole second.
        EXPECT_NEAR(days * 86400.0, e.seconds, 1e-3 * e.seconds) << "expected " << e.seconds;
        EXPECT_EQ(Seconds(days), qint64(std::nearbyint(e.seconds))) << "expected " << e.seconds;

        TMpegAudioFile reader(mp3);
        // --add-id3v2 yields both tags, and each -only option yields just one. Cases with no tag
        // option must report no tags at all.
        const bool hasV1 = c.options.contains(QStringLiteral("--id3v1-only")) || c.options.contains(QStringLiteral("--add-id3v2"));
        const bool hasV2 = c.options.contains(QStringLiteral("--id3v2-only")) || c.options.contains(QStringLiteral("--add-id3v2"));
        EXPECT_EQ(reader.TagsFound(), (hasV1 ? ttId3v1 : 0u) | (hasV2 ? ttId3v2 : 0u));
        // Audio starts past offset 0 only when an ID3v2 tag comes first.
        EXPECT_EQ(reader.AudioOffset() > 0, hasV2);
    }
}

// Two lame -V4 files joined with cat (a common way to merge recordings) play for both: the Xing
// header of the first part counts that part only, so the whole is estimated instead of being
// weighed at half its length (which would overfill a CD).
TEST(MpegEncoders, JoinedVbrFilesWeighTheirWholeLength)
{
    if (!HaveProgram("sox") || !HaveProgram("lame"))
        GTEST_SKIP() << "sox or lame is not installed";
    TestDir dir;
    QByteArray joined;
    for (const char* name : {"a", "b"}) {
        // Both parts use the same 20 s tone, rewriting in.wav each time.
        const QString wav = Tone(dir, 44100, 2, 20.0, "in.wav");
        const QString mp3 = dir.file(QString::fromLatin1(name) + QStringLiteral(".mp3"));
        ASSERT_TRUE(RunProgram(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-V4"), wav, mp3}));
        EXPECT_NEAR(Weigh(mp3) * 86400.0, 20.0, 0.1) << "alone, a part is timed by its own header";
        joined += ReadAll(mp3);
    }
    const QString both = dir.write(QStringLiteral("both.mp3"), joined);
    const double seconds = Weigh(both) * 86400.0;
    // A 2 s tolerance allows for the estimate. A reader that trusted the first part's header would
    // report about 20 s and fail.
    EXPECT_NEAR(seconds, 40.0, 2.0);
}

TEST(MpegEncoders, ApeTagAppendedToARealFile)
{
    if (!HaveProgram("sox") || !HaveProgram("lame"))
        GTEST_SKIP() << "sox or lame is not installed";
    TestDir dir;
    const QString wav = Tone(dir, 44100, 2, 4.2);
    const QString mp3 = dir.file(QStringLiteral("ape.mp3"));
    ASSERT_TRUE(RunProgram(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("96"),
                                                    QStringLiteral("--id3v1-only"), QStringLiteral("--tt"), QStringLiteral("T"), wav, mp3}));
    // An APEv2 tag goes before the ID3v1 block.
    QByteArray file = ReadAll(mp3);
    // The last 128 bytes are the ID3v1 block written by --id3v1-only, so the APEv2 tag goes in
    // just ahead of them.
    file.insert(file.size() - 128, ApeTag({{"Artist", "Ape Artist"}, {"Album", "Ape Album"}}, true));
    const QString path = dir.write("ape.mp3", file);
    TMpegAudioFile reader(path);
    EXPECT_EQ(reader.TagsFound(), ttId3v1 | ttApeV2);
    EXPECT_EQ(reader.GetTag(QStringLiteral("ARTIST")), QStringLiteral("Ape Artist"));
    // The expectation is computed from the file with the APE tag already inserted.
    const double expected = ExpectMpeg(file).seconds;
    EXPECT_EQ(Seconds(reader.GetDuration()), qint64(std::nearbyint(expected)));
}

TEST(MpegEncoders, VbrFileWithAQuietIntroIsTimedByItsFrameCount)
{
    if (!HaveProgram("sox") || !HaveProgram("lame"))
        GTEST_SKIP() << "sox or lame is not installed";
    TestDir dir;
    const QString quiet = dir.file(QStringLiteral("quiet.wav"));
    // Digital silence (no dither), which the encoder packs into the smallest frames.
    RunProgram(QStringLiteral("sox"), {QStringLiteral("-D"), QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                       QStringLiteral("-c"), QStringLiteral("2"), QStringLiteral("-b"), QStringLiteral("16"), quiet,
                                       QStringLiteral("synth"), QStringLiteral("7"), QStringLiteral("sine"), QStringLiteral("440"),
                                       QStringLiteral("vol"), QStringLiteral("0")});
    // After the 7 s silent intro, this adds 23.6 s of noise, for 30.6 s in all, which is the
    // length checked below.
    const QString loud = Tone(dir, 44100, 2, 23.6, "loud.wav", "whitenoise");
    const QString both = dir.file(QStringLiteral("both.wav"));
    // sox joins the two inputs, one after the other, into both.wav.
    RunProgram(QStringLiteral("sox"), {QStringLiteral("-D"), quiet, loud, both});
    const QString mp3 = dir.file(QStringLiteral("intro.mp3"));
    ASSERT_TRUE(RunProgram(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-V"), QStringLiteral("0"), both, mp3}));
    const QByteArray file = ReadAll(mp3);

    const MpegExpectation e = ExpectMpeg(file);
    ASSERT_TRUE(e.vbrHeader);
    EXPECT_NEAR(e.seconds, 30.6, 0.1);
    // The first 256 frames alone would have made it far longer.
    EXPECT_GT(EstimateSeconds(file), 60.0);
    // Whole seconds must still come from the VBR header's frame count.
    EXPECT_EQ(Seconds(Weigh(mp3)), qint64(std::nearbyint(e.seconds)));
}

TEST(MpegEncoders, LayerTwoFilesOfBothVersions)
{
    // Only sox is needed here, since it writes the Layer II files itself.
    if (!HaveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    struct Case {
        int rate, channels;
        double seconds;
    };
    // MPEG-1 at 48, 44.1 and 32 kHz; MPEG-2 at 24, 22.05 and 16 kHz (frames twice as long).
    const Case cases[] = {{48000, 2, 6.2}, {44100, 1, 3.3}, {32000, 2, 2.6}, {24000, 1, 17.1}, {22050, 2, 5.4}, {16000, 1, 4.6}};
    TestDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const QString mp2 = dir.file(QStringLiteral("out.mp2"));
        ASSERT_TRUE(RunProgram(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(c.rate),
                                                       QStringLiteral("-c"), QString::number(c.channels), mp2, QStringLiteral("synth"),
                                                       QString::number(c.seconds), QStringLiteral("sine"), QStringLiteral("440")}));
        const QByteArray file = ReadAll(mp2);
        // The frames are walked from byte 0 of the file.
        const auto frames = WalkMpegFrames(file, 0);
        ASSERT_FALSE(frames.empty());
        // Layer II frames hold 1152 samples in both MPEG-1 and MPEG-2, so the lower rates give
        // frames twice as long.
        EXPECT_EQ(frames.front().samples, 1152);
        EXPECT_EQ(frames.front().rate, c.rate);
        const double expected = ExpectMpeg(file).seconds;
        // The frame-based length may differ from the requested one by up to 0.15 s, because the
        // last frame pads out the end.
        EXPECT_NEAR(expected, c.seconds, 0.15);
        const double days = Weigh(mp2);
        // As in the lame test, the reader must match to within 0.1 % and to the same rounded
        // second.
        EXPECT_NEAR(days * 86400.0, expected, 1e-3 * expected);
        EXPECT_EQ(Seconds(days), qint64(std::nearbyint(expected)));
    }
}
