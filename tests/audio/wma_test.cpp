// The WMA/ASF reader over byte-built ASF headers.

#include "audio/audiofile.h"
#include "audio/exceptions.h"
#include "audio/wmaaudiofile.h"

#include "audiofixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace fardello;
using namespace fixtures;

namespace {

// GUIDs as the file stores them.
QByteArray Guid(const char* hex) { return QByteArray::fromHex(hex); }
// Object identifiers as the 16 raw bytes stored in the file; each builder below puts one at the
// head of its object.
const QByteArray kHeader = Guid("3026b2758e66cf11a6d900aa0062ce6c");
const QByteArray kFileProperties = Guid("a1dcab8c47a9cf118ee400c00c205365");
const QByteArray kStreamProperties = Guid("9107dcb7b7a9cf118ee600c00c205365");
const QByteArray kContentDescription = Guid("3326b2758e66cf11a6d900aa0062ce6c");
const QByteArray kExtendedContent = Guid("40a4d0d207e3d21197f000a0c95ea850");
const QByteArray kHeaderExtension = Guid("b503bf5f2ea9cf118ee300c00c205365");
const QByteArray kExtendedStreamProperties = Guid("cba5e61472c6324383" "99a96952065b5a");
const QByteArray kAudioMedia = Guid("409e69f84d5bcf11a8fd00805f5c442b");
const QByteArray kVideoMedia = Guid("c0ef19bc4d5bcf11a8fd00805f5c442b");

// The low half goes before the high half, in LE32's own byte order, so 64-bit fields read back
// whole.
QByteArray LE64(quint64 v) { return LE32(quint32(v)) + LE32(quint32(v >> 32)); }
// Every object is its identifier, an 8-byte size that counts the 24-byte prefix itself, then the
// body; a 10-byte body gives a size of 34.
QByteArray Object(const QByteArray& guid, const QByteArray& body) { return guid + LE64(quint64(24 + body.size())) + body; }
QByteArray Utf16(const QString& s)
{
    // Raw UTF-16 code units in the host's byte order plus a two-byte terminator; "Jazz" gives 8 +
    // 2 = 10 bytes.
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2) + QByteArray(2, '\0');
}

QByteArray FileProperties(quint64 playDuration, quint64 prerollMs, quint32 flags = 2, quint32 bitrate = 128000)
{
    // The 16 bytes of 0x01 and the values 5000, 0 and 10 fill fields these tests never check. The
    // play duration is written twice, followed by the preroll in milliseconds, the flags, two 3200
    // values and the bitrate.
    return Object(kFileProperties, QByteArray(16, '\x01') + LE64(5000) + LE64(0) + LE64(10) + LE64(playDuration)
                                       + LE64(playDuration) + LE64(prerollMs) + LE32(flags) + LE32(3200) + LE32(3200)
                                       + LE32(bitrate));
}

QByteArray AudioStream(int number, quint16 channels, quint32 rate, quint16 bits = 16, quint16 tag = 0x161)
{
    // An 18-byte wave format: tag, channels, sample rate, 16000, 4096, bits per sample and a zero
    // extra size.
    const QByteArray wave = LE16(tag) + LE16(channels) + LE32(rate) + LE32(16000) + LE16(4096) + LE16(bits) + LE16(0);
    // Media type, a zeroed 16-byte identifier, a zero offset, the format's size, a zero, the
    // stream number and four zero bytes, then the format itself.
    return Object(kStreamProperties, kAudioMedia + QByteArray(16, '\0') + LE64(0) + LE32(quint32(wave.size())) + LE32(0)
                                         + LE16(quint16(number)) + LE32(0) + wave);
}
QByteArray VideoStream(int number)
{
    // Same layout as AudioStream with an 11-byte zeroed format, so only the media type marks this
    // stream as video.
    return Object(kStreamProperties, kVideoMedia + QByteArray(16, '\0') + LE64(0) + LE32(11) + LE32(0) + LE16(quint16(number))
                                         + LE32(0) + QByteArray(11, '\0'));
}

