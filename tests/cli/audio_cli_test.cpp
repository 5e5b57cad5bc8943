// Audio mode end to end: the audio acceptance over real files, and fardello-pack --audio
// --list over a folder of files made by real encoders.

#include "app/core/audioacceptance.h"
#include "util/log.h"

#include "audio/audiofixtures.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <map>

using namespace fardello;
using namespace fixtures;

namespace {

// Log lines without their time stamps, oldest first: "Level\tmessage".
QStringList Lines(const TKLog& log)
{
    QStringList out;
    for (auto it = log.Lines().rbegin(); it != log.Lines().rend(); ++it) {
        const QList<QByteArray> parts = it->split('\t');
        out << QString::fromUtf8(parts.first() + '\t' + parts.mid(2).join('\t'));
    }
    return out;
}

} // namespace

TEST(WeighAudioFile, HalvesRoundToTheEvenSecond)
{
    EXPECT_EQ(DaysToWholeSeconds(183.5 / 86400.0), 184);
    EXPECT_EQ(DaysToWholeSeconds(184.5 / 86400.0), 184);
    EXPECT_EQ(DaysToWholeSeconds(180.0 / 86400.0), 180);
    EXPECT_EQ(DaysToWholeSeconds(0.49 / 86400.0), 0);
}

TEST(WeighAudioFile, WeighsReadableFilesWithoutLogLines)
{
    TestDir dir;
    TKLog log(dir.file(QStringLiteral("f.log")), false, 10000, false);
    // 183.5 seconds of 8 kHz 8-bit mono: a tie that goes to the even 184.
    const QString wav = dir.write(QStringLiteral("half.wav"),
                                  Riff(Chunk("fmt ", FmtBody(1, 1, 8000, 8)) + ChunkWithSize("data", 1468000, QByteArray(16, '\0'))));
    EXPECT_EQ(WeighAudioFile(wav, &log), std::optional<qint64>(184));
    const QString mp3 = dir.write(QStringLiteral("a.mp3"), MpegFrames(kMp3Word, 417, 1000));
    EXPECT_EQ(WeighAudioFile(mp3, &log), std::optional<qint64>(26));
    EXPECT_TRUE(Lines(log).isEmpty());
}

TEST(WeighAudioFile, RefusalsAndTheirLogLines)
{
    TestDir dir;
    const QString broken = dir.write(QStringLiteral("broken.wav"), "not a wave at all");
    const QString unknown = dir.write(QStringLiteral("clip.mpa"), MpegFrames(kMp3Word, 417, 100));
    const QString later = dir.write(QStringLiteral("clip.ogg"), QByteArray(100, 'x'));
    const QString noRate = dir.write(QStringLiteral("norate.wav"), Riff(Chunk("fmt ", FmtBody(1, 0, 44100, 16)) + Chunk("data", QByteArray(8, '\0'))));
    const QString zeroRate = dir.write(QStringLiteral("zero.wav"), Riff(Chunk("fmt ", FmtBody(1, 2, 0, 16)) + Chunk("data", QByteArray(8, '\0'))));
    const QString badMp3 = dir.write(QStringLiteral("bad.mp3"), QByteArray(5000, '\0'));
    const QString reject = QStringLiteral("Info\tRejecting file (not valid) : ");
    struct Case {
        QString path;
        QStringList lines;
    };
    const Case cases[] = {
        // A reader that raises is tried twice and each failure is logged.
        {broken, {QStringLiteral("Error\tUnable to open file : %1 [Bad .wav format. RIFF chunk not found]").arg(broken),
                  QStringLiteral("Error\tUnable to open file : %1 [Bad .wav format. RIFF chunk not found]").arg(broken),
                  reject + broken}},
        {badMp3, {QStringLiteral("Error\tUnable to open file : %1 [Invalid MPEG file %1]").arg(badMp3),
                  QStringLiteral("Error\tUnable to open file : %1 [Invalid MPEG file %1]").arg(badMp3), reject + badMp3}},
        // Names the façade does not recognise, and formats without a reader yet: no error, not valid.
        {unknown, {reject + unknown}},
        {later, {reject + later}},
        // A file without a byte rate opens but has no playing time: refused, not weighed as infinite.
        {noRate, {QStringLiteral("Error\tUnable to open file : %1 [Bad audio format. Invalid byte rate]").arg(noRate), reject + noRate}},
        // A sample rate of 0 fails while the chain is built, so on both attempts.
        {zeroRate, {QStringLiteral("Error\tUnable to open file : %1 [Invalid sample rate 0]").arg(zeroRate),
                    QStringLiteral("Error\tUnable to open file : %1 [Invalid sample rate 0]").arg(zeroRate), reject + zeroRate}},
    };
    for (const Case& c : cases) {
        TKLog log(dir.file(QStringLiteral("r.log")), false, 10000, false);
        EXPECT_EQ(WeighAudioFile(c.path, &log), std::nullopt) << c.path.toStdString();
        EXPECT_EQ(Lines(log), c.lines);
    }
    EXPECT_EQ(WeighAudioFile(broken, nullptr), std::nullopt);
}
