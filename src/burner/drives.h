#pragma once

// The drives that can burn, as xorriso finds them.

#include "burner/xorrisotext.h"

#include <vector>

namespace fardello {

// Runs "xorriso -devices" (bounded in time). An empty list with error set when xorriso could not
// run; an empty list without error when it found no drive.
std::vector<XorrisoDrive> ListDrives(QString& error,
                                     const QString& xorriso = QStringLiteral("xorriso"));

} // namespace fardello
