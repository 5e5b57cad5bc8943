#include "burner/cdaudio.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace fardello {

qint64 FramesForBytes(qint64 pcmBytes)
{
    return pcmBytes <= 0 ? 0 : (pcmBytes + CdFrameBytes - 1) / CdFrameBytes;
}

QString CueTime(qint64 frames)
{
    const qint64 ff = frames % CdFramesPerSecond;
    const qint64 seconds = frames / CdFramesPerSecond;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(ff, 2, 10, QLatin1Char('0'));
}

QByteArray CueSheet(const QString& binFileName, const std::vector<qint64>& trackFrames)
{
    QByteArray cue = "FILE \"" + binFileName.toUtf8() + "\" BINARY\r\n";
    qint64 at = 0;
    int number = 0;
    for (const qint64 frames : trackFrames) {
        cue += QStringLiteral("  TRACK %1 AUDIO\r\n")
                   .arg(++number, 2, 10, QLatin1Char('0'))
                   .toLatin1();
        cue += "    INDEX 01 " + CueTime(at).toLatin1() + "\r\n";
        at += frames;
    }
    return cue;
}

BinCuePaths BinCueFor(const QString& imagePath)
{
    const QFileInfo info(imagePath);
    QString stem = imagePath;
    if (!info.suffix().isEmpty())
        stem.chop(info.suffix().size() + 1);
    return {stem + QStringLiteral(".bin"), stem + QStringLiteral(".cue")};
}

QStringList FfmpegDecodeArguments(const QString& source)
{
    // "file:" keeps ffmpeg from reading a protocol or a device out of the name.
    return {QStringLiteral("-nostdin"),  QStringLiteral("-hide_banner"),
            QStringLiteral("-loglevel"), QStringLiteral("error"),
            QStringLiteral("-i"),        QStringLiteral("file:") + source,
            QStringLiteral("-map"),      QStringLiteral("0:a:0"),
            QStringLiteral("-vn"),       QStringLiteral("-ac"),
            QStringLiteral("2"),         QStringLiteral("-ar"),
            QStringLiteral("44100"),     QStringLiteral("-c:a"),
            QStringLiteral("pcm_s16le"), QStringLiteral("-f"),
            QStringLiteral("s16le"),     QStringLiteral("pipe:1")};
}

QStringList CdrskinBurnArguments(const QString& drive, const QString& cueFile)
{
    return {QStringLiteral("-v"), QStringLiteral("dev=") + drive, QStringLiteral("gracetime=0"),
            QStringLiteral("-sao"), QStringLiteral("cuefile=") + cueFile};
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
    return CdrskinProgress{m.captured(1).toInt(), m.captured(2).toLongLong(),
                           m.captured(3).toLongLong()};
}

std::optional<qint64> ParseAtipLeadOut(const QByteArray& line)
{
    static const QRegularExpression re(QStringLiteral("ATIP start of lead out:\\s*(\\d+)"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(line));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toLongLong();
}

} // namespace fardello
