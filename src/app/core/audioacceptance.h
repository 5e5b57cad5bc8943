#pragma once

// The one place where the dispatch list meets the audio library: Audio mode weighs a file by
// its playing time in whole seconds.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace fardello {

class TKLog;

// Opens the file through the audio file facade and answers its playing time in whole seconds,
// or no value when the file is refused. Writes its own log lines ("Unable to open file : ...",
// "Rejecting file (not valid) : ..."); log may be null.
std::optional<qint64> WeighAudioFile(const QString& path, TKLog* log);

// A playing time in days (1.0 = 24 hours) as whole seconds, halves to the even neighbour.
qint64 DaysToWholeSeconds(double days);

} // namespace fardello
