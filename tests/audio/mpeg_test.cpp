#include "audio/exceptions.h"
#include "audio/fastmp3size.h"
#include "audio/frameloader.h"
#include "audio/mpegaudiofile.h"
#include "audio/mpegheader.h"
#include "audio/wfilestream.h"

#include "audiofixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace fardello;
using namespace fixtures;

namespace {

// Frame words used below (no CRC unless said).
constexpr quint32 kMpeg1L3Mono = 0xFFFB92C0u;  // 128 kbit/s, 44.1 kHz, padding, mono: 418 bytes
constexpr quint32 kMpeg2L2 = 0xFFF584C0u;      // MPEG-2 Layer II, 64 kbit/s, 24 kHz, mono: 384 bytes
constexpr quint32 kMpeg25L3 = 0xFFE39000u;     // MPEG 2.5 Layer III, 80 kbit/s, "22050" (11025 Hz)
constexpr quint32 kFreeFormat = 0xFFFB0000u;

double EstimateDays(const QString& path)
{
    TFastMp3size estimate(path);
    return estimate.GetDuration();
}

qint64 FirstFrameAt(const QString& path, bool* skipped = nullptr)
{
    TWFileStream s(path, kModeReadShareAll);
    TMpegHeader h;
    if (!h.FindFrame(s, false))
        return -1;
    if (skipped)
        *skipped = h.Skipped();
    return h.Offset();
}

// A Layer III first frame carrying a Xing ("Xing" or "Info") or VBRI header with a frame count
// and a byte count (the Xing flags say which are there: 1 frames, 2 bytes). The byte count
// defaults to that of the 300 frames of 417 bytes the tests below write.
QByteArray VbrFirstFrame(const char* kind, quint32 frames, quint32 flags = 0x0F, quint32 bytes = 300 * 417, quint32 word = kMp3Word,
                         int at = 36)
{
    QByteArray f = MpegFrame(word, 417);
    if (QByteArray(kind) == "VBRI") {
        f.replace(at, 18, QByteArray("VBRI") + QByteArray(6, '\0') + BE32(bytes) + BE32(frames));
    } else {
        QByteArray tag = QByteArray(kind, 4) + BE32(flags);
        if (flags & 1)
            tag += BE32(frames);
        if (flags & 2)
            tag += BE32(bytes);
        f.replace(at, tag.size(), tag);
    }
    return f;
}

} // namespace

TEST(MpegHeader, ValidationLengthAndMainData)
{
    struct Case {
        quint32 word;
        qint32 length; // 0 = invalid
        qint32 mainData;
        qint32 rate;
        int channels;
    };
    const Case cases[] = {
        {kMp3Word, 417, 417 - 4 - 32, 44100, 2},
        {0xFFFA9000u, 417, 417 - 4 - 2 - 32, 44100, 2}, // CRC
        {kMpeg1L3Mono, 418, 418 - 4 - 17, 44100, 1},
        {0xFFFD9000u, 522, 518, 44100, 2},                // MPEG-1 Layer II 160 kbit/s
        {0xFFFF9000u, 312, 308, 44100, 2},                // MPEG-1 Layer I 288 kbit/s
        {0xFFF39000u, 261, 261 - 4 - 17, 22050, 2},       // MPEG-2 Layer III 80 kbit/s
        {0xFFF390C0u, 261, 261 - 4 - 9, 22050, 1},
        // MPEG 2.5 reports the MPEG-2 rate, but its frames are as long as 11025 Hz makes them.
        {kMpeg25L3, 522, 522 - 4 - 17, 22050, 2},
        {0xFFEB9000u, 208, 208 - 4 - 32, 44100, 2},       // reserved version: ID 1 rows, short formula
        {kMpeg2L2, 384, 380, 24000, 1},
        {0xFFFDEA00u, 1729, 1725, 32000, 2},              // the longest frame: Layer II 384 kbit/s at 32 kHz + padding
        {kFreeFormat, 0, 0, 0, 0},
        {0xFFFBF000u, 0, 0, 0, 0},                        // bit-rate index 15
        {0xFFFB9C00u, 0, 0, 0, 0},                        // sample-rate index 3
        {0xFFF99000u, 0, 0, 0, 0},                        // reserved layer
        {0xFFDB9000u, 0, 0, 0, 0},                        // sync incomplete
    };
    for (const Case& c : cases) {
        TMpegHeader h;
        h.SetHeaderWord(c.word);
        EXPECT_EQ(h.FrameSize(), c.length) << std::hex << c.word;
        EXPECT_EQ(h.MainDataSize(), c.mainData) << std::hex << c.word;
        EXPECT_EQ(h.IsValid(), c.length != 0) << std::hex << c.word;
        EXPECT_EQ(h.Word(), c.length ? c.word : 0u);
        if (c.length) {
            EXPECT_EQ(h.SampleRate(), c.rate) << std::hex << c.word;
            EXPECT_EQ(h.Channels(), c.channels) << std::hex << c.word;
        }
    }
}

