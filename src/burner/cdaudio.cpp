/*
 * Turns decoded tracks into what the CD tools need: frame counts from PCM byte counts, playing
 * times, a CUE sheet with optional CD-TEXT, and the bin and cue names for an image. It also builds
 * the argument lists for ffmpeg and cdrskin, and parses the cdrskin lines that report burn
 * progress and the disc's lead-out. CueSheet expects the tracks in play order, because each
 * track's start is the sum of the frames before it. No state is shared between the functions.
 */
#include "burner/cdaudio.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace fardello {

qint64 FramesForBytes(qint64 pcmBytes)
{
    // Rounds partial frames up: one byte more than a whole frame gives 2 frames, and zero or
    // negative byte counts give 0.
    return pcmBytes <= 0 ? 0 : (pcmBytes + CdFrameBytes - 1) / CdFrameBytes;
}

QString CueTime(qint64 frames)
{
    // The result is minutes:seconds:frames, each padded to two digits. One minute, one second and
    // 5 frames gives "01:01:05"; minutes are not capped and simply widen past two digits.
    const qint64 ff = frames % CdFramesPerSecond;
    const qint64 seconds = frames / CdFramesPerSecond;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(ff, 2, 10, QLatin1Char('0'));
}

QString PlayingTime(qint64 frames)
{
    const qint64 seconds = frames / CdFramesPerSecond;
    // Leftover frames are dropped and minutes are not padded, so 3 minutes 7 seconds and a few
    // frames gives "3:07".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// CD-TEXT holds ISO 8859-1; a CUE sheet cannot quote a double quote.
QByteArray CdText(const QString& text)
{
    constexpr qsizetype Longest = 80;
    QByteArray out;
    for (const QChar c : text) {
        // The length is checked before each byte is added, so at most 80 bytes are kept; trimming
        // can shorten the result further.
        if (out.size() == Longest)
            break;
        const char16_t u = c.unicode();
        // Skips C0 and C1 control characters.
        if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            continue;
        // Double quotes become apostrophes so the CUE quoting holds, and anything beyond Latin-1
        // becomes '?'.
        out += u == '"' ? '\'' : u > 0xFF ? '?' : char(u);
    }
    return out.trimmed();
}

// Whether the texts fit the lead-in: one block of at most 253 packs of 12 characters, 3 of
// them telling the block's size; each kind of text (title, performer) runs through the disc
// and every track, each text ended by a NUL.
bool CdTextFits(const std::vector<QByteArray>& titles, const std::vector<QByteArray>& performers)
{
    constexpr qsizetype PackChars = 12;
    constexpr qsizetype Packs = 253 - 3;
    auto packs = [](const std::vector<QByteArray>& texts) {
        qsizetype chars = 0;
        bool any = false;
        for (const QByteArray& t : texts) {
            chars += t.size() + 1;
            any = any || !t.isEmpty();
        }
        // Each text counts its bytes plus a NUL. For example, "Album", "A" and "Song" make
        // 6+2+5=13 bytes, which is 2 packs; a kind whose texts are all empty costs nothing.
        return any ? (chars + PackChars - 1) / PackChars : 0;
    };
    return packs(titles) + packs(performers) <= Packs;
}

} // namespace

CueDisc DiscTextOf(const QStringList& albums, const QStringList& artists)
{
    // A disc text is kept only when every entry is the same non-empty string; an empty list or any
    // difference gives an empty text.
    auto common = [](const QStringList& texts) {
        if (texts.isEmpty() || texts.first().isEmpty())
            return QString();
        for (const QString& t : texts)
            if (t != texts.first())
                return QString();
        return texts.first();
    };
    return {common(albums), common(artists)};
}

