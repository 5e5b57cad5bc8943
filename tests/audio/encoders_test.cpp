// Files made by the real encoders weigh what was asked of the encoder: the sample count of
// the source (or, where the container keeps its own clock, a value the test reads from the
// file's bytes itself), in whole seconds through the façade.

#include "audio/audiofile.h"
#include "audio/exceptions.h"

#include "audiofixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace fardello;
using namespace fixtures;

namespace {

// An encoded file paired with the seconds of its source, samples over rate.
struct Made {
    QString path;
    double seconds = 0; // the expectation
};

// Encodes `samples` sample frames at `rate` with `program`, arguments around IN and OUT.
Made Encode(const TestDir& dir, const QString& name, int rate, int channels, qint64 samples, const QString& program,
            QStringList arguments)
{
    // The sweep source sits beside the output as name.src.wav, and IN and OUT in the arguments
    // become the two paths. For example, 546840 frames at 44100 Hz expect 12.4 s.
    const QString wav = ToneWav(dir.file(name + QStringLiteral(".src.wav")), rate, channels, samples);
    const QString out = dir.file(name);
    arguments.replaceInStrings(QStringLiteral("IN"), wav).replaceInStrings(QStringLiteral("OUT"), out);
    RunProgram(program, arguments);
    // The expectation comes from the request rather than from the encoded file, so a sample gained
    // or lost by the reader shows in the comparison.
    return {out, double(samples) / rate};
}

// Reads a little-endian 64-bit value at `at`. The loop starts from the highest byte and shifts
// each value up, so the bytes 01 00 00 00 00 00 00 00 give 1.
quint64 LE64At(const QByteArray& b, qsizetype at)
{
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | quint8(b.at(at + i));
    return v;
}

// Play duration less preroll, from the ASF file properties object, in seconds.
double AsfHeaderSeconds(const QByteArray& file)
{
    // The file properties object's GUID as stored: A1 DC AB 8C 47 A9 CF 11 8E E4 00 C0 0C 20 53 65.
    const QByteArray guid = QByteArray::fromHex("a1dcab8c47a9cf118ee400c00c205365");
    // Takes the first match of the GUID anywhere in the bytes; -1 when it is absent, which the WMA
    // test rejects with ASSERT_GT.
    const qsizetype at = file.indexOf(guid);
    if (at < 0)
        return -1;
    // The 24 skips the GUID and the object's 64-bit size; play duration is read 40 bytes into the
    // fields that follow, and preroll 56 bytes in.
    const quint64 play = LE64At(file, at + 24 + 40);
    const quint64 prerollMs = LE64At(file, at + 24 + 56);
    // Play duration counts 100-nanosecond units and preroll milliseconds, hence the 10000 and the
    // 1e7: a play value of 123000000 with a preroll of 3000 gives (123000000 − 30000000) / 1e7 =
    // 9.3 s.
    return (double(play) - double(prerollMs) * 10000.0) / 1e7;
}

// Weighs in seconds through the façade and copies out the reader's tag list when `tags` is given.
// Unlike the damaged-file tests, any exception here is a test failure.
double Weigh(const QString& path, QStringList* tags = nullptr)
{
    TAudioFile audio;
    audio.SetFileName(path);
    try {
        if (!audio.Open())
            return -1;
        if (tags)
            *tags = audio.Reader()->Tags();
        return audio.GetDuration() * 86400.0;
    } catch (const Exception& e) {
        ADD_FAILURE() << path.toStdString() << ": " << e.Message().toStdString();
        return -1;
    }
}

// True only when all six programs are found; otherwise every test here skips, even those that run
// only ffmpeg.
bool HaveEncoders()
{
    for (const char* p : {"sox", "oggenc", "ffmpeg", "flac", "mpcenc", "opusenc"})
        if (!HaveProgram(p))
            return false;
    return true;
}

} // namespace

