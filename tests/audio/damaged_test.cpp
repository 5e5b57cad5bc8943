// Damaged and hostile input: whatever the bytes, weighing a file ends with a playing time
// or a refusal carrying a message, never with a crash, a hang or a time that is no number.

#include "audio/audiofile.h"
#include "audio/exceptions.h"

#include "audiofixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace fardello;
using namespace fixtures;

namespace {

// Weighs a file through the façade; answers the seconds, or -1 for a refusal.
double WeighOrRefuse(const QString& path)
{
    TAudioFile audio;
    audio.SetFileName(path);
    try {
        // An Open that answers false and a thrown Exception both count as a refusal and give -1;
        // exceptions of other types are not caught here and leave this function.
        if (!audio.Open())
            return -1;
        // GetDuration answers days, as the conversion on the return shows; the two checks keep
        // NaN, infinities and negative times out, and a failure names the file.
        const double days = audio.GetDuration();
        EXPECT_TRUE(std::isfinite(days)) << path.toStdString();
        EXPECT_GE(days, 0.0) << path.toStdString();
        return days * 86400.0;
    } catch (const Exception& e) {
        // A refusal must explain itself: it is accepted, but an empty message fails the test.
        EXPECT_FALSE(e.Message().isEmpty());
        return -1;
    }
}

// Variants of one good file: cuts first, then 40 copies with a few bytes overwritten. Cut lengths
// past the end are dropped, and so is the negative size − 129 of a file under 129 bytes. For the
// byte-built MP3 of 17056 bytes, size − 129 = 16927 removes the 128-byte ID3v1 block and the last
// byte of the APE footer; 12 ends the RIFF header, 36 a 16-byte fmt chunk, 44 the canonical WAV
// header and 417 one kMp3Word frame.
std::vector<QByteArray> Damaged(const QByteArray& good, std::mt19937& random)
{
    std::vector<QByteArray> out;
    // Cut at every interesting length.
    for (qsizetype n : {qsizetype(0), qsizetype(1), qsizetype(3), qsizetype(4), qsizetype(8), qsizetype(11),
                        qsizetype(12), qsizetype(20), qsizetype(36), qsizetype(44), qsizetype(45), qsizetype(100),
                        qsizetype(417), good.size() / 2, good.size() - 129, good.size() - 1})
        if (n >= 0 && n <= good.size())
            out.push_back(good.left(n));
    // Overwrite bytes near the start (where the headers are) and anywhere.
    for (int round = 0; round < 40; ++round) {
        QByteArray bad = good;
        // Each copy gets one to eight hits.
        const int hits = 1 + int(random() % 8);
        for (int i = 0; i < hits; ++i) {
            // Odd rounds aim within the first 64 bytes, or the whole file when it is shorter; even
            // rounds aim anywhere. Both take a modulo of the size, so `good` must not be empty.
            const qsizetype at = round % 2 ? qsizetype(random() % std::min<qsizetype>(bad.size(), 64))
                                           : qsizetype(random() % bad.size());
            // Half of the hits write 0xFF, the byte an MPEG header must start with, so false frame
            // starts turn up often; the other hits write a random byte.
            bad[at] = char(random() % 2 ? 0xFF : random() & 0xFF);
        }
        out.push_back(bad);
    }
    return out;
}

} // namespace

TEST(DamagedAudio, ByteBuiltFilesCutAndScrambled)
{
    // With a fixed seed every run builds the same variants, so a failure can be repeated.
    std::mt19937 random(20261216);
    // A 200-byte ID3v2 tag, 40 frames of 417 bytes, a 48-byte APE tag (one 16-byte item and the
    // 32-byte footer) and the 128-byte ID3v1 block: 17056 bytes in all.
    const QByteArray mp3 = Id3v2Tag(3, Frame23("TIT2", Latin1Text("T")), 200) + MpegFrames(kMp3Word, 417, 40)
        + ApeTag({{"Artist", "A"}}) + Id3v1("T", "A", 3);
    // A 12-byte RIFF header, a 24-byte fmt chunk, a LIST chunk of 7 body bytes plus its pad byte
    // (16), then a 4008-byte data chunk: 4060 bytes.
    const QByteArray wav = Riff(Chunk("fmt ", FmtBody(1, 2, 44100, 16)) + Chunk("LIST", QByteArray("INFOxyz"))
                                + Chunk("data", QByteArray(4000, '\x10')));
    TestDir dir;
    // Only the absence of a crash, a hang or a bad number is checked; the seconds are dropped.
    // Every variant is written under the same name before it is weighed.
    for (const auto& [name, good] : {std::pair{"a.mp3", mp3}, std::pair{"a.wav", wav}}) {
        for (const QByteArray& bad : Damaged(good, random))
            WeighOrRefuse(dir.write(QString::fromLatin1(name), bad));
    }
}

TEST(DamagedAudio, RandomBytesUnderAudioNames)
{
    // Lengths run from 0 to 5999 bytes, and about a third of the bytes are 0xFF. Each byte string
    // is weighed under the .mp3, .mp2 and .wav names alike.
    std::mt19937 random(7);
    TestDir dir;
    for (int i = 0; i < 60; ++i) {
        QByteArray bytes(qsizetype(random() % 6000), '\0');
        for (auto& b : bytes)
            b = char(random() % 3 == 0 ? 0xFF : random() & 0xFF);
        for (const char* name : {"r.mp3", "r.mp2", "r.wav"})
            WeighOrRefuse(dir.write(QString::fromLatin1(name), bytes));
    }
}

