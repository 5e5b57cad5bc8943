#pragma once

// Audio CDs as pure texts and numbers: CD frames, the CUE sheet of a BIN/CUE pair, and the
// argument vectors and progress lines of ffmpeg (decoding) and cdrskin (burning).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace fardello {

// One CD frame (sector) of audio: 1/75 s of 16-bit stereo at 44.1 kHz.
inline constexpr qint64 CdFrameBytes = 2352;
inline constexpr qint64 CdFramesPerSecond = 75;

// Whole frames a track of this many PCM bytes takes (the last one padded with silence).
qint64 FramesForBytes(qint64 pcmBytes);
// "mm:ss:ff" of a frame count, as CUE sheets write positions.
QString CueTime(qint64 frames);

// The CUE sheet of one BINARY (little-endian) file holding the tracks one after the other,
// each starting on a frame.
QByteArray CueSheet(const QString& binFileName, const std::vector<qint64>& trackFrames);

// The pair written for "/isoonly=I": I with its extension replaced by .bin and .cue.
struct BinCuePaths {
    QString bin;
    QString cue;
};
BinCuePaths BinCueFor(const QString& imagePath);

// ffmpeg decoding one source to raw CD audio (s16le, 44.1 kHz, stereo) on its standard output.
QStringList FfmpegDecodeArguments(const QString& source);

// cdrskin burning a CUE sheet in disc-at-once mode on a drive.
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
