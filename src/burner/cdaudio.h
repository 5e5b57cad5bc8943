#pragma once

// Audio CDs as pure texts and numbers: CD frames, the CUE sheet of a BIN/CUE pair, and the
// argument vectors and progress lines of ffmpeg (decoding) and cdrskin (burning).

#include "app/core/formatting.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace fardello {

// One CD frame (sector) of audio: 1/75 s (CdFramesPerSecond) of 16-bit stereo at 44.1 kHz.
inline constexpr qint64 CdFrameBytes = 2352;
// The shortest track audio CDs allow: 4 seconds.
inline constexpr qint64 ShortestTrackFrames = 4 * CdFramesPerSecond;

// Whole frames a track of this many PCM bytes takes (the last one padded with silence).
qint64 FramesForBytes(qint64 pcmBytes);
// "mm:ss:ff" of a frame count, as CUE sheets write positions.
QString CueTime(qint64 frames);
// "m:ss" of a frame count, as players show a playing time (whole seconds, cut).
QString PlayingTime(qint64 frames);

// A track of the sheet: its frames and its CD-TEXT (empty for none).
struct CueTrack {
    qint64 frames = 0;
    QString title;
    QString performer;
};
// The disc's own CD-TEXT.
struct CueDisc {
    QString title;
    QString performer;
};
// The disc's title and performer from its tracks' album and artist tags, each where every
// track agrees.
CueDisc DiscTextOf(const QStringList& albums, const QStringList& artists);

// The CUE sheet of one BINARY (little-endian) file holding the tracks one after the other,
// each starting on a frame; its name goes in as the bytes it has on disk. TITLE and PERFORMER
// lines carry the CD-TEXT (ISO 8859-1, which CD-TEXT holds, at most 80 characters) unless it
// does not fit the lead-in, where it is left out (textLeftOut says so).
QByteArray CueSheet(const QByteArray& binFileName, const std::vector<CueTrack>& tracks,
                    const CueDisc& disc = {}, bool* textLeftOut = nullptr);

// The pair written for "/isoonly=I": I with its extension replaced by .bin and .cue.
struct BinCuePaths {
    QString bin;
    QString cue;
};
BinCuePaths BinCueFor(const QString& imagePath);

// ffmpeg decoding one source to raw CD audio (s16le, 44.1 kHz, stereo) on its standard output.
// A mono source goes to both channels at its full level (a plain downmix would put it 3 dB
// lower, as a centre channel).
QStringList FfmpegDecodeArguments(const QString& source, int channels);

// cdrskin burning a CUE sheet in disc-at-once mode on a drive, with its CD-TEXT.
QStringList CdrskinBurnArguments(const QString& drive, const QString& cueFile);
// cdrskin telling the blank's capacity.
QStringList CdrskinAtipArguments(const QString& drive);

// "Track 01:   12 of   45 MB written (fifo 100%) [buf  99%]   4.0x."
struct CdrskinProgress {
    int track = 0;
    qint64 writtenMB = 0;
    qint64 totalMB = 0;
};
std::optional<CdrskinProgress> ParseCdrskinProgress(const QByteArray& line);
// "ATIP start of lead out: 359849 (79:59/74)" -> frames the blank holds.
std::optional<qint64> ParseAtipLeadOut(const QByteArray& line);

} // namespace fardello