// Each case has its exact message: the WAV and MPEG refusals differ, and the missing file is
// refused with its path in the text.
TEST(DamagedAudio, EmptyAndMissingFilesAreRefusedWithTheirMessages)
{
    TestDir dir;
    struct Case {
        QString path;
        QString message;
    };
    const QString emptyMp3 = dir.write("empty.mp3", QByteArray());
    const QString missingWav = dir.file("missing.wav");
    const Case cases[] = {
        {dir.write("empty.wav", QByteArray()), QStringLiteral("Bad .wav format. RIFF chunk not found")},
        {emptyMp3, QStringLiteral("Invalid MPEG file %1").arg(emptyMp3)},
        {missingWav, QStringLiteral("Impossible d'ouvrir le fichier %1").arg(missingWav)},
    };
    for (const Case& c : cases) {
        TAudioFile audio;
        audio.SetFileName(c.path);
        try {
            // Open must throw here; if it returns at all, true or false, the next line fails the
            // test.
            audio.Open();
            ADD_FAILURE() << "opened " << c.path.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

// The input is real encoder output: a 2-second 440 Hz mono tone at 22050 Hz from sox, and a VBR
// MP3 of that tone from lame with an ID3v2 tag in front.
TEST(DamagedAudio, RealFilesCutAndScrambled)
{
    if (!HaveProgram("sox") || !HaveProgram("lame"))
        GTEST_SKIP() << "sox or lame is not installed";
    TestDir dir;
    const QString wav = dir.file(QStringLiteral("in.wav"));
    ASSERT_TRUE(RunProgram(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"),
                                                   QStringLiteral("-c"), QStringLiteral("1"), wav, QStringLiteral("synth"),
                                                   QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("440")}));
    const QString vbr = dir.file(QStringLiteral("in.mp3"));
    ASSERT_TRUE(RunProgram(QStringLiteral("lame"), {QStringLiteral("--quiet"), QStringLiteral("-V"), QStringLiteral("3"),
                                                    QStringLiteral("--add-id3v2"), QStringLiteral("--tt"), QStringLiteral("x"), wav, vbr}));
    // Both sources share one generator, so the MP3's variants continue the WAV's random sequence.
    std::mt19937 random(99);
    for (const auto& [name, source] : {std::pair{"cut.wav", wav}, std::pair{"cut.mp3", vbr}}) {
        const QByteArray good = ReadAll(source);
        ASSERT_FALSE(good.isEmpty());
        for (const QByteArray& bad : Damaged(good, random))
            WeighOrRefuse(dir.write(QString::fromLatin1(name), bad));
    }
}

// GTEST_SKIP inside the loop returns from the test at the first program that is missing.
TEST(DamagedAudio, FilesOfEveryOtherFormatCutAndScrambled)
{
    for (const char* p : {"sox", "oggenc", "ffmpeg", "flac", "mpcenc", "opusenc"})
        if (!HaveProgram(p))
            GTEST_SKIP() << p << " is not installed";
    TestDir dir;
    // The sources last one second: 44100 frames at 44100 Hz, and 48000 frames at 48000 Hz for
    // opusenc and the AC-3 encode.
    const QString wav = ToneWav(dir.file(QStringLiteral("in.wav")), 44100, 2, 44100);
    const QString wav48 = ToneWav(dir.file(QStringLiteral("in48.wav")), 48000, 2, 48000);
    // Replaces OUT in the arguments with the output path, runs the program and returns that path;
    // RunProgram has already reported a failed run.
    auto make = [&](const char* name, const QString& program, QStringList args) {
        const QString out = dir.file(QString::fromLatin1(name));
        RunProgram(program, args.replaceInStrings(QStringLiteral("OUT"), out));
        return out;
    };
    const QString ffmpegIn[] = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i")};
    const std::pair<const char*, QString> sources[] = {
        {"d.ogg", make("s.ogg", QStringLiteral("oggenc"), {QStringLiteral("-Q"), QStringLiteral("-o"), QStringLiteral("OUT"), wav})},
        {"d.opus", make("s.opus", QStringLiteral("opusenc"), {QStringLiteral("--quiet"), wav48, QStringLiteral("OUT")})},
        {"d.flac", make("s.flac", QStringLiteral("flac"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("OUT"), wav})},
        {"d.mpc", make("s.mpc", QStringLiteral("mpcenc"), {QStringLiteral("--silent"), wav, QStringLiteral("OUT")})},
        {"d.wma", make("s.wma", QStringLiteral("ffmpeg"),
                       QStringList(std::begin(ffmpegIn), std::end(ffmpegIn)) + QStringList {wav, QStringLiteral("-c:a"), QStringLiteral("wmav2"), QStringLiteral("OUT")})},
        {"d.ac3", make("s.ac3", QStringLiteral("ffmpeg"),
                       QStringList(std::begin(ffmpegIn), std::end(ffmpegIn)) + QStringList {wav48, QStringLiteral("-c:a"), QStringLiteral("ac3"), QStringLiteral("OUT")})},
    };
    std::mt19937 random(4242);
    for (const auto& [name, source] : sources) {
        const QByteArray good = ReadAll(source);
        ASSERT_FALSE(good.isEmpty()) << name;
        // The intact file must weigh its one second within 0.1 s before its variants are tried; a
        // refusal gives -1, which fails this check.
        EXPECT_NEAR(WeighOrRefuse(dir.write(QString::fromLatin1(name), good)), 1.0, 0.1) << name;
        for (const QByteArray& bad : Damaged(good, random))
            WeighOrRefuse(dir.write(QString::fromLatin1(name), bad));
    }
}
