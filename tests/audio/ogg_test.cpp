// The Ogg Vorbis and Opus readers: their libraries, what they refuse, reading PCM.

#include "audio/audiofile.h"
#include "audio/exceptions.h"
#include "audio/oggfile.h"
#include "audio/oggtag.h"
#include "audio/opusfile.h"

#include "audiofixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <vector>

using namespace fardello;
using namespace fixtures;

namespace {

// Writes a tone WAV next to the output with ToneWav, then runs the encoder with every "IN" in the
// arguments replaced by that WAV's path and every "OUT" by the output path. The replacement is
// case-sensitive and works on substrings, so an extra argument holding either word would be
// rewritten too. arguments is taken by value, so the caller's list is left as it was.
QString Encode(const TestDir& dir, const QString& name, int rate, int channels, qint64 samples, const QString& program,
               QStringList arguments)
{
    const QString wav = ToneWav(dir.file(name + QStringLiteral(".wav")), rate, channels, samples);
    const QString out = dir.file(name);
    RunProgram(program, arguments.replaceInStrings(QStringLiteral("IN"), wav).replaceInStrings(QStringLiteral("OUT"), out));
    return out;
}

// Extra options go between -Q, which keeps oggenc quiet, and the closing -o OUT IN, so they apply
// to the one encoding.
QString Oggenc(const TestDir& dir, const QString& name, int rate, int channels, qint64 samples, const QStringList& extra = {})
{
    return Encode(dir, name, rate, channels, samples, QStringLiteral("oggenc"),
                  QStringList {QStringLiteral("-Q")} + extra + QStringList {QStringLiteral("-o"), QStringLiteral("OUT"), QStringLiteral("IN")});
}

// Builds a Reader from the path and any library set, and returns the message of the Exception that
// construction throws, or an empty string when the file is accepted. Comparing the result to a
// message therefore fails both on a wrong message and on no refusal at all. Exceptions not derived
// from Exception pass through to the test.
template <typename Reader, typename... Args>
QString Refusal(const QString& path, const Args&... args)
{
    try {
        Reader reader(path, args...);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

TEST(OggReader, WithoutItsLibraryEveryOggFileIsRefused)
{
    TestDir dir;
    // All three library names point at nothing, so none of them load.
    const TOggVorbisLibraries none("libogg-missing.so.0", "libvorbis-missing.so.0", "libvorbisfile-missing.so.3");
    EXPECT_FALSE(none.vorbisfile.Available());
    // The content is not Ogg either, yet the expected message is the library one: the reader names
    // the missing vorbisfile library, even with all three gone.
    const QString path = dir.write(QStringLiteral("a.ogg"), QByteArray(100, 'x'));
    EXPECT_EQ(Refusal<TOggFile>(path, none),
              QStringLiteral("File libvorbisfile-missing.so.3 not found in the path. This file is needed to activate the ogg vorbis support"));
    const TOpusFileLibrary noOpus("libopusfile-missing.so.0");
    EXPECT_EQ(Refusal<TOpusFile>(dir.write(QStringLiteral("a.opus"), QByteArray(100, 'x')), noOpus),
              QStringLiteral("File libopusfile-missing.so.0 not found in the path. This file is needed to activate the Opus support"));
    // A library that loads but lacks an entry point counts as missing: libogg has no ov_ calls.
    const TVorbisFileLibrary wrong("libogg.so.0");
    EXPECT_FALSE(wrong.Available());
    // The libraries this platform uses are there on a machine set up by the install script.
    EXPECT_TRUE(TOggVorbisLibraries::Instance().vorbisfile.Available());
    EXPECT_TRUE(TOggVorbisLibraries::Instance().ogg.Available());
    EXPECT_TRUE(TOggVorbisLibraries::Instance().vorbis.Available());
    EXPECT_TRUE(TOpusFileLibrary::Instance().Available());
}

TEST(OggReader, ReadsToTheEndAndZeroFillsTheRest)
{
    if (!HaveProgram("sox") || !HaveProgram("oggenc"))
        GTEST_SKIP() << "sox or oggenc is not installed";
    TestDir dir;
    // 22050 samples of mono at 22050 Hz is one second; at two bytes a sample that gives the
    // 44100-byte size checked next.
    TOggFile reader(Oggenc(dir, QStringLiteral("r.ogg"), 22050, 1, 22050));
    EXPECT_EQ(reader.PcmTotal(), 22050);
    EXPECT_EQ(reader.GetSize(), 44100);
    EXPECT_GT(reader.GetBitrate(), 0);
    // Positions are in bytes: this leaves 100 bytes before the end.
    reader.Seek(44100 - 100);
    EXPECT_EQ(reader.GetPosition(), 44100 - 100);
    // Filling with 0x55 makes the zero-fill visible: the 900 bytes past the real data must come
    // back as zeros, not as what the buffer held.
    std::vector<char> buffer(1000, '\x55');
    qint32 count = qint32(buffer.size());
    EXPECT_TRUE(reader.Read(buffer.data(), count));
    EXPECT_EQ(count, 100);
    EXPECT_EQ(std::count(buffer.begin() + 100, buffer.end(), '\0'), 900);
    count = qint32(buffer.size());
    // At the end a read reports false and sets count to 0.
    EXPECT_FALSE(reader.Read(buffer.data(), count));
    EXPECT_EQ(count, 0);
    // Rewriting the comment is not built: asking for it is not reported as done.
    EXPECT_FALSE(reader.SaveTags(ttVorbis));
    // A mask with no tag kind in it is reported as done.
    EXPECT_TRUE(reader.SaveTags(0));
}

TEST(OggReader, WrongAndDamagedContent)
{
    if (!HaveProgram("sox") || !HaveProgram("oggenc") || !HaveProgram("opusenc"))
        GTEST_SKIP() << "an encoder is not installed";
    TestDir dir;
    // One second of 44.1 kHz stereo Vorbis and one second of 48 kHz mono Opus, held in memory to
    // build the damaged cases from.
    const QByteArray vorbis = ReadAll(Oggenc(dir, QStringLiteral("v.ogg"), 44100, 2, 44100));
    const QByteArray opus = ReadAll(Encode(dir, QStringLiteral("o.opus"), 48000, 1, 48000, QStringLiteral("opusenc"),
                                           {QStringLiteral("--quiet"), QStringLiteral("IN"), QStringLiteral("OUT")}));
    // Each under the other's name; MP3 data; the first 60 bytes only.
    const std::pair<const char*, QByteArray> oggCases[] = {
        {"opus.ogg", opus}, {"mp3.ogg", MpegFrames(kMp3Word, 417, 20)}, {"cut.ogg", vorbis.left(60)}, {"empty.ogg", QByteArray()}};
    for (const auto& [name, bytes] : oggCases) {
        const QString path = dir.write(QString::fromLatin1(name), bytes);
        // The refusal quotes the path; << name labels which case failed.
        EXPECT_EQ(Refusal<TOggFile>(path), QStringLiteral("\"%1\" is not a Ogg bitstream").arg(path)) << name;
    }
    const std::pair<const char*, QByteArray> opusCases[] = {
        {"vorbis.opus", vorbis}, {"mp3.opus", MpegFrames(kMp3Word, 417, 20)}, {"cut.opus", opus.left(40)}};
    for (const auto& [name, bytes] : opusCases) {
        const QString path = dir.write(QString::fromLatin1(name), bytes);
        EXPECT_EQ(Refusal<TOpusFile>(path), QStringLiteral("\"%1\" is not an Opus bitstream").arg(path)) << name;
    }
    // The stream's own error for a file that is not there.
    EXPECT_THROW(TOggFile(dir.file(QStringLiteral("missing.ogg"))), EFOpenError);
}

TEST(OggReader, TheCommentReaderAloneAndWithoutItsLibraries)
{
    if (!HaveProgram("sox") || !HaveProgram("oggenc"))
        GTEST_SKIP() << "sox or oggenc is not installed";
    TestDir dir;
    // The first comment's value holds an = and a non-ASCII letter, the second is empty; both must
    // come back whole and in order.
    const QString path = Oggenc(dir, QStringLiteral("c.ogg"), 8000, 1, 8000,
                                {QStringLiteral("-c"), QStringLiteral("COMMENT=ü=ü"), QStringLiteral("-c"), QStringLiteral("EMPTY=")});
    TOggTag tag(path);
    // Read takes the library set to use; it returns false both for a cut header and for a file
    // that is not there, without throwing.
    ASSERT_TRUE(tag.Read(TOggVorbisLibraries::Instance()));
    EXPECT_EQ(tag.Comments(), (QStringList {QStringLiteral("COMMENT=ü=ü"), QStringLiteral("EMPTY=")}));
    EXPECT_TRUE(tag.Vendor().startsWith("Xiph.Org libVorbis"));
    // Without libogg the reader opens all the same, only without its comments.
    const TOggVorbisLibraries noOgg("libogg-missing.so.0");
    TOggFile reader(path, noOgg);
    EXPECT_EQ(reader.TagsFound(), 0u);
    EXPECT_TRUE(reader.Tags().isEmpty());
    // 8000 samples at 8000 Hz: the duration still comes out as one second without libogg.
    EXPECT_EQ(Seconds(reader.GetDuration()), 1);
    // A stream whose comment header is cut off: no tags, no failure.
    TOggTag cut(dir.write(QStringLiteral("cut.ogg"), ReadAll(path).left(100)));
    EXPECT_FALSE(cut.Read(TOggVorbisLibraries::Instance()));
    // A file that is not there gives a false result here, not an exception as the readers above
    // give.
    EXPECT_FALSE(TOggTag(dir.file(QStringLiteral("missing.ogg"))).Read(TOggVorbisLibraries::Instance()));
}

TEST(OpusReader, PlaysAt48kHzInStereo)
{
    if (!HaveProgram("sox") || !HaveProgram("opusenc"))
        GTEST_SKIP() << "sox or opusenc is not installed";
    TestDir dir;
    // 44.1 kHz mono in: the encoder resamples, the stream counts 48 kHz samples.
    TOpusFile reader(Encode(dir, QStringLiteral("m.opus"), 44100, 1, 88200, QStringLiteral("opusenc"),
                            {QStringLiteral("--quiet"), QStringLiteral("IN"), QStringLiteral("OUT")}));
    // 88200 samples at 44.1 kHz is two seconds, which the stream counts as 96000 samples at 48
    // kHz.
    EXPECT_EQ(reader.PcmTotal(), 96000);
    EXPECT_EQ(reader.StreamChannels(), 1);
    // The stream has one channel but the reader hands out two.
    EXPECT_EQ(reader.GetChannels(), 2);
    EXPECT_EQ(reader.GetSampleRate(), 48000);
    EXPECT_EQ(reader.GetFileType(), aftOpus);
    // GetDuration is in days; times 86400 gives the two seconds.
    EXPECT_DOUBLE_EQ(reader.GetDuration() * 86400.0, 2.0);
    std::vector<char> buffer(4000);
    qint32 count = qint32(buffer.size());
    EXPECT_TRUE(reader.Read(buffer.data(), count));
    EXPECT_GT(count, 0);
    // Reads deliver whole two-channel frames, so the byte count is a multiple of 4.
    EXPECT_EQ(count % 4, 0);
}
