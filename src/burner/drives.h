#pragma once

// The drives that can burn, as xorriso finds them.

#include "burner/xorrisotext.h"

#include <QStringList>
#include <optional>
#include <vector>

namespace fardello {

// The arguments of "xorriso -devices" in packet form, and the drive one line of its output
// names, if any.
QStringList DriveListArguments();
std::optional<XorrisoDrive> DriveFromOutputLine(const QByteArray& line);

// Runs "xorriso -devices" (bounded in time). An empty list with error set when xorriso could not
// run; an empty list without error when it found no drive.
std::vector<XorrisoDrive> ListDrives(QString& error,
                                     const QString& xorriso = QStringLiteral("xorriso"));

} // namespace fardello
