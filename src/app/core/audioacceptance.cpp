#include "app/core/audioacceptance.h"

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

std::optional<qint64> WeighAudioFile(const QString& path, TKLog* log)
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
    double days = 0;
    try {
        days = audio.GetDuration();
    } catch (const std::exception& e) {
        LogUnableToOpen(log, path, e);
        LogRejecting(log, path);
        return std::nullopt;
    }
    const double seconds = days * 86400.0;
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 9.0e18) {
        LogUnableToOpen(log, path, Exception(QStringLiteral("Invalid playing time")));
        LogRejecting(log, path);
        return std::nullopt;
    }
    return DaysToWholeSeconds(days);
}

qint64 DaysToWholeSeconds(double days)
{
    // nearbyint follows the current rounding mode, which is round-half-to-even by default.
    return static_cast<qint64>(std::nearbyint(days * 86400.0));
}

} // namespace fardello
