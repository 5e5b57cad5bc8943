// The Musepack reader over byte-built stream headers of versions 7 and 8.

#include "audio/audiofile.h"
#include "audio/exceptions.h"
#include "audio/mpcfile.h"

#include "audiofixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace fardello;
using namespace fixtures;

namespace {

// "MP+" version 7: frames, then the flags word with the sample rate index in bits 16-17, two
// gain words, the gapless word (flag in bit 31, last frame's samples in bits 20-30).
QByteArray Sv7(quint32 frames, int rateIndex, bool gapless, quint32 lastSamples)
{
    return QByteArray("MP+\x07", 4) + LE32(frames) + LE32(quint32(rateIndex) << 16) + LE32(0) + LE32(0)
        + LE32((gapless ? 0x80000000u : 0) | (lastSamples << 20)) + LE32(0) + QByteArray(100, '\x42');
}

QByteArray Size(quint64 v)
{
    QByteArray out(1, char(v & 0x7F));
    while (v >>= 7)
        out.prepend(char(0x80 | (v & 0x7F)));
    return out;
}
QByteArray Packet(const char* key, const QByteArray& payload)
{
    // The size counts the key and itself; one byte of size is enough for these packets.
    return QByteArray(key, 2) + Size(quint64(payload.size() + 3)) + payload;
}
// "MPCK", a replay-gain-like packet first, the stream header, then an audio packet.
QByteArray Sv8(quint64 samples, quint64 silence, int rateIndex, int channels)
{
    const QByteArray sh = LE32(0) + QByteArray(1, '\x08') + Size(samples) + Size(silence)
        + QByteArray(1, char(rateIndex << 5 | 23)) + QByteArray(1, char((channels - 1) << 4 | 1));
    return QByteArray("MPCK") + Packet("XX", QByteArray(4, '\0')) + Packet("SH", sh) + Packet("AP", QByteArray(40, '\x13'))
        + Packet("SE", QByteArray());
}

QString Refusal(const QString& path)
{
    try {
        TMpcFile reader(path);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

TEST(MpcReader, SamplesOverTheSampleRate)
{
    TestDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        qint64 samples;
        qint32 rate;
        qint32 channels;
        int version;
    };
    const Case cases[] = {
        // 100 s at 44100 Hz: 3829 frames, 144 samples in the last (3828 × 1152 + 144 = 4410000).
        {"gapless.mpc", Sv7(3829, 0, true, 144), 4410000, 44100, 2, 7},
        // Without the gapless flag the decoder's delay of 481 samples comes off.
        {"plain.mpc", Sv7(1000, 1, false, 0), 1000 * 1152 - 481, 48000, 2, 7},
        {"32k.mpc", Sv7(10, 3, true, 1152), 11520, 32000, 2, 7},
        // Version 8: the sample count less the leading silence.
        {"sv8.mpc", Sv8(4410000 + 576, 576, 0, 2), 4410000, 44100, 2, 8},
        {"mono.mpc", Sv8(3780000, 0, 2, 1), 3780000, 37800, 1, 8},
        {"big.mpc", Sv8(1ull << 40, 0, 1, 2), 1ll << 40, 48000, 2, 8},
    };
    for (const Case& c : cases) {
        TMpcFile reader(dir.write(QString::fromLatin1(c.name), c.bytes));
        EXPECT_EQ(reader.BasicData().streamVersion, c.version) << c.name;
        EXPECT_EQ(reader.BasicData().totalSamples, c.samples) << c.name;
        EXPECT_EQ(reader.GetSampleRate(), c.rate) << c.name;
        EXPECT_EQ(reader.GetChannels(), c.channels) << c.name;
        EXPECT_EQ(reader.GetSize(), c.samples * 2 * c.channels) << c.name;
        EXPECT_DOUBLE_EQ(reader.GetDuration() * 86400.0, double(c.samples) / c.rate) << c.name;
    }
}

TEST(MpcReader, TagsAndTheStreamStart)
{
    TestDir dir;
    const QByteArray v2 = Id3v2Tag(4, Frame24("TIT2", Latin1Text("ID3 title")), 120);
    TMpcFile reader(dir.write(QStringLiteral("t.mpc"), v2 + Sv8(441000, 0, 0, 2) + ApeTag({{"Title", "APE title"}})));
    EXPECT_EQ(reader.AudioOffset(), 120);
    EXPECT_EQ(reader.TagsFound(), ttId3v2 | ttApeV2);
    EXPECT_EQ(reader.GetTag(QStringLiteral("title")), QStringLiteral("APE title"));
    EXPECT_EQ(Seconds(reader.GetDuration()), 10);
}

TEST(MpcReader, WhatIsNoMusepackStreamIsRefused)
{
    TestDir dir;
    QByteArray noHeader = Sv8(441000, 0, 0, 2);
    noHeader.replace(noHeader.indexOf("SH"), 2, "QQ");
    const std::pair<const char*, QByteArray> cases[] = {
        {"text.mpc", QByteArray("MPCK? no")},
        {"sv6.mpc", Sv7(10, 0, true, 10).replace(3, 1, "\x06")},
        {"short.mpc", Sv7(10, 0, true, 10).left(20)},
        {"noheader.mpc", noHeader},
        {"sizeless.mpc", QByteArray("MPCKSH\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF")},
        {"loop.mpc", QByteArray("MPCKXX\x00" "abc")},
        {"v9.mpc", Sv8(441000, 0, 0, 2).replace(QByteArray("\x08", 1), QByteArray("\x09", 1))},
        {"mp3.mpc", MpegFrames(kMp3Word, 417, 10)},
    };
    for (const auto& [name, bytes] : cases) {
        const QString path = dir.write(QString::fromLatin1(name), bytes);
        EXPECT_EQ(Refusal(path), QStringLiteral("\"%1\" is not a MPC bitstream").arg(path)) << name;
    }
}