// The expectations are 12.4, 6.6, 9.3, 1.7, 8.2, 16.3, 10.7 and 4.1 s. None lies near a half
// second, so the tie rule never decides the rounded comparison.
TEST(RealEncoders, EveryFormatWeighsWhatTheEncoderWasAskedFor)
{
    if (!HaveEncoders())
        GTEST_SKIP() << "an encoder is not installed";
    TestDir dir;
    const Made made[] = {
        Encode(dir, QStringLiteral("stereo.ogg"), 44100, 2, 546840, QStringLiteral("oggenc"),
               {QStringLiteral("-Q"), QStringLiteral("-o"), QStringLiteral("OUT"), QStringLiteral("IN")}),
        Encode(dir, QStringLiteral("mono.ogg"), 22050, 1, 145530, QStringLiteral("oggenc"),
               {QStringLiteral("-Q"), QStringLiteral("-o"), QStringLiteral("OUT"), QStringLiteral("IN")}),
        Encode(dir, QStringLiteral("a.flac"), 44100, 2, 410130, QStringLiteral("flac"),
               {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("OUT"), QStringLiteral("IN")}),
        Encode(dir, QStringLiteral("hi.flac"), 96000, 1, 163200, QStringLiteral("flac"),
               {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("OUT"), QStringLiteral("IN")}),
        Encode(dir, QStringLiteral("a.mpc"), 44100, 2, 361620, QStringLiteral("mpcenc"),
               {QStringLiteral("--silent"), QStringLiteral("--overwrite"), QStringLiteral("IN"), QStringLiteral("OUT")}),
        Encode(dir, QStringLiteral("b.mpc"), 48000, 1, 782400, QStringLiteral("mpcenc"),
               {QStringLiteral("--silent"), QStringLiteral("--overwrite"), QStringLiteral("IN"), QStringLiteral("OUT")}),
        Encode(dir, QStringLiteral("a.opus"), 48000, 2, 513600, QStringLiteral("opusenc"),
               {QStringLiteral("--quiet"), QStringLiteral("IN"), QStringLiteral("OUT")}),
        Encode(dir, QStringLiteral("mono.opus"), 48000, 1, 172800 + 24000, QStringLiteral("opusenc"),
               {QStringLiteral("--quiet"), QStringLiteral("IN"), QStringLiteral("OUT")}),
    };
    for (const Made& m : made) {
        const double weighed = Weigh(m.path);
        // Seconds takes days, hence the division back by 86400.
        EXPECT_EQ(Seconds(weighed / 86400.0), qint64(std::nearbyint(m.seconds))) << m.path.toStdString();
        // These formats count their samples: the time is exact, not only the rounded second.
        EXPECT_NEAR(weighed, m.seconds, 1e-6) << m.path.toStdString();
    }
}

TEST(RealEncoders, WmaWeighsItsHeaderDuration)
{
    if (!HaveEncoders())
        GTEST_SKIP() << "an encoder is not installed";
    TestDir dir;
    const QStringList args = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"),
                              QStringLiteral("IN"), QStringLiteral("-c:a"), QStringLiteral("wmav2"), QStringLiteral("-b:a"),
                              QStringLiteral("128k"), QStringLiteral("-metadata"), QStringLiteral("title=Grüße"),
                              QStringLiteral("-metadata"), QStringLiteral("album=Zweites"), QStringLiteral("OUT")};
    // The sources last 9.2, 6.7 and 7.3 s; the .asf name gets the same wmav2 encode.
    for (const auto& [name, rate, channels, samples] :
         {std::tuple{"a.wma", 44100, 2, 405720}, std::tuple{"b.asf", 22050, 1, 147735}, std::tuple{"c.wma", 48000, 2, 350400}}) {
        const Made m = Encode(dir, QString::fromLatin1(name), rate, channels, samples, QStringLiteral("ffmpeg"), args);
        // The play duration is read straight from the file's bytes and becomes the reference the
        // façade is held to.
        const double header = AsfHeaderSeconds(ReadAll(m.path));
        ASSERT_GT(header, 0) << name;
        // The container's clock runs in whole packets: close to the samples asked for.
        EXPECT_NEAR(header, m.seconds, 0.2) << name;
        QStringList tags;
        const double weighed = Weigh(m.path, &tags);
        EXPECT_EQ(Seconds(weighed / 86400.0), qint64(std::nearbyint(header))) << name;
        // The façade must agree with the header within a millisecond, as well as in the rounded
        // second above.
        EXPECT_NEAR(weighed, header, 1e-3) << name;
        // The -metadata keys are expected back upper-cased, as KEY=value, with the non-ASCII title
        // intact, along with a HASAUDIO=1 entry.
        EXPECT_TRUE(tags.contains(QStringLiteral("TITLE=Grüße"))) << tags.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(tags.contains(QStringLiteral("ALBUM=Zweites"))) << tags.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(tags.contains(QStringLiteral("HASAUDIO=1")));
    }
}

