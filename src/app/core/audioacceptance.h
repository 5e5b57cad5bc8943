#pragma once

// The one place where the dispatch list meets the audio library: Audio mode weighs a file by
// its playing time in CD frames (1/75 s), each track rounded up to whole frames as a CD lays
// it out. The burner reads its tracks through the same door, so plan and disc agree.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace fardello {

class TKLog;

// What the burner needs of a track besides its sound.
struct AudioTrackInfo {
    qint64 frames = 0;
    int channels = 0;
    QString title;
    QString artist;
    QString album;
};

// Opens the file through the audio file facade; no value when the file is refused. Writes its
// own log lines ("Unable to open file : ...", "Rejecting file (not valid) : ..."); log may be
// null.
std::optional<AudioTrackInfo> ReadAudioTrack(const QString& path, TKLog* log);
// The weight of Audio mode: the track's CD frames.
std::optional<qint64> WeighAudioFile(const QString& path, TKLog* log);

// A playing time in days (1.0 = 24 hours) as whole seconds, halves to the even neighbour.
qint64 DaysToWholeSeconds(double days);
// A playing time in days as whole CD frames, a part of a frame counting as one.
qint64 DaysToCdFrames(double days);

} // namespace fardello