QByteArray CueSheet(const QByteArray& binFileName, const std::vector<CueTrack>& tracks,
                    const CueDisc& disc, bool* textLeftOut)
{
    // Index 0 holds the disc's text, and track i's text sits at i+1.
    std::vector<QByteArray> titles{CdText(disc.title)};
    std::vector<QByteArray> performers{CdText(disc.performer)};
    for (const CueTrack& t : tracks) {
        titles.push_back(CdText(t.title));
        performers.push_back(CdText(t.performer));
    }
    const bool withText = CdTextFits(titles, performers);
    // All CD-TEXT is dropped together when it does not fit, while the FILE, TRACK and INDEX lines
    // stay.
    if (textLeftOut)
        *textLeftOut = !withText;
    QByteArray cue;
    auto text = [&](const char* indent, const char* command, const QByteArray& value) {
        // Empty texts write no line at all.
        if (withText && !value.isEmpty())
            cue += QByteArray(indent) + command + " \"" + value + "\"\r\n";
    };
    text("", "TITLE", titles[0]);
    text("", "PERFORMER", performers[0]);
    cue += "FILE \"" + binFileName + "\" BINARY\r\n";
    qint64 at = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        cue += QStringLiteral("  TRACK %1 AUDIO\r\n")
                   .arg(int(i) + 1, 2, 10, QLatin1Char('0'))
                   .toLatin1();
        text("    ", "TITLE", titles[i + 1]);
        text("    ", "PERFORMER", performers[i + 1]);
        // Track 1 starts at 00:00:00, and each later track starts at the sum of the frames of all
        // tracks before it.
        cue += "    INDEX 01 " + CueTime(at).toLatin1() + "\r\n";
        at += tracks[i].frames;
    }
    return cue;
}

BinCuePaths BinCueFor(const QString& imagePath)
{
    const QFileInfo info(imagePath);
    QString stem = imagePath;
    // Only the last suffix is replaced: "disc.iso" gives "disc.bin" and "disc.cue", "a.tar.gz"
    // gives "a.tar.bin", and a name without a suffix just gets ".bin" and ".cue" added.
    if (!info.suffix().isEmpty())
        stem.chop(info.suffix().size() + 1);
    return {stem + QStringLiteral(".bin"), stem + QStringLiteral(".cue")};
}

QStringList FfmpegDecodeArguments(const QString& source, int channels)
{
    // "file:" keeps ffmpeg from reading a protocol or a device out of the name.
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),
                     QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-i"), QStringLiteral("file:") + source,
                     QStringLiteral("-map"), QStringLiteral("0:a:0"),
                     QStringLiteral("-vn")};
    // Mono sources are copied to both channels; everything else is mixed down to stereo by -ac 2.
    if (channels == 1)
        args << QStringLiteral("-af") << QStringLiteral("pan=stereo|c0=c0|c1=c0");
    // Raw 44.1 kHz, 16-bit little-endian stereo samples go to standard output, with no header.
    args << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-ar")
         << QStringLiteral("44100") << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le")
         << QStringLiteral("-f") << QStringLiteral("s16le") << QStringLiteral("pipe:1");
    return args;
}

QStringList CdrskinBurnArguments(const QString& drive, const QString& cueFile)
{
    return {QStringLiteral("-v"), QStringLiteral("dev=") + drive, QStringLiteral("gracetime=0"),
            QStringLiteral("-sao"), QStringLiteral("-text"), QStringLiteral("cuefile=") + cueFile};
}

QStringList CdrskinAtipArguments(const QString& drive)
{
    return {QStringLiteral("dev=") + drive, QStringLiteral("-atip")};
}

std::optional<CdrskinProgress> ParseCdrskinProgress(const QByteArray& line)
{
    static const QRegularExpression re(
        QStringLiteral("Track\\s+(\\d+):\\s*(\\d+)\\s+of\\s+(\\d+)\\s+MB written"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(line));
    if (!m.hasMatch())
        return std::nullopt;
    // "Track 01: 12 of 345 MB written" gives track 1, 12 and 345; the pattern may match anywhere
    // in the line.
    return CdrskinProgress{m.captured(1).toInt(), m.captured(2).toLongLong(),
                           m.captured(3).toLongLong()};
}

std::optional<qint64> ParseAtipLeadOut(const QByteArray& line)
{
    static const QRegularExpression re(QStringLiteral("ATIP start of lead out:\\s*(\\d+)"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(line));
    if (!m.hasMatch())
        return std::nullopt;
    // "ATIP start of lead out: 12345" gives 12345; lines that do not match give no value.
    return m.captured(1).toLongLong();
}

} // namespace fardello