TEST(MpegHeader, FrameDurations)
{
    struct Case {
        quint32 word;
        double ms;
    };
    const Case cases[] = {
        {kMp3Word, double(float(26.12245))},
        {0xFFFD9000u, double(float(26.12245))},   // MPEG-1 Layer II
        {0xFFFF9000u, double(float(8.707483))},   // MPEG-1 Layer I
        {0xFFFB9400u, 24.0},                      // 48 kHz
        {0xFFFB9800u, 36.0},                      // 32 kHz
        {0xFFF39000u, double(float(26.12245))},   // MPEG-2 Layer III: 576 samples at 22050 Hz
        {kMpeg25L3, 576000.0 / 11025},            // MPEG 2.5 Layer III: 576 samples at 11025 Hz
        // Layer I and II below 32 kHz: 1152 or 384 samples at the true rate.
        {kMpeg2L2, 48.0},
        {0xFFF58000u, 1152000.0 / 22050},
        {0xFFF58800u, 72.0},
        {0xFFF78000u, 384000.0 / 22050},          // MPEG-2 Layer I
        {0xFFE584C0u, 96.0},                      // MPEG 2.5 Layer II at 12 kHz
    };
    for (const Case& c : cases) {
        TMpegHeader h;
        h.SetHeaderWord(c.word);
        ASSERT_TRUE(h.IsValid()) << std::hex << c.word;
        EXPECT_DOUBLE_EQ(h.DurationMs(), c.ms) << std::hex << c.word;
    }
}

TEST(MpegFrameSearch, WhereTheFirstFrameIsFound)
{
    const QByteArray frames = MpegFrames(kMp3Word, 417, 20);
    struct Case {
        const char* name;
        QByteArray file;
        qint64 offset; // -1: none
    };
    const Case cases[] = {
        {"at the start", frames, 0},
        {"after ten zero bytes", QByteArray(10, '\0') + frames, 10},
        {"after an ID3v2 tag and zeros", Id3v2Tag(3, {}, 2048) + QByteArray(100, '\0') + frames, 2148},
        {"after 9000 zero bytes", QByteArray(9000, '\0') + frames, 9000},
        {"after junk", QByteArray("junk junk junk") + frames, 14},
        // FF FF FB 90: the candidate at 0 is invalid and the search resumes at 2, so the
        // frame at 1 is missed and the next one is found.
        {"behind a false sync", QByteArray(1, '\xFF') + frames, 1 + 417},
        {"behind a TAG block", QByteArray("TAG") + QByteArray(125, 'x') + frames, 128},
        {"a single frame filling the file", MpegFrame(kMp3Word, 417), 0},
        {"a frame one byte too long", MpegFrame(kMp3Word, 417).left(416), -1},
        {"free format only", MpegFrames(kFreeFormat, 400, 5), -1},
        {"TAG at the end", QByteArray(50, 'x') + QByteArray("TAG") + QByteArray(60, 'y'), -1},
        {"only zeros", QByteArray(20000, '\0'), -1},
        {"empty", QByteArray(), -1},
        {"three bytes", QByteArray("\xFF\xFB\x90", 3), -1},
        {"a tag and nothing else", Id3v2Tag(3, {}, 200), -1},
    };
    TestDir dir;
    for (const Case& c : cases)
        EXPECT_EQ(FirstFrameAt(dir.write("a.mp3", c.file)), c.offset) << c.name;

    bool skipped = true;
    FirstFrameAt(dir.write("b.mp3", QByteArray(10, '\0') + frames), &skipped);
    EXPECT_FALSE(skipped);
    FirstFrameAt(dir.write("c.mp3", QByteArray("xy") + frames), &skipped);
    EXPECT_TRUE(skipped);
}