QByteArray ContentDescription(const QString& title, const QString& author)
{
    const QByteArray t = Utf16(title), a = Utf16(author);
    return Object(kContentDescription, LE16(quint16(t.size())) + LE16(quint16(a.size())) + LE16(0) + LE16(0) + LE16(0) + t + a);
}

struct Descriptor {
    QString name;
    quint16 type;
    QByteArray value;
};
QByteArray ExtendedContent(const std::vector<Descriptor>& list)
{
    // A 16-bit count, then for each entry the name's byte length, the name, the value type, the
    // value's length and the value.
    QByteArray body = LE16(quint16(list.size()));
    for (const Descriptor& d : list) {
        const QByteArray name = Utf16(d.name);
        body += LE16(quint16(name.size())) + name + LE16(d.type) + LE16(quint16(d.value.size())) + d.value;
    }
    return Object(kExtendedContent, body);
}

QByteArray Asf(const QList<QByteArray>& objects)
{
    // The header size written below is 30 plus the objects: 16 for the identifier, 8 for the size,
    // 4 for the object count and 2 trailing bytes.
    QByteArray body;
    for (const QByteArray& o : objects)
        body += o;
    // The header, then a data object's start: this reader needs only the header.
    return kHeader + LE64(quint64(30 + body.size())) + LE32(quint32(objects.size())) + QByteArray("\x01\x02", 2) + body
        + QByteArray(50, '\0');
}

