// The FLAC reader over byte-built metadata blocks.

#include "audio/audiofile.h"
#include "audio/exceptions.h"
#include "audio/flacfile.h"

#include "audiofixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace fardello;
using namespace fixtures;

namespace {

// The block header: bit 7 marks the last block and the low bits carry the type, followed by the
// body length as 24 bits big-endian.
QByteArray Block(int type, bool last, const QByteArray& body)
{
    return QByteArray(1, char((last ? 0x80 : 0) | type)) + BE24(quint32(body.size())) + body;
}

// STREAMINFO: block sizes, frame sizes, then rate (20 bits), channels - 1 (3), bits - 1 (5),
// total samples (36), MD5.
QByteArray StreamInfo(quint32 rate, int channels, int bits, quint64 samples)
{
    // The minimum and maximum block sizes and six zero bytes of frame sizes come first; the whole
    // body is 34 bytes.
    QByteArray b = QByteArray::fromHex("10001000") + QByteArray(6, '\0');
    // The rate is split into 8 + 8 + 4 bits: 44100 (0xAC44) gives the bytes 0x0A and 0xC4, and its
    // low nibble 4 leads the next byte.
    b.append(char(rate >> 12)).append(char(rate >> 4));
    // This byte holds the low rate nibble, then channels − 1 in bits 3 to 1, then the top bit of
    // bits − 1.
    b.append(char(((rate & 0x0F) << 4) | ((channels - 1) << 1) | ((bits - 1) >> 4)));
    // The low four bits of bits − 1 share this byte with the top 4 of the 36 sample-count bits;
    // the low 32 bits follow as one word.
    b.append(char((((bits - 1) & 0x0F) << 4) | ((samples >> 32) & 0x0F)));
    b += BE32(quint32(samples));
    return b + QByteArray(16, '\0');
}

QByteArray VorbisComment(const QList<QByteArray>& comments)
{
    // Unlike the big-endian block header, comment lengths are little-endian: the vendor string,
    // the comment count, then each comment after its own length.
    QByteArray b = LE32(6) + "vendor" + LE32(quint32(comments.size()));
    for (const QByteArray& c : comments)
        b += LE32(quint32(c.size())) + c;
    return b;
}

// These bytes follow the metadata, and every case expects Read to hand out none of them.
const QByteArray kFrames(200, '\x77');

} // namespace

TEST(FlacReader, TotalSamplesOverTheSampleRate)
{
    TestDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        double seconds;
        qint32 channels;
        qint32 rate;
    };
    // The 183.5 s come from 44100 × 183 + 22050 samples; long.flac carries 2^36 − 1 samples, the
    // field's maximum, about 715828 s at 96000 Hz.
    const Case cases[] = {
        {"cd.flac", "fLaC" + Block(0, true, StreamInfo(44100, 2, 16, 44100ull * 183 + 22050)) + kFrames, 183.5, 2, 44100},
        {"hires.flac", "fLaC" + Block(0, false, StreamInfo(192000, 6, 24, 192000ull * 20)) + Block(1, true, QByteArray(10, 0)) + kFrames,
         20.0, 6, 192000},
        // 36 bits of samples: over a day at 655350 Hz... and far more than 2^32 samples.
        {"long.flac", "fLaC" + Block(0, true, StreamInfo(96000, 2, 24, 0x0FFFFFFFFFull)) + kFrames, double(0x0FFFFFFFFFull) / 96000, 2, 96000},
        // Samples not known to the encoder, or no STREAMINFO at all: no playing time.
        {"unknown.flac", "fLaC" + Block(0, true, StreamInfo(44100, 2, 16, 0)) + kFrames, 0.0, 2, 44100},
        {"noinfo.flac", "fLaC" + Block(1, true, QByteArray(30, 0)) + kFrames, 0.0, 2, 44100},
        {"bare.flac", QByteArray("fLaC"), 0.0, 2, 44100},
        // STREAMINFO after another block is still found.
        {"late.flac", "fLaC" + Block(4, false, VorbisComment({})) + Block(0, true, StreamInfo(8000, 1, 8, 80000)) + kFrames, 10.0, 1, 8000},
    };
    for (const Case& c : cases) {
        const QString path = dir.write(QString::fromLatin1(c.name), c.bytes);
        TFLACFile reader(path);
        // Even with no STREAMINFO, or with an empty file after the marker, the test expects 2
        // channels at 44100 Hz.
        EXPECT_EQ(reader.GetChannels(), c.channels) << c.name;
        EXPECT_EQ(reader.GetSampleRate(), c.rate) << c.name;
        EXPECT_DOUBLE_EQ(reader.GetDuration() * 86400.0, c.seconds) << c.name;
        EXPECT_EQ(reader.GetFileSize(), c.bytes.size()) << c.name;
        char buffer[16];
        qint32 count = sizeof buffer;
        // In every case Read must fail and set count to 0, even where bytes follow the metadata.
        EXPECT_FALSE(reader.Read(buffer, count)) << c.name;
        EXPECT_EQ(count, 0) << c.name;
    }
}

