// The AC-3 reader over byte-built frames.

#include "audio/ac3file.h"
#include "audio/ac3frame.h"
#include "audio/audiofile.h"
#include "audio/exceptions.h"

#include "audiofixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace fardello;
using namespace fixtures;

namespace {

// Sync word, CRC, then sample-rate code (2 bits) and frame-size code (6 bits), then the rest
// of the frame.
QByteArray Frame(int rateCode, int sizeCode, int bytes)
{
    QByteArray f = QByteArray("\x0B\x77\x12\x34", 4) + char(rateCode << 6 | sizeCode) + QByteArray(1, '\x40');
    return f + QByteArray(bytes - f.size(), '\x5A');
}
QByteArray Frames(int rateCode, int sizeCode, int bytes, int count)
{
    QByteArray all;
    const QByteArray one = Frame(rateCode, sizeCode, bytes);
    for (int i = 0; i < count; ++i)
        all += one;
    return all;
}

QString Refusal(const QString& path)
{
    try {
        TAc3File reader(path);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

TEST(Ac3Reader, TheTables)
{
    // Frame bytes by code and rate: the first, a 44.1 kHz odd row, and the last row.
    EXPECT_EQ(Ac3FrameBytes(0, 0), 128);
    EXPECT_EQ(Ac3FrameBytes(0, 1), 138);
    EXPECT_EQ(Ac3FrameBytes(1, 1), 140);
    EXPECT_EQ(Ac3FrameBytes(0, 2), 192);
    EXPECT_EQ(Ac3FrameBytes(28, 0), 1536);
    EXPECT_EQ(Ac3FrameBytes(37, 0), 2560);
    EXPECT_EQ(Ac3FrameBytes(37, 1), 2788);
    EXPECT_EQ(Ac3FrameBytes(37, 2), 3840);
    EXPECT_EQ(Ac3FrameBytes(38, 0), 0);
    EXPECT_EQ(Ac3FrameBytes(10, 3), 0);
    EXPECT_EQ(Ac3Bitrate(28), 384);
    EXPECT_EQ(Ac3Bitrate(37), 640);
    EXPECT_EQ(Ac3SampleRate(0), 48000);
    EXPECT_EQ(Ac3SampleRate(3), 0);
}

TEST(Ac3Reader, WholeFramesAfterTheFirstSyncWord)
{
    TestDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 firstFrame;
        double seconds;
    };
    const QByteArray thousand = Frames(0, 28, 1536, 1000);
    const Case cases[] = {
        // 1000 frames of 1536 samples at 48 kHz: 32 s.
        {"plain.ac3", thousand, 0, 32.0},
        // An even number of junk bytes in front is skipped.
        {"junk.ac3", QByteArray(10, '\x01') + thousand, 10, 32.0},
        // A cut last frame does not count.
        {"cut.ac3", thousand.left(thousand.size() - 100), 0, 999 * 0.032},
        // A sync word at an odd offset is not one; nor is one whose codes are reserved.
        {"odd.ac3", QByteArray("\x01\x0B\x77\x00\x00\xFF\x00", 7) + QByteArray(1, '\0') + Frames(1, 0, 138, 50), 8, 50 * 1536 / 44100.0},
        {"reserved.ac3", QByteArray("\x0B\x77\x00\x00\xC5\x00", 6) + Frames(2, 2, 240, 20), 6, 20 * 1536 / 32000.0},
    };
    for (const Case& c : cases) {
        TAc3File reader(dir.write(QString::fromLatin1(c.name), c.bytes));
        EXPECT_EQ(reader.FirstFrame(), c.firstFrame) << c.name;
        EXPECT_DOUBLE_EQ(reader.GetDuration() * 86400.0, c.seconds) << c.name;
    }
    TAc3File reader(dir.write(QStringLiteral("a.ac3"), thousand));
    EXPECT_EQ(reader.GetBitrate(), 384000);
    EXPECT_EQ(reader.GetSampleRate(), 48000);
    EXPECT_EQ(reader.GetChannels(), 2);
    EXPECT_EQ(reader.GetSize(), 1536ll * 1000 * 2 * 2);
    EXPECT_EQ(reader.Tags(), QStringList {QStringLiteral("DECODER=Fardello AC-3 header reader")});
    char buffer[64];
    qint32 count = sizeof buffer;
    EXPECT_FALSE(reader.Read(buffer, count));
    EXPECT_EQ(count, 0);
}

TEST(Ac3Reader, OneStreamAtATime)
{
    TestDir dir;
    const QString a = dir.write(QStringLiteral("a.ac3"), Frames(0, 28, 1536, 100));
    const QString b = dir.write(QStringLiteral("b.ac3"), Frames(0, 28, 1536, 200));
    {
        TAc3File first(a);
        EXPECT_EQ(Refusal(b), QStringLiteral("AZID.DLL allow only one AC3 stream to be decoded at a time"));
        // The first reader is untouched by the refused second.
        EXPECT_DOUBLE_EQ(first.GetDuration() * 86400.0, 3.2);
        EXPECT_EQ(first.GetChannels(), 2);
    }
    // Released with the first: the second opens now, also after a refused file.
    EXPECT_EQ(Refusal(dir.write(QStringLiteral("none.ac3"), QByteArray(5000, '\x0B'))), QStringLiteral("Invalid AC3 file"));
    TAc3File second(b);
    EXPECT_DOUBLE_EQ(second.GetDuration() * 86400.0, 6.4);
}

TEST(Ac3Reader, FilesWithoutAFrameAreRefused)
{
    TestDir dir;
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty.ac3", QByteArray()},
        {"odd.ac3", QByteArray("\x00\x0B\x77\x00\x00\x10", 6) + QByteArray(300, '\0')},
        {"short.ac3", QByteArray("\x0B\x77\x00\x00", 4)},
        {"mp3.ac3", MpegFrames(kMp3Word, 417, 20)},
    };
    for (const auto& [name, bytes] : cases)
        EXPECT_EQ(Refusal(dir.write(QString::fromLatin1(name), bytes)), QStringLiteral("Invalid AC3 file")) << name;
}

TEST(Ac3Reader, TheSearchReadsAcrossItsPieces)
{
    TestDir dir;
    // A sync word in the last two bytes of the first 64 KiB piece: its codes lie in the next.
    QByteArray bytes(65534, '\0');
    bytes += Frames(0, 0, 128, 30);
    TAc3File reader(dir.write(QStringLiteral("border.ac3"), bytes));
    EXPECT_EQ(reader.FirstFrame(), 65534);
    EXPECT_DOUBLE_EQ(reader.GetDuration() * 86400.0, 30 * 0.032);
}
