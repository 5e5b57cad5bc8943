#pragma once

// Byte-built audio fixtures and helpers to run the real encoders, shared by the audio
// tests. The builders here are written from the file formats, not from the readers.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <cstdint>
#include <vector>

// Readable test output for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace fixtures {

inline QByteArray LE16(quint32 v)
{
    QByteArray b;
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    return b;
}
inline QByteArray LE32(quint32 v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}
inline QByteArray BE32(quint32 v)
{
    QByteArray b;
    for (int i = 3; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}
inline QByteArray BE24(quint32 v)
{
    return BE32(v).mid(1);
}

// One RIFF chunk: identifier, little-endian size, body, and the pad byte after an odd body
// when `pad` is set.
inline QByteArray Chunk(const char* id, const QByteArray& body, bool pad = true)
{
    QByteArray c(id, 4);
    c += LE32(quint32(body.size())) + body;
    if (pad && (body.size() & 1))
        c.append('\0');
    return c;
}
// A chunk whose size field says something else than its body.
inline QByteArray ChunkWithSize(const char* id, quint32 size, const QByteArray& body)
{
    return QByteArray(id, 4) + LE32(size) + body;
}

// A PCM format chunk body (16 bytes, or more with the extra-size field and extra bytes).
inline QByteArray FmtBody(quint16 tag, quint16 channels, quint32 rate, quint16 bits, int extraBytes = -1)
{
    const quint16 block = quint16(channels * bits / 8);
    QByteArray b = LE16(tag) + LE16(channels) + LE32(rate) + LE32(rate * block) + LE16(block) + LE16(bits);
    if (extraBytes >= 0)
        b += LE16(quint16(extraBytes)) + QByteArray(extraBytes, '\x11');
    return b;
}

// "RIFF" + size + "WAVE" + the chunks.
inline QByteArray Riff(const QByteArray& chunks, const char* form = "WAVE")
{
    return QByteArray("RIFF") + LE32(quint32(4 + chunks.size())) + QByteArray(form, 4) + chunks;
}

// The canonical file of the examples: 2 channels, 44100 Hz, 16 bits, data size as given
// but only `bodyBytes` of it present.
inline QByteArray CanonicalWav(quint32 dataSize, int bodyBytes = 64)
{
    return Riff(Chunk("fmt ", FmtBody(1, 2, 44100, 16)) + ChunkWithSize("data", dataSize, QByteArray(bodyBytes, '\0')));
}

// ID3v2 header with the four size bytes given as they are stored, then the body.
inline QByteArray Id3v2(int version, quint8 flags, const QByteArray& sizeBytes, const QByteArray& body = {})
{
    return QByteArray("ID3") + char(version) + char(0) + char(flags) + sizeBytes + body;
}
inline QByteArray Synchsafe(quint32 v)
{
    QByteArray b;
    b.append(char((v >> 21) & 0x7F)).append(char((v >> 14) & 0x7F)).append(char((v >> 7) & 0x7F)).append(char(v & 0x7F));
    return b;
}
// A whole ID3v2 tag of the given total size (header included), frames first, zero padding after.
inline QByteArray Id3v2Tag(int version, const QByteArray& frames, int totalSize)
{
    QByteArray body = frames;
    if (body.size() < totalSize - 10)
        body += QByteArray(totalSize - 10 - body.size(), '\0');
    return Id3v2(version, 0, Synchsafe(quint32(totalSize - 10)), body);
}
// A version 2.3 frame (32-bit plain size) and a version 2.2 frame (24-bit size).
inline QByteArray Frame23(const char* id, const QByteArray& body)
{
    return QByteArray(id, 4) + BE32(quint32(body.size())) + QByteArray(2, '\0') + body;
}
inline QByteArray Frame24(const char* id, const QByteArray& body) // synchsafe size
{
    return QByteArray(id, 4) + Synchsafe(quint32(body.size())) + QByteArray(2, '\0') + body;
}
inline QByteArray Frame22(const char* id, const QByteArray& body)
{
    return QByteArray(id, 3) + BE24(quint32(body.size())) + body;
}
inline QByteArray Latin1Text(const char* text)
{
    return QByteArray(1, '\0') + QByteArray(text);
}

// A 128-byte ID3v1 block.
inline QByteArray Id3v1(const QByteArray& title, const QByteArray& artist, quint8 genre, int track = -1)
{
    QByteArray b("TAG");
    auto field = [](QByteArray f, int n) {
        f = f.left(n);
        return f + QByteArray(n - f.size(), '\0');
    };
    b += field(title, 30) + field(artist, 30) + field("Album", 30) + field("1999", 4);
    QByteArray comment = field("A comment", 30);
    if (track >= 0) {
        comment[28] = '\0';
        comment[29] = char(track);
    }
    b += comment;
    b.append(char(genre));
    return b;
}

// An APEv2 tag (items, footer; with a header when `header` is set).
inline QByteArray ApeTag(const std::vector<std::pair<QByteArray, QByteArray>>& items, bool header = false,
                         int padItemsTo = 0)
{
    QByteArray body;
    for (const auto& [key, value] : items)
        body += LE32(quint32(value.size())) + LE32(0) + key + QByteArray(1, '\0') + value;
    if (body.size() < padItemsTo) {
        // One more item whose value fills up to the wanted size.
        const int fill = padItemsTo - body.size() - 8 - 5;
        body += LE32(quint32(fill)) + LE32(0) + QByteArray("Fill") + QByteArray(1, '\0') + QByteArray(fill, 'x');
    }
    const quint32 size = quint32(body.size() + 32);
    const quint32 flags = header ? 0xA0000000u : 0;
    auto block = [&](quint32 f) {
        return QByteArray("APETAGEX") + LE32(2000) + LE32(size) + LE32(quint32(items.size())) + LE32(f)
            + QByteArray(8, '\0');
    };
    return (header ? block(flags | 0x20000000u) : QByteArray()) + body + block(flags & ~0x20000000u);
}

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, stereo, no CRC, no padding: 417 bytes a frame.
inline constexpr quint32 kMp3Word = 0xFFFB9000u;
inline QByteArray MpegFrame(quint32 word, int length, char fill = '\0')
{
    return BE32(word) + QByteArray(length - 4, fill);
}
inline QByteArray MpegFrames(quint32 word, int length, int count)
{
    QByteArray all;
    all.reserve(length * count);
    const QByteArray one = MpegFrame(word, length);
    for (int i = 0; i < count; ++i)
        all += one;
    return all;
}

// ---- Real encoders ----

inline bool HaveProgram(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// Runs a program with an argument vector; fails the test when it does not succeed.
inline bool RunProgram(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(QLatin1Char(' ')).toStdString()
                      << " failed: " << p.readAll().toStdString();
        return false;
    }
    return true;
}

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
inline void Append(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(bytes);
}

// Whole seconds of a playing time in days, ties to even.
inline qint64 Seconds(double days)
{
    return qint64(std::nearbyint(days * 86400.0));
}

// ---- An independent look at MPEG audio frames, for expectations ----

struct MpegFrameFacts {
    qint64 offset = 0;
    int length = 0;
    int samples = 0;   // samples per channel in the frame
    int rate = 0;      // the rate the samples are played at
};

// Decodes a header from the standards' tables; length 0 when it is not a usable header.
inline MpegFrameFacts DecodeMpegHeader(const unsigned char* h)
{
    MpegFrameFacts f;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return f;
    const int version = (h[1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = 4 - ((h[1] >> 1) & 3); // 1, 2, 3
    const int brIndex = h[2] >> 4, srIndex = (h[2] >> 2) & 3, pad = (h[2] >> 1) & 1;
    if (version == 1 || layer == 4 || brIndex == 0 || brIndex == 15 || srIndex == 3)
        return f;
    static const int v1[3][15] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                  {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                  {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    static const int v2[2][15] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                  {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static const int rates[3] = {44100, 48000, 32000};
    const int kbps = version == 3 ? v1[layer - 1][brIndex] : v2[layer == 1 ? 0 : 1][brIndex];
    f.rate = rates[srIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
    f.samples = layer == 1 ? 384 : (layer == 3 && version != 3) ? 576 : 1152;
    const int slot = layer == 1 ? 4 : 1;
    f.length = (f.samples / 8 * kbps * 1000 / slot / f.rate + pad) * slot;
    return f;
}

// Every frame from `start`, following the lengths, until a header does not decode or a
// frame would pass the end.
inline std::vector<MpegFrameFacts> WalkMpegFrames(const QByteArray& file, qint64 start)
{
    std::vector<MpegFrameFacts> frames;
    qint64 at = start;
    while (at + 4 <= file.size()) {
        MpegFrameFacts f = DecodeMpegHeader(reinterpret_cast<const unsigned char*>(file.constData() + at));
        if (f.length == 0 || at + f.length > file.size())
            break;
        f.offset = at;
        frames.push_back(f);
        at += f.length;
    }
    return frames;
}

// Offset of the first frame after a leading ID3v2 tag (or 0).
inline qint64 FirstFrameOffset(const QByteArray& file)
{
    if (!file.startsWith("ID3"))
        return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(file.constData());
    qint64 at = 10 + ((b[6] & 0x7F) << 21) + ((b[7] & 0x7F) << 14) + ((b[8] & 0x7F) << 7) + (b[9] & 0x7F);
    while (at < file.size() && file.at(at) == '\0')
        ++at;
    return at;
}

// The estimate rule, recomputed: the bytes from the first frame to the end, times the
// playing time per byte of the first 256 frames.
inline double EstimateSeconds(const QByteArray& file)
{
    const qint64 first = FirstFrameOffset(file);
    const auto frames = WalkMpegFrames(file, first);
    double ms = 0;
    qint64 bytes = 0;
    for (std::size_t i = 0; i < frames.size() && i < 256; ++i) {
        ms += frames[i].samples * 1000.0 / frames[i].rate;
        bytes += frames[i].length;
    }
    return bytes == 0 ? 0 : double(file.size() - first) / double(bytes) * ms / 1000.0;
}

// The frame count of a Xing/VBRI header in the first frame, as the encoders document it;
// -1 when there is none.
inline int VbrCount(const QByteArray& file, const MpegFrameFacts& first)
{
    const QByteArray head = file.mid(first.offset, 64);
    for (const char* tag : {"Xing", "VBRI"}) {
        const qsizetype at = head.indexOf(tag);
        if (at < 0)
            continue;
        const auto* p = reinterpret_cast<const unsigned char*>(head.constData() + at);
        if (QByteArray(tag) == "VBRI")
            return int((p[14] << 24) | (p[15] << 16) | (p[16] << 8) | p[17]);
        if (p[7] & 1)
            return int((p[8] << 24) | (p[9] << 16) | (p[10] << 8) | p[11]);
    }
    return -1;
}

struct MpegExpectation {
    double seconds = 0;
    bool vbrHeader = false;
};

// The playing time an MPEG audio file should weigh: its frame count when its first frame
// announces one, else the estimate rule.
inline MpegExpectation ExpectMpeg(const QByteArray& file)
{
    const auto frames = WalkMpegFrames(file, FirstFrameOffset(file));
    if (frames.empty())
        return {};
    const int count = VbrCount(file, frames.front());
    if (count > 0) {
        // The header counts the audio frames, itself not included.
        EXPECT_EQ(count, int(frames.size()) - 1);
        return {double(frames.size() - 1) * frames.front().samples / frames.front().rate, true};
    }
    return {EstimateSeconds(file), false};
}

// The playing time of a PCM WAV file: its data chunk's length over its byte rate, both
// found in the bytes.
inline double ExpectWavSeconds(const QByteArray& file)
{
    qint64 at = 12;
    double byteRate = 0;
    while (at + 8 <= file.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(file.constData() + at);
        const quint32 size = p[4] | (p[5] << 8) | (p[6] << 16) | (quint32(p[7]) << 24);
        if (file.mid(at, 4) == "fmt ")
            byteRate = double((p[10] | (p[11] << 8)) * quint32(p[12] | (p[13] << 8) | (p[14] << 16) | (p[15] << 24))
                              * (p[22] | (p[23] << 8)) / 8);
        if (file.mid(at, 4) == "data")
            return byteRate > 0 ? size / byteRate : -1;
        at += 8 + size + (size & 1);
    }
    return -1;
}

} // namespace fixtures

namespace fixtures {

// A 16-bit PCM WAV of exactly `samples` sample frames of a sweep, made by sox.
inline QString ToneWav(const QString& path, int rate, int channels, qint64 samples)
{
    // The rate and channels go before -n: synth counts samples at its input's rate.
    RunProgram(QStringLiteral("sox"), {QStringLiteral("-D"), QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                                       QString::number(channels), QStringLiteral("-n"), QStringLiteral("-b"), QStringLiteral("16"),
                                       path, QStringLiteral("synth"), QString::number(samples) + QLatin1Char('s'),
                                       QStringLiteral("sine"), QStringLiteral("300-900")});
    return path;
}

} // namespace fixtures
