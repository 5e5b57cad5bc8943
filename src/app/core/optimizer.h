#pragma once

// The "Optimize" run: checks, sort, packing, waste lines and statistics. The results dialog and
// the command line both show what it answers.

#include "app/core/packer.h"
#include "app/core/resultset.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace fardello {

class DispatchList;

struct OptimizeRun {
    enum class Status {
        Done,
        NoFiles, // "No files to optimize"
        InvalidCapacity, // "Invalid custom size" (or too large to count with); the window
                         // opens the Settings dialog
        TooBig, // an item heavier than the medium; tooBig names it
        Unpackable, // weights the packer cannot take (none should reach it)
    };
    Status status = Status::NoFiles;
    // The message the user sees when the run stops (translated).
    QString message;
    TreeNode* tooBig = nullptr;

    qint64 capacity = 0;
    qint64 mediaCount = 0;
    qint64 minimumLeft = 0;
    qint64 maximumLeft = 0;
    qint64 totalWeight = 0;
    // "CD #1 : 0.00 %", one per medium.
    QStringList wasteLines;
    // The statistics labels: total (the main window's total text), used, global, minimum and
    // maximum waste.
    QString totalText;
    QString usedText;
    QString globalWasteText;
    QString minimumWasteText;
    QString maximumWasteText;
    // A data run that filled the media to the byte, without room for the file system: such
    // media may not fit a disc.
    bool withoutFileSystemRoom = false;

    bool ok() const { return status == Status::Done; }
};

// The packing step: weights heaviest first and the capacity in, media out (PackMedia's
// contract). The "Fewest media" mode passes its own; none means the first-fit pass.
using MediaPacker = std::function<PackResult(const std::vector<qint64>& weightsHeaviestFirst, qint64 capacity)>;

// Runs the optimiser over the top-level items of the list and fills results (cleared first).
// The list's top level is left sorted heaviest first with the Placed flags set; in Audio mode
// it keeps its order, and so do the tracks on each CD.
OptimizeRun Optimize(DispatchList& list, ResultSet& results, const MediaPacker& packer = {});

} // namespace fardello