TEST(MpegFrameSearch, NextFrameFollowsTheLength)
{
    TestDir dir;
    const QString path = dir.write("n.mp3", MpegFrames(kMp3Word, 417, 2) + MpegFrame(kMpeg1L3Mono, 418) + QByteArray("zz"));
    TWFileStream s(path, kModeReadShareAll);
    TMpegHeader h;
    ASSERT_TRUE(h.FindFrame(s, false));
    ASSERT_TRUE(h.FindFrame(s, true));
    EXPECT_EQ(h.Offset(), 417);
    ASSERT_TRUE(h.FindFrame(s, true));
    EXPECT_EQ(h.Offset(), 834);
    EXPECT_EQ(h.FrameSize(), 418);
    EXPECT_FALSE(h.FindFrame(s, true));
}

TEST(MpegEstimate, AverageOverTheFirstFramesTimesTheBytes)
{
    const double frameMs = double(float(26.12245));
    struct Case {
        const char* name;
        QByteArray file;
        double seconds;
    };
    const QByteArray frames = MpegFrames(kMp3Word, 417, 1000);
    const Case cases[] = {
        {"1000 frames", frames, 1000 * frameMs / 1000},
        {"behind an ID3v2 tag", Id3v2Tag(3, {}, 2048) + QByteArray(100, '\0') + frames, 1000 * frameMs / 1000},
        // Trailing tags are spread over as if they were audio.
        {"with an ID3v1 block", frames + Id3v1("T", "A", 1), (1000 + 128.0 / 417) * frameMs / 1000},
        {"ten frames", MpegFrames(kMp3Word, 417, 10), 10 * frameMs / 1000},
        // MPEG-2 Layer II frames of 48 ms: 100 of them are 4.8 s.
        {"MPEG-2 Layer II", MpegFrames(kMpeg2L2, 384, 100), 4.8},
        // Mixed lengths: the average of the first 256 frames is spread over the rest.
        {"mixed", MpegFrames(kMpeg1L3Mono, 418, 256) + MpegFrames(kMp3Word, 417, 100), (256 + 100 * 417.0 / 418) * frameMs / 1000},
        {"no frame", QByteArray(1000, 'x'), 0},
    };
    TestDir dir;
    for (const Case& c : cases)
        EXPECT_NEAR(EstimateDays(dir.write("e.mp3", c.file)) * 86400.0, c.seconds, 1e-9) << c.name;
    EXPECT_EQ(Seconds(EstimateDays(dir.write("f.mp3", frames))), 26);
}