TEST(RealEncoders, Ac3WeighsItsWholeFrames)
{
    if (!HaveEncoders())
        GTEST_SKIP() << "an encoder is not installed";
    TestDir dir;
    // 192 kbit/s at 48 kHz: 192000 × 1536 / 48000 / 8 = 768 bytes a frame, 32 ms each.
    for (const auto& [name, channels, samples] : {std::tuple{"a.ac3", 2, 350400}, std::tuple{"m.ac3", 1, 160000}}) {
        const Made m = Encode(dir, QString::fromLatin1(name), 48000, channels, samples, QStringLiteral("ffmpeg"),
                              {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"),
                               QStringLiteral("IN"), QStringLiteral("-c:a"), QStringLiteral("ac3"), QStringLiteral("-b:a"),
                               QStringLiteral("192k"), QStringLiteral("OUT")});
        const QByteArray bytes = ReadAll(m.path);
        // The stream must begin with the AC-3 sync word, so that no container or tag in front
        // skews the byte count below.
        ASSERT_TRUE(bytes.startsWith("\x0B\x77")) << name;
        // Only whole frames count, because integer division drops a partial tail. For example,
        // 176640 bytes give 230 frames, and 230 × 1536 / 48000 = 7.36 s against the 7.3 s asked.
        const double frames = double(bytes.size() / 768);
        const double expected = frames * 1536 / 48000;
        // The encoder pads the last frame and adds its delay: a frame or two over the source.
        EXPECT_NEAR(expected, m.seconds, 0.1) << name;
        const double weighed = Weigh(m.path);
        // EXPECT_DOUBLE_EQ allows only a few ULPs, so the façade must land on exactly the
        // whole-frame count times 32 ms.
        EXPECT_DOUBLE_EQ(weighed, expected) << name;
        EXPECT_EQ(Seconds(weighed / 86400.0), qint64(std::nearbyint(expected))) << name;
    }
}

TEST(RealEncoders, CommentsOfOggVorbisFlacAndOpusBecomeTags)
{
    if (!HaveEncoders())
        GTEST_SKIP() << "an encoder is not installed";
    TestDir dir;
    // The title mixes accents, a dash and CJK letters, so each encoder's comment must come back
    // unchanged.
    const QString title = QStringLiteral("Été à Zürich — 東京");
    const Made made[] = {
        Encode(dir, QStringLiteral("t.ogg"), 44100, 2, 44100, QStringLiteral("oggenc"),
               {QStringLiteral("-Q"), QStringLiteral("-t"), title, QStringLiteral("-a"), QStringLiteral("Ärtist"),
                QStringLiteral("-o"), QStringLiteral("OUT"), QStringLiteral("IN")}),
        Encode(dir, QStringLiteral("t.flac"), 44100, 2, 44100, QStringLiteral("flac"),
               {QStringLiteral("-s"), QStringLiteral("-f"), QStringLiteral("-T"), QStringLiteral("TITLE=") + title,
                QStringLiteral("-T"), QStringLiteral("ARTIST=Ärtist"), QStringLiteral("-o"), QStringLiteral("OUT"),
                QStringLiteral("IN")}),
        Encode(dir, QStringLiteral("t.opus"), 48000, 2, 48000, QStringLiteral("opusenc"),
               {QStringLiteral("--quiet"), QStringLiteral("--title"), title, QStringLiteral("--artist"), QStringLiteral("Ärtist"),
                QStringLiteral("IN"), QStringLiteral("OUT")}),
    };
    for (const Made& m : made) {
        TAudioFile audio;
        audio.SetFileName(m.path);
        ASSERT_TRUE(audio.Open()) << m.path.toStdString();
        // The title is looked up in lower case and ARTIST in upper case, so the test expects
        // lookups to ignore case.
        EXPECT_EQ(audio.Reader()->GetTag(QStringLiteral("title")), title) << m.path.toStdString();
        EXPECT_EQ(audio.Reader()->GetTag(QStringLiteral("ARTIST")), QStringLiteral("Ärtist")) << m.path.toStdString();
        // Each of the three formats must report its comments as Vorbis tags.
        EXPECT_EQ(audio.Reader()->TagsFound() & ttVorbis, ttVorbis) << m.path.toStdString();
    }
}
