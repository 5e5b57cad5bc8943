/*
 * Tests the TAudioFile façade and MatchesMask. It covers how a file name picks a format number,
 * which names are never opened and how each reader's refusal message reaches the caller. It also
 * follows the life of the reader, filter and compressor chain across Open and Close. SetFileName
 * takes effect only while the façade is closed. A failed Open leaves FOpened false and Reader
 * null, so it can be retried.
 */
#include "audio/audiofile.h"
#include "audio/exceptions.h"
#include "audio/filemask.h"
#include "audio/rsmpfilter.h"

#include "audiofixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace fardello;
using namespace fixtures;

TEST(FileMask, WholeNameMatchesWithoutRegardToCase)
{
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    };
    // A mask must match the whole name. "*" also spans slashes, as in "/music/folder.wav/a.wav",
    // and "[!...]" negates a set. "*.a[b", whose bracket is never closed, does not match "x.ab".
    const Case cases[] = {
        {"Track.MP3", "*.mp[123]", true}, {"track.Mp2", "*.mp[123]", true}, {"track.mp4", "*.mp[123]", false},
        {"track.mpa", "*.mp[123]", false}, {"a.mp3.bak", "*.mp[123]", false}, {"x.mp1", "*.mp[1-3]", true},
        {"x.mp5", "*.mp[1-3]", false}, {"x.mp5", "*.mp[!1-3]", true}, {"/music/folder.wav/readme", "*.wav", false},
        {"/music/folder.wav/a.wav", "*.wav", true}, {"a.b", "?.b", true}, {"ab.b", "?.b", false},
        {".wav", "*.wav", true}, {"wav", "*.wav", false}, {"a.fla", "*.flac", false},
        {"x.ab", "*.a[b", false}, {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesMask(QString::fromUtf8(c.name), QLatin1String(c.mask)), c.match) << c.name << " " << c.mask;
}

TEST(AudioFileFacade, FormatFromTheName)
{
    struct Case {
        const char* name;
        quint8 type;
    };
    // mp1, mp2 and mp3 give 3; asf and wma give 4; ogg gives 5; wav 1, ape 6, ac3 7, mpc 8, flac 9
    // and opus 12. Only the last extension counts ("a.wav.ogg" is Ogg), case is ignored, and 0
    // means unknown.
    const Case cases[] = {
        {"Track.MP3", 3}, {"track.Mp2", 3}, {"t.mp1", 3}, {"track.mpa", 0}, {"clip.asf", 4}, {"clip.wma", 4},
        {"a.wav.ogg", 5}, {"/m/folder.wav/readme", 0}, {"x.WAV", 1}, {"x.ape", 6}, {"x.ac3", 7},
        {"x.mpc", 8}, {"x.flac", 9}, {"x.Opus", 12}, {"x.opu", 0}, {"x.fla", 0}, {"x.mpp", 0}, {"x.mp4", 0}, {"x.aiff", 0}, {"noext", 0},
    };
    for (const Case& c : cases) {
        TAudioFile audio;
        audio.SetFileName(QString::fromUtf8(c.name));
        EXPECT_EQ(audio.FileType(), c.type) << c.name;
        EXPECT_EQ(audio.HasFileType(), c.type != 0) << c.name;
    }
}

TEST(AudioFileFacade, UnrecognisedNamesAreNotOpened)
{
    TestDir dir;
    // A valid MP3 under a name the façade does not know is never read.
    const QString path = dir.write("track.mpa", MpegFrames(kMp3Word, 417, 100));
    TAudioFile audio;
    audio.SetFileName(path);
    EXPECT_FALSE(audio.Open());
    EXPECT_FALSE(audio.FOpened);
    EXPECT_EQ(audio.GetDuration(), 0.0);
    EXPECT_EQ(audio.Reader(), nullptr);
}

TEST(AudioFileFacade, WrongContentIsRefusedWithTheReadersMessage)
{
    TestDir dir;
    // MP3 frames under every other format's name.
    const QByteArray mp3 = MpegFrames(kMp3Word, 417, 20);
    struct Case {
        const char* name;
        QString message; // %1 is the path
    };
    const Case cases[] = {
        {"a.ogg", QStringLiteral("\"%1\" is not a Ogg bitstream")},
        {"a.opus", QStringLiteral("\"%1\" is not an Opus bitstream")},
        {"a.wma", QStringLiteral("Failed to open the wm file - 0xC00D0BBD")},
        {"a.asf", QStringLiteral("Failed to open the wm file - 0xC00D0BBD")},
        {"a.ape", QStringLiteral("\"%1\" is not a Monkey's Audio file (error 1002)")},
        {"a.mpc", QStringLiteral("\"%1\" is not a MPC bitstream")},
        {"a.flac", QStringLiteral("\"%1\" is not a FLAC stream")},
        {"a.ac3", QStringLiteral("Invalid AC3 file")},
    };
    for (const Case& c : cases) {
        const QString path = dir.write(QString::fromLatin1(c.name), mp3);
        TAudioFile audio;
        audio.SetFileName(path);
        try {
            audio.Open();
            ADD_FAILURE() << "opened " << c.name;
        } catch (const Exception& e) {
            // A %1 in a message stands for the file's path and is filled in before comparing.
            EXPECT_EQ(e.Message(), c.message.contains(QLatin1String("%1")) ? c.message.arg(path) : c.message) << c.name;
        }
        EXPECT_FALSE(audio.FOpened) << c.name;
        // After a refusal no reader is left behind.
        EXPECT_EQ(audio.Reader(), nullptr) << c.name;
    }
}