TEST(MpegEstimate, VbrHeadersGiveTheFrameCount)
{
    const QByteArray rest = MpegFrames(kMp3Word, 417, 299);
    const double frameMs = double(float(26.12245));
    struct Case {
        const char* name;
        QByteArray file;
        double seconds;
    };
    const Case cases[] = {
        {"Xing", VbrFirstFrame("Xing", 250) + rest, 250 * 1152.0 / 44100},
        {"VBRI", VbrFirstFrame("VBRI", 120) + rest, 120 * 1152.0 / 44100},
        // A protected first frame: the tag after the CRC word, or where lame puts it.
        {"Xing after CRC", VbrFirstFrame("Xing", 250, 0x0F, 300 * 417, kMp3Word & ~0x10000u, 38) + rest, 250 * 1152.0 / 44100},
        {"Xing in a protected frame", VbrFirstFrame("Xing", 250, 0x0F, 300 * 417, kMp3Word & ~0x10000u) + rest, 250 * 1152.0 / 44100},
        // A byte count off by less than a tenth still vouches for its frame count; so do
        // frames alone when the stream's frame sizes allow them.
        {"Xing bytes 5 % off", VbrFirstFrame("Xing", 250, 0x0F, 300 * 417 * 95 / 100) + rest, 250 * 1152.0 / 44100},
        {"Xing without bytes", VbrFirstFrame("Xing", 250, 0x01) + rest, 250 * 1152.0 / 44100},
        // Not taken: an "Info" header of a constant-bitrate file, a header without a
        // frame count, a count of zero, and a count that cannot fit in the file.
        {"Info", VbrFirstFrame("Info", 250) + rest, 300 * frameMs / 1000},
        {"Xing without count", VbrFirstFrame("Xing", 250, 0x0E) + rest, 300 * frameMs / 1000},
        {"Xing count 0", VbrFirstFrame("Xing", 0) + rest, 300 * frameMs / 1000},
        {"Xing count too large", VbrFirstFrame("Xing", 0xFFFFFFF0u) + rest, 300 * frameMs / 1000},
        // The header of the first part of joined files counts that part only: its bytes are
        // half the stream, and the stream is estimated instead.
        {"Xing of half the stream", VbrFirstFrame("Xing", 125, 0x0F, 150 * 417) + rest, 300 * frameMs / 1000},
        {"VBRI of half the stream", VbrFirstFrame("VBRI", 125, 0x0F, 150 * 417) + rest, 300 * frameMs / 1000},
        {"Xing frames of half the stream", VbrFirstFrame("Xing", 100, 0x01) + rest, 300 * frameMs / 1000},
    };
    TestDir dir;
    for (const Case& c : cases)
        EXPECT_NEAR(EstimateDays(dir.write("v.mp3", c.file)) * 86400.0, c.seconds, 1e-9) << c.name;
}

TEST(MpegReader, BuildsOnTheFirstFrameAndEstimates)
{
    TestDir dir;
    const QString path = dir.write("r.mp3", QByteArray(10, '\0') + MpegFrames(kMp3Word, 417, 1000));
    TMpegAudioFile mp3(path);
    EXPECT_EQ(mp3.GetFileType(), aftMpeg);
    EXPECT_EQ(mp3.GetChannels(), 2);
    EXPECT_EQ(mp3.GetSampleRate(), 44100);
    EXPECT_EQ(mp3.GetBitsPerSample(), 16);
    EXPECT_EQ(mp3.GetFileSize(), 10 + 417 * 1000);
    EXPECT_EQ(mp3.OutFrameSize(), 1152 * 2 * 2);
    EXPECT_EQ(mp3.Loader().FrameCount(), 1);
    EXPECT_EQ(mp3.Loader().Offsets().front(), 10);
    EXPECT_EQ(mp3.Loader().DataSize(), 417 * 1000);
    EXPECT_NEAR(mp3.GetDuration() * 86400.0, 26.12245, 1e-5);
    EXPECT_EQ(mp3.TagsFound(), 0u);
    // Nothing is decoded: reading answers no data.
    char buffer[16];
    qint32 count = 16;
    EXPECT_FALSE(mp3.Read(buffer, count));
    EXPECT_EQ(count, 0);
}

TEST(MpegReader, BitrateAndTheFullScan)
{
    TestDir dir;
    const QString path = dir.write("s.mp3", MpegFrames(kMp3Word, 417, 100));
    TMpegAudioFile cbr(path);
    EXPECT_EQ(cbr.GetBitrate(), 128000);

    // Frames of two bit rates: the mean of all of them.
    const QByteArray mixed = MpegFrames(kMp3Word, 417, 10) + MpegFrames(0xFFFB5000u /* 64 kbit/s */, 208, 10);
    TMpegAudioFile vbr(dir.write("m.mp3", mixed));
    EXPECT_EQ(vbr.GetBitrate(), (10 * 128000 + 10 * 64000) / 20);

    // Once every frame is indexed, the playing time comes from the sample count.
    TMpegAudioFile full(path);
    EXPECT_EQ(full.GetSize(), qint64(std::nearbyint(100 * double(float(26.12245)) * 44100 * 2 / 1000.0)) * 2);
    EXPECT_TRUE(full.Loader().ScanComplete());
    EXPECT_EQ(full.Loader().FrameCount(), 100);
    EXPECT_EQ(full.Loader().Times().back(), qint32(std::nearbyint(100 * double(float(26.12245)))));
    EXPECT_NEAR(full.GetDuration() * 86400.0, 2.612245, 1e-5);
}

