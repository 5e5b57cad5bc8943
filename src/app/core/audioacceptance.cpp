#include "app/core/audioacceptance.h"

#include "util/log.h"

#include <cmath>

namespace fardello {

std::optional<qint64> WeighAudioFile(const QString& path, TKLog* log)
{
    // No reader is wired in yet: the facade recognises no file, so every file stays closed
    // and is refused as not valid.
    LogAdd(log, QByteArray("Rejecting file (not valid) : ") + path.toUtf8(), TKLog::Info);
    return std::nullopt;
}

qint64 DaysToWholeSeconds(double days)
{
    // nearbyint follows the current rounding mode, which is round-half-to-even by default.
    return static_cast<qint64>(std::nearbyint(days * 86400.0));
}

} // namespace fardello
