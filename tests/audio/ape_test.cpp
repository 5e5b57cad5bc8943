// The Monkey's Audio reader over byte-built headers of both layouts.

#include "audio/apefile.h"
#include "audio/audiofile.h"
#include "audio/exceptions.h"
#include "audio/platform/apedecompress.h"

#include "audiofixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace fardello;
using namespace fixtures;

namespace {

// Version 3.98 and later: the 52-byte descriptor, then the 24-byte header, then (here) some
// stand-in frame bytes.
QByteArray NewApe(quint32 rate, quint16 channels, quint16 bits, quint32 totalFrames, quint32 finalBlocks,
                  quint32 blocksPerFrame = 73728 * 4, quint16 version = 3990)
{
    const QByteArray descriptor = QByteArray("MAC ") + LE16(version) + LE16(0) + LE32(52) + LE32(24) + LE32(0) + LE32(0)
        + LE32(1000) + LE32(0) + LE32(0) + QByteArray(16, '\0');
    const QByteArray header = LE16(2000) + LE16(0) + LE32(blocksPerFrame) + LE32(finalBlocks) + LE32(totalFrames) + LE16(bits)
        + LE16(channels) + LE32(rate);
    return descriptor + header + QByteArray(64, '\x5A');
}

// Before 3.98: one 32-byte header.
QByteArray OldApe(quint16 version, quint16 level, quint16 flags, quint16 channels, quint32 rate, quint32 totalFrames,
                  quint32 finalBlocks)
{
    return QByteArray("MAC ") + LE16(version) + LE16(level) + LE16(flags) + LE16(channels) + LE32(rate) + LE32(44) + LE32(0)
        + LE32(totalFrames) + LE32(finalBlocks) + QByteArray(64, '\x5A');
}

} // namespace

TEST(ApeReader, TotalBlocksOverTheSampleRate)
{
    TestDir dir;
    // 300 s at 44100 Hz: 13230000 blocks = 44 whole frames of 294912 and 253872 in the last.
    const QString path = dir.write(QStringLiteral("a.ape"), NewApe(44100, 2, 16, 45, 13230000 - 44 * 294912));
    TApeFile reader(path);
    EXPECT_EQ(reader.GetSampleRate(), 44100);
    EXPECT_EQ(reader.GetChannels(), 2);
    EXPECT_EQ(reader.GetBitsPerSample(), 16);
    EXPECT_EQ(reader.GetSize(), 13230000ll * 4);
    EXPECT_EQ(reader.GetFileType(), aftApe);
    EXPECT_EQ(reader.GetFileSize(), QFileInfo(path).size());
    EXPECT_EQ(Seconds(reader.GetDuration()), 300);
    char buffer[64];
    qint32 count = sizeof buffer;
    EXPECT_FALSE(reader.Read(buffer, count));
    EXPECT_EQ(count, 0);
}

TEST(ApeReader, LongFilesAndOldLayouts)
{
    TestDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        double seconds;
    };
    const Case cases[] = {
        // Four hours of 96 kHz 24-bit stereo: far more than 2 GiB of decoded audio.
        {"long.ape", NewApe(96000, 2, 24, 4 * 3600 * 96000 / 294912 + 1, 4 * 3600 * 96000 % 294912), 4 * 3600.0},
        // 3.97: 73728 × 4 blocks a frame, 8 bits by its flag.
        {"397.ape", OldApe(3970, 2000, 1, 1, 22050, 3, 1000), (2 * 294912 + 1000) / 22050.0},
        // 3.93: 73728 blocks a frame, 24 bits by its flag.
        {"393.ape", OldApe(3930, 2000, 8, 2, 48000, 10, 480), (9 * 73728 + 480) / 48000.0},
        // 3.85 at extra high: 73728; at normal: 9216.
        {"385x.ape", OldApe(3850, 4000, 0, 2, 44100, 100, 0), 99 * 73728 / 44100.0},
        {"385n.ape", OldApe(3850, 2000, 0, 2, 44100, 100, 441), (99 * 9216 + 441) / 44100.0},
        // Junk in front of the descriptor, across the pieces the search reads.
        {"junk.ape", QByteArray(5000, '\x01') + NewApe(44100, 2, 16, 1, 44100), 1.0},
        // No frames: no playing time.
        {"empty.ape", NewApe(44100, 2, 16, 0, 0), 0.0},
    };
    for (const Case& c : cases) {
        TAudioFile audio;
        audio.SetFileName(dir.write(QString::fromLatin1(c.name), c.bytes));
        ASSERT_TRUE(audio.Open()) << c.name;
        EXPECT_NEAR(audio.GetDuration() * 86400.0, c.seconds, 1e-9) << c.name;
    }
}

TEST(ApeReader, TagsAroundTheAudio)
{
    TestDir dir;
    const QByteArray v2 = Id3v2Tag(3, Frame23("TIT2", Latin1Text("From ID3")), 300);
    const QByteArray body = NewApe(44100, 2, 16, 2, 100);
    // ID3v2 in front: the header is found behind it and the audio starts there.
    TApeFile withV2(dir.write(QStringLiteral("v2.ape"), v2 + body));
    EXPECT_EQ(withV2.TagsFound(), ttId3v2);
    EXPECT_EQ(withV2.AudioOffset(), 300);
    EXPECT_EQ(withV2.GetTag(QStringLiteral("title")), QStringLiteral("From ID3"));
    // APEv2 wins over ID3v2 and ID3v1.
    TApeFile all(dir.write(QStringLiteral("all.ape"), v2 + body + ApeTag({{"Title", "From APE"}}) + Id3v1("From v1", "A", 1)));
    EXPECT_EQ(all.TagsFound(), ttId3v1 | ttId3v2 | ttApeV2);
    EXPECT_EQ(all.GetTag(QStringLiteral("TITLE")), QStringLiteral("From APE"));
    EXPECT_EQ(Seconds(all.GetDuration()), Seconds((294912 + 100) / 44100.0 / 86400.0));
}

TEST(ApeReader, DamagedHeadersAreRefused)
{
    TestDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        int error;
    };
    const Case cases[] = {
        {"text.ape", QByteArray("not a monkey"), kApeErrorInvalidInputFile},
        {"cut.ape", NewApe(44100, 2, 16, 3, 10).left(60), kApeErrorInvalidInputFile},
        {"norate.ape", NewApe(0, 2, 16, 3, 10), kApeErrorInvalidInputFile},
        {"nochannels.ape", NewApe(44100, 0, 16, 3, 10), kApeErrorInvalidInputFile},
        {"bits.ape", NewApe(44100, 2, 12, 3, 10), kApeErrorInvalidInputFile},
        {"hugeframes.ape", NewApe(44100, 2, 16, 0xFFFFFFFF, 10, 0xFFFFFFFF), kApeErrorInvalidInputFile},
        {"final.ape", NewApe(44100, 2, 16, 3, 300000), kApeErrorInvalidInputFile},
        {"ancient.ape", OldApe(2000, 2000, 0, 2, 44100, 3, 10), kApeErrorUnsupportedFileVersion},
    };
    for (const Case& c : cases) {
        const QString path = dir.write(QString::fromLatin1(c.name), c.bytes);
        try {
            TApeFile reader(path);
            ADD_FAILURE() << "opened " << c.name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("\"%1\" is not a Monkey's Audio file (error %2)").arg(path).arg(c.error)) << c.name;
        }
    }
}
