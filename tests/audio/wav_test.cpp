/*
 * Checks TWavAudioFile on RIFF files built from fixture chunks and on files written by sox and
 * libsndfile. The built cases pin where the data starts (StreamPosition), the data size, the
 * duration in days (seconds over 86400), the refusal messages, and how odd-sized chunks and their
 * pad bytes are walked. The real-file cases find the data chunk with their own walker, DataChunk,
 * and compare its length over the byte rate with what the generic TAudioFile opener reports
 * through Weigh. Several cases check that a declared data size larger than the file is cut to the
 * bytes the file holds.
 */
#include "audio/audiofile.h"
#include "audio/exceptions.h"
#include "audio/wavaudiofile.h"

#include "audiofixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <QProcess>

using namespace fardello;
using namespace fixtures;

namespace {

// Returns the message of the Exception the constructor throws, or an empty string when the file
// opens.
QString OpenError(const QString& path)
{
    try {
        TWavAudioFile wav(path);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

// A 16-byte fmt body for 2-channel 16-bit PCM at 44100 Hz: 176400 bytes a second.
const QByteArray kFmt16 = Chunk("fmt ", FmtBody(1, 2, 44100, 16));
// Declares 31752000 bytes, 180 seconds at 176400 bytes a second, but holds only 64; tests that
// want the declared size grow the file to it.
const QByteArray kData = ChunkWithSize("data", 31752000, QByteArray(64, '\0'));

} // namespace

TEST(WavReader, ChunkLayoutsThatOpen)
{
    struct Case {
        const char* name;
        QByteArray file;
        qint64 dataStart;
    };
    // Data start = 12 bytes of RIFF header + 24 of fmt chunk + 8 of data header = 44, plus the
    // whole of any chunk between, header and pad included: a LIST of 4 + 22 body bytes adds 34,
    // and fmt bodies of 18 and 40 bytes give 46 and 68.
    const Case cases[] = {
        {"canonical", Riff(kFmt16 + kData), 44},
        {"list", Riff(kFmt16 + Chunk("LIST", QByteArray("INFO") + QByteArray(22, 'i')) + kData), 44 + 34},
        {"fact", Riff(kFmt16 + Chunk("fact", LE32(1234)) + kData), 44 + 12},
        {"fmt 18", Riff(Chunk("fmt ", FmtBody(1, 2, 44100, 16, 0)) + kData), 46},
        {"fmt 40", Riff(Chunk("fmt ", FmtBody(1, 2, 44100, 16, 22)) + kData), 68},
        {"unknown chunk", Riff(kFmt16 + Chunk("junk", QByteArray(10, 'j')) + kData), 44 + 18},
        {"form type not WAVE", Riff(kFmt16 + kData, "XXXX"), 44},
        // An odd-sized chunk is followed by its pad byte.
        {"odd list", Riff(kFmt16 + Chunk("LIST", QByteArray("INFO") + QByteArray(21, 'i')) + kData), 44 + 34},
        {"odd unknown", Riff(kFmt16 + Chunk("bext", QByteArray(7, 'b')) + kData), 44 + 16},
        // ... unless the writer left it out: then the next identifier stands there.
        {"odd unpadded", Riff(kFmt16 + Chunk("bext", QByteArray(7, 'b'), false) + kData), 44 + 15},
        {"fmt after list", Riff(Chunk("LIST", QByteArray("INFO") + QByteArray(3, 'i')) + kFmt16 + kData), 44 + 16},
    };
    TestDir dir;
    for (const Case& c : cases) {
        const QString path = dir.write("a.wav", c.file);
        ExtendTo(path, c.dataStart + 31752000); // the file holds the data it declares
        try {
            TWavAudioFile wav(path);
            EXPECT_EQ(wav.StreamPosition(), c.dataStart) << c.name;
            // 31752000 only because the file was grown; otherwise the size is cut to the bytes
            // present, as DataSizeIsWhatTheFileHolds shows.
            EXPECT_EQ(wav.GetSize(), 31752000) << c.name;
            // 180 seconds expressed in days.
            EXPECT_EQ(wav.GetDuration(), 180.0 / 86400.0) << c.name;
            EXPECT_EQ(wav.GetFileType(), aftWav);
            EXPECT_EQ(wav.GetChannels(), 2);
            EXPECT_EQ(wav.GetSampleRate(), 44100);
            EXPECT_EQ(wav.GetBitsPerSample(), 16);
        } catch (const Exception& e) {
            // A refusal becomes a failure naming the case, and the loop goes on to the rest.
            ADD_FAILURE() << c.name << ": " << e.Message().toStdString();
        }
    }
}

TEST(WavReader, ExtraFormatBytesAreStoredUpTo18)
{
    TestDir dir;
    TWavAudioFile w16(dir.write("a.wav", Riff(kFmt16 + kData)));
    EXPECT_EQ(w16.ExtraSize(), 0);
    TWavAudioFile w40(dir.write("b.wav", Riff(Chunk("fmt ", FmtBody(1, 2, 44100, 16, 22)) + kData)));
    // A 40-byte fmt chunk carries 22 bytes beyond the 18-byte form, and ExtraSize reports them.
    EXPECT_EQ(w40.ExtraSize(), 22);
}

TEST(WavReader, RefusalsCarryTheirMessages)
{
    const QString riff = QStringLiteral("Bad .wav format. RIFF chunk not found");
    const QString first = QStringLiteral("Bad .wav format. 1st chunk is not an RIFF chunk");
    const QString fmt = QStringLiteral("Bad .wav format. Can't find FMT chunk");
    const QString pcm = QStringLiteral("Bad .wav format. Only PCM data is supported");
    const QString data = QStringLiteral("Bad .wav format. Can't find audio data");
    struct Case {
        const char* name;
        QByteArray file;
        QString message;
    };
    // The cut fmt chunk's format tag comes from the bytes 01 01, which is not PCM, while the
    // one-byte fmt chunk fails only at the data search. Huge chunk sizes skip past the file's end
    // before any data chunk is met.
    const Case cases[] = {
        {"empty", QByteArray(), riff},
        {"text", QByteArray("hello world, not a wave file"), riff},
        {"riff cut in its header", QByteArray("RIF"), riff},
        {"starts with LIST", Chunk("LIST", QByteArray("INFO")) + kFmt16 + kData, first},
        {"starts with data", kData, first},
        {"riff header only", QByteArray("RIFF") + LE32(4) + "WAVE", fmt},
        {"float", Riff(Chunk("fmt ", FmtBody(3, 2, 44100, 32)) + kData), pcm},
        {"extensible", Riff(Chunk("fmt ", FmtBody(0xFFFE, 2, 44100, 24, 22)) + kData), pcm},
        {"fmt after data", Riff(kData + kFmt16), fmt},
        {"no data", Riff(kFmt16 + Chunk("LIST", QByteArray("INFO"))), data},
        {"huge chunk before data", Riff(kFmt16 + ChunkWithSize("junk", 4294967288u, {}) + kData), data},
        {"huge list before data", Riff(kFmt16 + ChunkWithSize("LIST", 0xFFFFFFFFu, "INFO") + kData), data},
        {"fmt chunk cut off", Riff(ChunkWithSize("fmt ", 16, QByteArray(3, '\1'))), pcm},
        {"fmt of one byte", Riff(ChunkWithSize("fmt ", 1, QByteArray(1, '\1'))), data},
        {"truncated data header", Riff(kFmt16 + QByteArray("dat")), data},
    };
    TestDir dir;
    for (const Case& c : cases)
        EXPECT_EQ(OpenError(dir.write("bad.wav", c.file)), c.message) << c.name;
    // A missing file throws the stream's EFOpenError, not one of the format messages.
    EXPECT_THROW(TWavAudioFile(dir.file("missing.wav")), EFOpenError);
}

TEST(WavReader, LeadingId3v2TagIsSkippedAndItsItemsKept)
{
    TestDir dir;
    // Padded to 1034 bytes so the RIFF header starts at a known offset.
    const QByteArray tag = Id3v2Tag(3, Frame23("TIT2", Latin1Text("Tagged")), 1034);
    ASSERT_EQ(tag.size(), 1034);
    TWavAudioFile wav(dir.write("t.wav", tag + Riff(kFmt16 + kData)));
    // The tag is skipped: data starts 44 bytes after it.
    EXPECT_EQ(wav.StreamPosition(), 1034 + 44);
    EXPECT_EQ(wav.GetTag(QStringLiteral("title")), QStringLiteral("Tagged"));
    // The title is readable through GetTag, yet TagsFound reports no tag kinds and AudioOffset
    // stays 0.
    EXPECT_EQ(wav.TagsFound(), 0u);
    EXPECT_EQ(wav.AudioOffset(), 0);
}

TEST(WavReader, SizesAreUnsigned)
{
    TestDir dir;
    // 2^31 bytes does not fit a qint32, so the size field must be read unsigned to come out as
    // 2147483648.
    const QString path = dir.write("big.wav", Riff(kFmt16 + ChunkWithSize("data", 2147483648u, QByteArray(8, '\0'))));
    // Grows the file to hold all the declared bytes, so the size is not cut.
    ExtendTo(path, 44 + 2147483648LL);
    TWavAudioFile wav(path);
    EXPECT_EQ(wav.GetSize(), 2147483648LL);
    EXPECT_GT(wav.GetDuration(), 0.0);
}

// A data size past the end of the file (the placeholder that sox or ffmpeg leave when they
// write to a pipe, or a recording cut short) counts what the file holds.
TEST(WavReader, DataSizeIsWhatTheFileHolds)
{
    TestDir dir;
    const QByteArray second(176400, '\0'); // one second of 44.1 kHz 16-bit stereo
    // Every placeholder is larger than the one second held; each must come out as 176400 bytes and
    // one second.
    for (quint32 placeholder : {0x7FFFF000u, 0xFFFFFFFFu, 176400u * 3}) {
        TWavAudioFile wav(dir.write("p.wav", Riff(kFmt16 + ChunkWithSize("data", placeholder, second))));
        EXPECT_EQ(wav.GetSize(), 176400) << placeholder;
        EXPECT_EQ(wav.GetDuration(), 1.0 / 86400.0) << placeholder;
    }
}

// The pad byte after an odd-sized chunk is skipped whatever it holds, unless the writer left it
// out: an identifier stands where the pad would be, and none one byte further on.
TEST(WavReader, PadBytesOfOddChunks)
{
    const QByteArray second = Chunk("data", QByteArray(176400, '\0'));
    const QByteArray odd = Chunk("bext", QByteArray(7, 'b'), false);
    struct Case {
        const char* name;
        QByteArray chunks;
        qint64 dataStart;
    };
    // 36 = RIFF header and fmt chunk; a 7-byte bext chunk is 15 bytes, 16 with its pad; smpl adds
    // 12 and the data header 8.
    const Case cases[] = {
        {"zero pad", Chunk("bext", QByteArray(7, 'b')) + second, 36 + 16 + 8},
        {"pad that is not zero", odd + "x" + second, 36 + 16 + 8},
        {"pad that is a letter before a chunk of another kind", odd + "x" + Chunk("smpl", QByteArray(4, 's')) + second, 36 + 16 + 12 + 8},
        {"no pad", odd + second, 36 + 15 + 8},
        {"no pad before a chunk of another kind", odd + Chunk("smpl", QByteArray(4, '\1')) + second, 36 + 15 + 12 + 8},
    };
    TestDir dir;
    for (const Case& c : cases) {
        try {
            TWavAudioFile wav(dir.write("pad.wav", Riff(kFmt16 + c.chunks)));
            EXPECT_EQ(wav.StreamPosition(), c.dataStart) << c.name;
            EXPECT_EQ(wav.GetDuration(), 1.0 / 86400.0) << c.name;
        } catch (const Exception& e) {
            ADD_FAILURE() << c.name << ": " << e.Message().toStdString();
        }
    }
}

TEST(WavReader, ZeroByteRateOpensButHasNoPlayingTime)
{
    TestDir dir;
    // Channels 0, rate 0, or 1 channel at 1 Hz with 4 bits, where 1 × 1 × 4 / 8 is 0 in whole
    // numbers: each gives a byte rate of 0, opens, and GetDuration throws rather than divide by
    // it.
    for (const QByteArray& fmt : {FmtBody(1, 0, 44100, 16), FmtBody(1, 2, 0, 16), FmtBody(1, 1, 1, 4)}) {
        TWavAudioFile wav(dir.write("z.wav", Riff(Chunk("fmt ", fmt) + kData)));
        EXPECT_THROW(wav.GetDuration(), Exception);
    }
}

TEST(WavReader, ReadDeliversDataThenZeros)
{
    TestDir dir;
    // Six bytes of data; a read of 10 returns those six and zeros for the other four.
    TWavAudioFile wav(dir.write("r.wav", Riff(kFmt16 + ChunkWithSize("data", 6, "abcdef"))));
    char buffer[10];
    qint32 count = 10;
    EXPECT_TRUE(wav.Read(buffer, count));
    EXPECT_EQ(count, 6);
    EXPECT_EQ(QByteArray(buffer, 10), QByteArray("abcdef\0\0\0\0", 10));
    wav.Seek(5); // blocks of 4 bytes: back to 4
    EXPECT_EQ(wav.GetPosition(), 4);
}

// ---- Files written by real encoders ----

namespace {

// Parameters for a sox tone: sample rate, channels, bits per sample and length in seconds.
struct WavFormat {
    int rate, channels, bits;
    double seconds;
};

// Where the data chunk starts and how long it says it is, found in the bytes.
std::pair<qint64, quint32> DataChunk(const QByteArray& file)
{
    // Chunks start after the 12-byte RIFF header; each is an identifier, a little-endian size and
    // the body, plus a pad byte when the size is odd.
    qint64 at = 12;
    while (at + 8 <= file.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(file.constData() + at);
        // The top byte is widened to quint32 before the shift, since a byte of 0x80 or more
        // shifted 24 places as an int would pass the int range.
        const quint32 size = p[4] | (p[5] << 8) | (p[6] << 16) | (quint32(p[7]) << 24);
        if (file.mid(at, 4) == "data")
            return {at + 8, size};
        at += 8 + size + (size & 1);
    }
    // {-1, 0} when no data chunk is met before the bytes run out.
    return {-1, 0};
}

QString Sox(const TestDir& dir, const WavFormat& s, const QString& name)
{
    const QString path = dir.file(name);
    // -n takes no input, synth writes a 440 Hz sine of the given length, and -t wavpcm asks for
    // the plain PCM format header, which for the 24-bit tones keeps the file out of the extensible
    // format the reader refuses.
    RunProgram(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QString::number(s.rate),
                                QStringLiteral("-c"), QString::number(s.channels), QStringLiteral("-b"),
                                QString::number(s.bits), QStringLiteral("-t"), QStringLiteral("wavpcm"), path,
                                QStringLiteral("synth"), QString::number(s.seconds), QStringLiteral("sine"),
                                QStringLiteral("440")});
    return path;
}

double Weigh(const QString& path)
{
    TAudioFile audio;
    audio.SetFileName(path);
    // EXPECT rather than ASSERT, so a failed open still returns a duration and the caller's
    // comparison reports it.
    EXPECT_TRUE(audio.Open());
    // In days.
    return audio.GetDuration();
}

} // namespace

TEST(WavReader, RealFilesWeighTheirDataLengthOverTheirByteRate)
{
    if (!HaveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    const WavFormat formats[] = {
        {8000, 1, 8, 2.6}, {22050, 2, 8, 3.4}, {44100, 2, 16, 4.5}, {11025, 1, 16, 1.2},
        {48000, 1, 24, 2.51}, {96000, 2, 24, 1.49},
    };
    TestDir dir;
    for (const WavFormat& s : formats) {
        const QString path = Sox(dir, s, QStringLiteral("tone.wav"));
        const QByteArray file = ReadAll(path);
        const auto [start, length] = DataChunk(file);
        ASSERT_GT(start, 0);
        // sox writes the rounded sample count: 2.51 s at 48000 Hz is 120480 samples, 361440 bytes
        // of 24-bit mono.
        const qint64 samples = qint64(std::llround(s.seconds * s.rate));
        EXPECT_EQ(length, samples * s.channels * (s.bits / 8));
        // Expected seconds are the data length over the byte rate; the reader's days times 86400
        // must match within a nanosecond.
        const double seconds = double(length) / (s.channels * s.rate * s.bits / 8);
        const double days = Weigh(path);
        EXPECT_NEAR(days * 86400.0, seconds, 1e-9) << s.rate << "/" << s.channels << "/" << s.bits;
        EXPECT_EQ(Seconds(days), qint64(std::nearbyint(seconds)));
    }
}

// sox writing to a pipe cannot go back to fill in the sizes: the 5 s file it leaves says
// hours, and weighs 5 s.
TEST(WavReader, RealFileWrittenToAPipe)
{
    if (!HaveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"),
                                      QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-t"),
                                      QStringLiteral("wav"), QStringLiteral("-"), QStringLiteral("synth"), QStringLiteral("5"),
                                      QStringLiteral("sine"), QStringLiteral("440")});
    // Waits up to 30 seconds; the output is read only once sox has finished.
    ASSERT_TRUE(sox.waitForFinished(30000));
    const QByteArray file = sox.readAllStandardOutput();
    const auto [start, declared] = DataChunk(file);
    ASSERT_GT(start, 0);
    // Five seconds at 8000 Hz 16-bit mono is 80000 bytes of data, yet the declared size is larger
    // than the whole file.
    EXPECT_GT(qint64(declared), file.size()) << "sox leaves a placeholder size";
    TestDir dir;
    // The reader must weigh only the bytes present: 5 seconds.
    EXPECT_NEAR(Weigh(dir.write(QStringLiteral("piped.wav"), file)) * 86400.0, 5.0, 1e-9);
}

TEST(WavReader, RealFilesWithListChunks)
{
    if (!HaveProgram("sox"))
        GTEST_SKIP() << "sox is not installed";
    TestDir dir;
    const WavFormat format {22050, 1, 16, 3.7};
    const QString plain = Sox(dir, format, QStringLiteral("plain.wav"));
    const QByteArray file = ReadAll(plain);
    const auto [start, length] = DataChunk(file);
    // A plain sox file has its data chunk right after the fmt chunk, at 44.
    ASSERT_EQ(start, 44);
    // 16-bit mono: 2 bytes a sample.
    const double seconds = double(length) / (22050 * 2);

    // A LIST chunk written by libsndfile (after the data).
    if (HaveProgram("sndfile-metadata-set")) {
        const QString tagged = dir.file("tagged.wav");
        RunProgram(QStringLiteral("sndfile-metadata-set"),
            {QStringLiteral("--str-title"), QStringLiteral("Odd"), QStringLiteral("--str-artist"),
             QStringLiteral("Somebody"), plain, tagged});
        EXPECT_TRUE(ReadAll(tagged).contains("LIST"));
        EXPECT_NEAR(Weigh(tagged) * 86400.0, seconds, 1e-9);
    } else {
        // Lacking the tool fails the test instead of skipping it.
        ADD_FAILURE() << "sndfile-metadata-set is not installed (scripts/install-deps.sh installs it)";
    }

    // The same audio with LIST chunks of odd and even size before the data, as other
    // programs write them.
    for (int textLength : {5, 6}) {
        // An INFO list with one INAM sub-chunk: 12 bytes plus a 5- or 6-byte value, so 17 or 18
        // bytes, odd and even.
        const QByteArray text = QByteArray("INFOINAM") + LE32(quint32(textLength)) + QByteArray(textLength, 'n');
        // Byte 36 is where the fmt chunk ends and the data chunk begins.
        QByteArray spliced = file.left(36) + Chunk("LIST", text) + file.mid(36);
        // The RIFF size at byte 4 must be rewritten to the new length less 8.
        spliced.replace(4, 4, LE32(quint32(spliced.size() - 8)));
        const QString path = dir.write(QStringLiteral("list%1.wav").arg(textLength), spliced);
        EXPECT_NEAR(Weigh(path) * 86400.0, seconds, 1e-9) << "LIST of " << text.size() << " bytes";
    }
}
