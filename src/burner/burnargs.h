#pragma once

// The burner's command line: what Fardello passes ("/datafl" or "/cdaudio" with a project
// file, optionally "/isoonly=" with an image path, "/capacity=" with the medium's planned
// size, "/language=" with its language pack and "/outcome=" with a file for the job's outcome)
// and the options of this platform (--batch, --drive, --catalog).

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace fardello {

struct BurnRequest {
    enum Kind { Data, Audio };
    Kind kind = Data;
    QString project;
    // Write an image (Data: ISO 9660; Audio: a BIN/CUE pair beside it) instead of burning.
    QString isoOnly;
    // The medium's capacity the plan was made for: bytes for data, seconds for audio.
    std::optional<qint64> capacity;
    // Progress on stdout and an exit code, no window.
    bool batch = false;
    // The drive to burn on (as xorriso names it: /dev/sr0, stdio:/path); empty to choose.
    QString drive;
    // The language pack whose texts the burner shows; empty for English.
    QString language;
    // Where the outcome goes when the job ends: its sentence, whatever the exit code says.
    QString outcome;
    // The archive catalog a medium written and checked is recorded in; empty for the
    // program's own (the caller decides where that is).
    QString catalog;
};

enum : int { BurnExitOk = 0, BurnExitFailed = 1, BurnExitUsage = 2 };

// Switch words ignore letter case, as they do on the burner's home platform. Paths are made
// absolute against workingFolder, so that the burner depends on no working folder afterwards.
// On a mistake answers no value and the reason in error.
std::optional<BurnRequest> ParseBurnArguments(const QStringList& args, QString& error,
                                              const QString& workingFolder = QString());

QString BurnUsage();

} // namespace fardello