TEST(MpegReader, TagsFoundAndWhichItemsWin)
{
    const QByteArray frames = MpegFrames(kMp3Word, 417, 50);
    const QByteArray v2 = Id3v2Tag(3, Frame23("TPE1", Latin1Text("V2 artist")), 300);
    const QByteArray v1 = Id3v1("V1 title", "V1 artist", 1);
    struct Case {
        const char* name;
        QByteArray file;
        quint32 found;
        qint64 audioOffset;
        QString artist;
    };
    const Case cases[] = {
        {"none", frames, 0, 0, QString()},
        {"v1", frames + v1, ttId3v1, 0, QStringLiteral("V1 artist")},
        {"v2 and v1", v2 + frames + v1, ttId3v1 | ttId3v2, 300, QStringLiteral("V2 artist")},
        {"ape with artist wins", v2 + frames + ApeTag({{"Artist", "Ape artist"}}) + v1, 7, 300,
         QStringLiteral("Ape artist")},
        {"ape without artist gives way", v2 + frames + ApeTag({{"Title", "Ape title"}}), ttId3v2 | ttApeV2, 300,
         QStringLiteral("V2 artist")},
    };
    TestDir dir;
    for (const Case& c : cases) {
        TMpegAudioFile mp3(dir.write("t.mp3", c.file));
        EXPECT_EQ(mp3.TagsFound(), c.found) << c.name;
        EXPECT_EQ(mp3.AudioOffset(), c.audioOffset) << c.name;
        EXPECT_EQ(mp3.GetTag(QStringLiteral("artist")), c.artist) << c.name;
    }
}

TEST(MpegReader, FilesWithoutAFrameAreRefusedByName)
{
    TestDir dir;
    for (const QByteArray& file : {QByteArray(), QByteArray(3000, '\0'), MpegFrames(kFreeFormat, 400, 5),
                                   MpegFrame(kMp3Word, 417).left(416), Id3v2Tag(3, {}, 500)}) {
        const QString path = dir.write("bad.mp3", file);
        try {
            TMpegAudioFile mp3(path);
            ADD_FAILURE() << "opened " << file.size() << " bytes";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid MPEG file %1").arg(path));
        }
    }
}

TEST(FrameLoader, LoadsFramesAndReadsTheirBits)
{
    TestDir dir;
    QByteArray second = MpegFrame(kMp3Word, 417);
    second[4] = char(0xA5);
    const QString path = dir.write("l.mp3", MpegFrame(kMp3Word, 417) + second + MpegFrame(kMp3Word, 417));
    TFrameLoader loader(path, false);
    EXPECT_TRUE(loader.Opened());
    EXPECT_FALSE(loader.LoadFrame(1)); // not indexed yet
    EXPECT_TRUE(loader.NextFrame());
    EXPECT_EQ(loader.CurrentFrame(), 1);
    EXPECT_EQ(loader.GetBits(4), 0xAu);
    EXPECT_EQ(loader.GetBit(), 0u);
    EXPECT_EQ(loader.GetBits(3), 5u);
    EXPECT_TRUE(loader.NextFrame());
    EXPECT_FALSE(loader.NextFrame());
    EXPECT_TRUE(loader.ScanComplete());
    EXPECT_EQ(loader.FrameCount(), 3);
    EXPECT_THROW(TFrameLoader(dir.file("missing.mp3"), false), Exception);
}