TEST(FlacReader, Id3v2InFrontIsReadAndSkipped)
{
    TestDir dir;
    const QByteArray v2 = Id3v2Tag(3, Frame23("TIT2", Latin1Text("In front")) + Frame23("TPE1", Latin1Text("Someone")), 256);
    const QByteArray body = "fLaC" + Block(4, false, VorbisComment({"TITLE=Inside"})) + Block(0, true, StreamInfo(48000, 2, 16, 480000));
    TFLACFile reader(dir.write(QStringLiteral("t.flac"), v2 + body + kFrames));
    // The 256-byte tag is skipped, so audio starts at offset 256, and both tag kinds are reported.
    EXPECT_EQ(reader.AudioOffset(), 256);
    EXPECT_EQ(reader.TagsFound(), ttId3v2 | ttVorbis);
    // The ID3v2 title wins over the Vorbis TITLE=Inside.
    EXPECT_EQ(reader.GetTag(QStringLiteral("title")), QStringLiteral("In front"));
    // 480000 samples at 48000 Hz make 10 s.
    EXPECT_EQ(Seconds(reader.GetDuration()), 10);

    // Without ID3 tags the format's own comments are the tags.
    TFLACFile own(dir.write(QStringLiteral("o.flac"), body + kFrames));
    EXPECT_EQ(own.TagsFound(), ttVorbis);
    EXPECT_EQ(own.GetTag(QStringLiteral("title")), QStringLiteral("Inside"));
}

TEST(FlacReader, WhatIsNoFlacStreamIsRefused)
{
    TestDir dir;
    const std::pair<const char*, QByteArray> notFlac[] = {
        {"mp3.flac", MpegFrames(kMp3Word, 417, 5)},
        {"empty.flac", QByteArray()},
        {"ogg.flac", QByteArray("OggS\0\2", 6) + QByteArray(60, '\0')},
    };
    // MPEG frames, an empty file and an Ogg page start all get the same not-FLAC message, with the
    // path quoted.
    for (const auto& [name, bytes] : notFlac) {
        const QString path = dir.write(QString::fromLatin1(name), bytes);
        try {
            TFLACFile reader(path);
            ADD_FAILURE() << "opened " << name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("\"%1\" is not a FLAC stream").arg(path)) << name;
        }
    }
    // A valid marker with rate 0 gets a different refusal, thrown while the reader is built.
    const QString zero = dir.write(QStringLiteral("zero.flac"), "fLaC" + Block(0, true, StreamInfo(0, 2, 16, 1000)));
    try {
        TFLACFile reader(zero);
        ADD_FAILURE() << "opened a stream of rate 0";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("\"%1\" has no valid FLAC stream information").arg(zero));
    }
    // A block that claims more bytes than the file has ends the walk: nothing found, no time.
    TFLACFile cut(dir.write(QStringLiteral("cut.flac"), "fLaC" + Block(0, true, StreamInfo(44100, 2, 16, 441000)).left(20)));
    // The 20 bytes keep only 12 of the 34 body bytes, so the block's length passes the end; the
    // reader is still built, with no stream info and zero time.
    EXPECT_FALSE(cut.HasStreamInfo());
    EXPECT_EQ(cut.GetDuration(), 0.0);
    // A missing file throws EFOpenError rather than either format message above.
    EXPECT_THROW(TFLACFile(dir.file(QStringLiteral("missing.flac"))), EFOpenError);
}