QString Refusal(const QString& path)
{
    // Returns the message of any Exception the constructor throws, or an empty string when the
    // file is accepted, so each case compares by text alone.
    try {
        TWMAAudioFile reader(path);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

TEST(WmaReader, DurationLessPrerollOverTheDecodedFormat)
{
    TestDir dir;
    // Four minutes of play plus 3.1 s of preroll, 44100 Hz stereo decoded to 16 bits.
    const quint64 play = 240ull * 10000000 + 31000000;
    const QString path = dir.write(QStringLiteral("a.wma"), Asf({FileProperties(play, 3100), AudioStream(1, 2, 44100)}));
    TWMAAudioFile reader(path);
    // The 3100 ms preroll, 31000000 units, is subtracted, which leaves exactly 240 s.
    EXPECT_EQ(reader.Duration(), 240ll * 10000000);
    EXPECT_EQ(reader.GetChannels(), 2);
    EXPECT_EQ(reader.GetSampleRate(), 44100);
    EXPECT_EQ(reader.GetBitsPerSample(), 16);
    // The size follows the decoded byte rate: 44100 Hz * 2 channels * 2 bytes = 176400 bytes a
    // second, times 240 s.
    EXPECT_EQ(reader.GetSize(), 240ll * 176400);
    EXPECT_EQ(reader.GetBitrate(), 128000);
    EXPECT_EQ(reader.GetFileType(), aftWma);
    EXPECT_EQ(Seconds(reader.GetDuration()), 240);
    // With the default flags value of 2 the file is reported seekable; the tag test, with flags 1,
    // expects the opposite.
    EXPECT_FALSE(reader.NotSeekable());
    // No decoder: no data, never invented samples.
    char buffer[64];
    qint32 count = sizeof buffer;
    // With no samples, Read fails and sets the count to 0 rather than filling the 64 bytes.
    EXPECT_FALSE(reader.Read(buffer, count));
    EXPECT_EQ(count, 0);

    // The same bytes under .asf, through the façade, with a stream numbered 3 and 24-bit output.
    const QString asf = dir.write(QStringLiteral("b.asf"), Asf({AudioStream(3, 1, 48000, 24), FileProperties(play, 0)}));
    TAudioFile audio;
    audio.SetFileName(asf);
    ASSERT_TRUE(audio.Open());
    EXPECT_EQ(audio.Reader()->GetBitsPerSample(), 24);
    // With no preroll the full 243.1 s remains, which the test expects Seconds to report as 243.
    EXPECT_EQ(Seconds(audio.GetDuration()), 243);
}

TEST(WmaReader, AttributesBecomeTagLines)
{
    TestDir dir;
    // Flags 1 and bitrate 64000 drive the SEEKABLE, BROADCAST and BITRATE lines. The descriptors
    // use value types 0 to 5, which the expectations read as string, binary, bool, 32-bit, 64-bit
    // and 16-bit, plus type 9, which is unknown.
    const QString path = dir.write(
        QStringLiteral("t.wma"),
        Asf({FileProperties(50000000, 0, 1, 64000), AudioStream(1, 2, 44100), ContentDescription(QStringLiteral("Grüße"), QStringLiteral("Ärtist")),
             ExtendedContent({{QStringLiteral("WM/AlbumTitle"), 0, Utf16(QStringLiteral("Album"))},
                              {QStringLiteral("BannerImageData"), 1, QByteArray(7, 'x')},
                              {QStringLiteral("WM/TrackNumber"), 3, LE32(7)},
                              {QStringLiteral("wm/genre"), 0, Utf16(QStringLiteral("Jazz"))},
                              {QStringLiteral("Custom"), 5, LE16(513)},
                              {QStringLiteral("Big"), 4, LE64(1ull << 40)},
                              {QStringLiteral("IsVbr"), 2, LE32(1)},
                              {QStringLiteral("Odd"), 9, QByteArray(3, 'z')}})}));
    TWMAAudioFile reader(path);
    const QStringList tags = reader.Tags();
    // The expected order is the file property lines, the HAS flags, the five content description
    // fields, then the descriptors in file order. WM/ names map to plain upper-case names whatever
    // their case, BannerImageData is listed with an empty name, and other names are kept as
    // written.
    const QStringList expected = {
        QStringLiteral("DURATION=50000000"), QStringLiteral("BITRATE=64000"), QStringLiteral("SEEKABLE=0"),
        QStringLiteral("STRIDABLE=0"), QStringLiteral("BROADCAST=1"), QStringLiteral("PROTECTED=0"), QStringLiteral("HASAUDIO=1"),
        QStringLiteral("HASIMAGE=0"), QStringLiteral("HASSCRIPT=0"), QStringLiteral("HASVIDEO=0"), QStringLiteral("TITLE=Grüße"),
        QStringLiteral("ARTIST=Ärtist"), QStringLiteral("COPYRIGHT="), QStringLiteral("DESCRIPTION="), QStringLiteral("RATING="),
        QStringLiteral("ALBUM=Album"), QStringLiteral("= Binary of length(7)"), QStringLiteral("TRACKNUMBER=7"),
        QStringLiteral("GENRE=Jazz"), QStringLiteral("Custom=513"), QStringLiteral("Big=1099511627776"), QStringLiteral("IsVbr=1"),
        QStringLiteral("Odd= Unknown data of length(3)"),
    };
    EXPECT_EQ(tags, expected);
    EXPECT_TRUE(reader.NotSeekable());
    // Lookup ignores case: "artist" finds the ARTIST line.
    EXPECT_EQ(reader.GetTag(QStringLiteral("artist")), QStringLiteral("Ärtist"));
}

TEST(WmaReader, RefusalsCarryTheirMessages)
{
    TestDir dir;
    const quint64 play = 100000000;
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    const QByteArray good = Asf({FileProperties(play, 0), AudioStream(1, 2, 44100)});
    // Audio plus video counts two outputs and no stream counts zero. The cut file drops its
    // 50-byte tail plus the last 30 bytes of the stream object, so that object is truncated. A
    // zero rate and 60000 channels are refused like malformed files.
    const Case cases[] = {
        {"two.wma", Asf({FileProperties(play, 0), AudioStream(1, 2, 44100), VideoStream(2)}),
         QStringLiteral("This Windows Media file contains too many outputs (2)")},
        {"video.wma", Asf({FileProperties(play, 0), VideoStream(1)}), QStringLiteral("WMA doesn't contains Audio data")},
        {"none.wma", Asf({FileProperties(play, 0)}), QStringLiteral("This Windows Media file contains too many outputs (0)")},
        {"mp3.wma", MpegFrames(kMp3Word, 417, 10), QStringLiteral("Failed to open the wm file - 0xC00D0BBD")},
        {"cut.wma", good.left(good.size() - 80), QStringLiteral("Failed to open the wm file - 0xC00D0BBD")},
        {"noprops.wma", Asf({AudioStream(1, 2, 44100)}), QStringLiteral("Failed to open the wm file - 0xC00D0BBD")},
        {"norate.wma", Asf({FileProperties(play, 0), AudioStream(1, 2, 0)}), QStringLiteral("Failed to open the wm file - 0xC00D0BBD")},
        {"manych.wma", Asf({FileProperties(play, 0), AudioStream(1, 60000, 44100)}),
         QStringLiteral("Failed to open the wm file - 0xC00D0BBD")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Refusal(dir.write(QString::fromLatin1(c.name), c.bytes)), c.message) << c.name;
    // A missing file gives a different code in the same message form.
    EXPECT_EQ(Refusal(dir.file(QStringLiteral("missing.wma"))), QStringLiteral("Failed to open the wm file - 0x80070002"));
}

TEST(WmaReader, StreamsInTheHeaderExtensionCountAsOutputs)
{
    TestDir dir;
    // An extended stream properties object carrying the video stream's properties: 64 bytes
    // of fixed fields (no stream names, no payload extensions), then the embedded object.
    const QByteArray extended = Object(kExtendedStreamProperties, QByteArray(60, '\0') + LE16(0) + LE16(0) + VideoStream(2));
    const QByteArray headerExtension =
        Object(kHeaderExtension, QByteArray(16, '\0') + LE16(6) + LE32(quint32(extended.size())) + extended);
    const QString path = dir.write(QStringLiteral("x.wma"), Asf({FileProperties(10000000, 0), AudioStream(1, 2, 44100), headerExtension}));
    // The audio stream plus the video stream found inside the extension make two outputs.
    EXPECT_EQ(Refusal(path), QStringLiteral("This Windows Media file contains too many outputs (2)"));
}

TEST(WmaReader, HostileSizesAreRefusedOrBounded)
{
    TestDir dir;
    // A duration that would pass 64 bits once multiplied by the byte rate (32 channels of 32 bits
    // at 30 MHz, a byte rate that still fits in 32 bits).
    const QString huge = dir.write(QStringLiteral("huge.wma"), Asf({FileProperties(~0ull >> 1, 0), AudioStream(1, 32, 30000000, 32)}));
    EXPECT_EQ(Refusal(huge), QStringLiteral("Invalid playing time"));
    // A byte rate that does not fit in 32 bits is no format at all.
    const QString wide = dir.write(QStringLiteral("wide.wma"), Asf({FileProperties(10000000, 0), AudioStream(1, 32, 40000000, 32)}));
    EXPECT_EQ(Refusal(wide), QStringLiteral("Failed to open the wm file - 0xC00D0BBD"));
    // A preroll longer than the play duration leaves no playing time rather than a negative one.
    const QString pre = dir.write(QStringLiteral("pre.wma"), Asf({FileProperties(10000000, 5000), AudioStream(1, 2, 44100)}));
    TWMAAudioFile reader(pre);
    EXPECT_EQ(reader.Duration(), 0);
    // A header that claims more bytes than the file has.
    QByteArray liar = Asf({FileProperties(10000000, 0), AudioStream(1, 2, 44100)});
    // Offset 16 is the header object's 8-byte size field, right after its identifier; 2^40 is far
    // beyond the file's real length.
    liar.replace(16, 8, LE64(1ull << 40));
    EXPECT_EQ(Refusal(dir.write(QStringLiteral("liar.wma"), liar)), QStringLiteral("Failed to open the wm file - 0xC00D0BBD"));
}
