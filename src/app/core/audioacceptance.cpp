#include "app/core/audioacceptance.h"

#include "app/core/formatting.h"
#include "audio/audiofile.h"
#include "audio/exceptions.h"
#include "util/log.h"

#include <cmath>
#include <exception>
#include <limits>

namespace fardello {

namespace {

QByteArray MessageOf(const std::exception& e)
{
    if (const auto* audioError = dynamic_cast<const Exception*>(&e))
        return audioError->Message().toUtf8();
    return QByteArray(e.what());
}

void LogUnableToOpen(TKLog* log, const QString& path, const std::exception& e)
{
    LogAdd(log, QByteArray("Unable to open file : ") + path.toUtf8() + " [" + MessageOf(e) + "]", TKLog::Error);
}

void LogRejecting(TKLog* log, const QString& path)
{
    LogAdd(log, QByteArray("Rejecting file (not valid) : ") + path.toUtf8(), TKLog::Info);
}

} // namespace

std::optional<AudioTrackInfo> ReadAudioTrack(const QString& path, TKLog* log)
{
    TAudioFile audio;
    audio.SetFileName(path);
    // A reader that raises gets one more chance; each failed attempt is logged.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            audio.Open();
            break;
        } catch (const std::exception& e) {
            if (!audio.FOpened)
                LogUnableToOpen(log, path, e);
        }
    }
    if (!audio.FOpened) {
        LogRejecting(log, path);
        return std::nullopt;
    }
    // A reader that opened but cannot tell a playing time (no byte rate, a file gone
    // meanwhile) refuses the file the same way rather than giving it a made-up weight.
    AudioTrackInfo info;
    double days = 0;
    try {
        days = audio.GetDuration();
        TAbstractAudioFile* reader = audio.Reader();
        info.channels = reader ? reader->GetChannels() : 0;
        if (reader) {
            info.title = reader->GetTag(QStringLiteral("TITLE")).trimmed();
            info.artist = reader->GetTag(QStringLiteral("ARTIST")).trimmed();
            info.album = reader->GetTag(QStringLiteral("ALBUM")).trimmed();
        }
    } catch (const std::exception& e) {
        LogUnableToOpen(log, path, e);
        LogRejecting(log, path);
        return std::nullopt;
    }
    const double seconds = days * 86400.0;
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 9.0e18 / double(CdFramesPerSecond)) {
        LogUnableToOpen(log, path, Exception(QStringLiteral("Invalid playing time")));
        LogRejecting(log, path);
        return std::nullopt;
    }
    info.frames = DaysToCdFrames(days);
    return info;
}

std::optional<qint64> WeighAudioFile(const QString& path, TKLog* log)
{
    const std::optional<AudioTrackInfo> track = ReadAudioTrack(path, log);
    return track ? std::optional<qint64>(track->frames) : std::nullopt;
}

qint64 DaysToWholeSeconds(double days)
{
    // nearbyint follows the current rounding mode, which is round-half-to-even by default.
    return static_cast<qint64>(std::nearbyint(days * 86400.0));
}

qint64 DaysToCdFrames(double days)
{
    // A track whose samples end a millionth of a frame into the next frame still ends there:
    // that much is the rounding of the division that made days, not sound.
    const double frames = days * 86400.0 * double(CdFramesPerSecond);
    return static_cast<qint64>(std::ceil(frames - 1e-6));
}

} // namespace fardello