TEST(AudioFileFacade, OpensOneChainAndKeepsItsNameWhileOpen)
{
    TestDir dir;
    const QString wav = dir.write("a.wav", CanonicalWav(31752000));
    const QString mp3 = dir.write("b.mp3", MpegFrames(kMp3Word, 417, 1000));
    TAudioFile audio;
    audio.SetFileName(wav);
    ASSERT_TRUE(audio.Open());
    TAbstractAudioFile* reader = audio.Reader();
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(audio.Filter(), nullptr);
    ASSERT_NE(audio.Compressor(), nullptr);
    // A new compressor starts with AutoLevel on and Enabled off.
    EXPECT_TRUE(audio.Compressor()->AutoLevel);
    EXPECT_FALSE(audio.Compressor()->Enabled);
    // The filter was built for 2 channels at 44100 Hz over a 44100 Hz reader: no resampler.
    EXPECT_EQ(audio.Filter()->Resampler(), nullptr);
    // Opening a façade that is already open returns true and keeps the same reader.
    EXPECT_TRUE(audio.Open());
    EXPECT_EQ(audio.Reader(), reader);

    audio.SetFileName(mp3);
    // SetFileName is ignored while the file is open, so the name, the type and the 180 s duration
    // all stay the wav's.
    EXPECT_EQ(audio.FileName(), wav);
    EXPECT_EQ(audio.FileType(), aftWav);
    EXPECT_EQ(audio.GetDuration(), 180.0 / 86400.0);
    EXPECT_EQ(Seconds(audio.GetDuration()), 180);

    EXPECT_TRUE(audio.Close());
    // Close drops the reader. Only after it does a new name take effect.
    EXPECT_EQ(audio.Reader(), nullptr);
    audio.SetFileName(mp3);
    EXPECT_EQ(audio.FileType(), aftMpeg);
    EXPECT_EQ(Seconds(audio.GetDuration()), 26);
    EXPECT_FALSE(audio.WaitIdle());
}

TEST(AudioFileFacade, ResamplerForOtherRatesAndRefusalForNone)
{
    TestDir dir;
    TAudioFile audio;
    // Mono 16-bit audio at 22050 Hz: 44100 data bytes are 22050 samples, which is one second.
    audio.SetFileName(dir.write("a.wav", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 16)) + ChunkWithSize("data", 44100, {}))));
    ASSERT_TRUE(audio.Open());
    ASSERT_NE(audio.Filter()->Resampler(), nullptr);
    EXPECT_DOUBLE_EQ(audio.Filter()->Resampler()->Ratio(), 2.0);
    EXPECT_EQ(audio.Filter()->GetChannels(), 2);
    // The one second is resampled to 44100 frames of 2 channels × 2 bytes each, giving 44100 × 4
    // bytes.
    EXPECT_EQ(audio.Filter()->GetSize(), 44100 * 4);

    // A sample rate of 0 cannot be converted: the open fails and the façade stays closed.
    TAudioFile zero;
    zero.SetFileName(dir.write("z.wav", Riff(Chunk("fmt ", FmtBody(1, 2, 0, 16)) + ChunkWithSize("data", 100, {}))));
    // With a rate of 0 the Open throws, and nothing is kept.
    EXPECT_THROW(zero.Open(), Exception);
    EXPECT_FALSE(zero.FOpened);
    EXPECT_EQ(zero.Reader(), nullptr);
}

TEST(AudioFileFacade, ReaderErrorsLeaveOpenAndAFailedOpenCanBeRetried)
{
    TestDir dir;
    const QString path = dir.write("bad.wav", QByteArray("not a wave"));
    TAudioFile audio;
    audio.SetFileName(path);
    try {
        audio.Open();
        FAIL() << "no error";
    } catch (const Exception& e) {
        // The reader's own message passes through the façade unchanged.
        EXPECT_EQ(e.Message(), QStringLiteral("Bad .wav format. RIFF chunk not found"));
    }
    EXPECT_FALSE(audio.FOpened);
    // The file is rewritten as a valid wav of 176400 bytes (one second), and the same façade now
    // opens it.
    dir.write("bad.wav", CanonicalWav(176400));
    EXPECT_TRUE(audio.Open());
    EXPECT_EQ(Seconds(audio.GetDuration()), 1);
}
