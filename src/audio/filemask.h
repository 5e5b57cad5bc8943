#pragma once

// File-name masks: "*" any run of characters (separators included), "?" one character,
// "[abc]" / "[a-z]" one character of the set ("[!...]" one not in it); letter case is
// ignored. The whole name must match.

#include <QString>

namespace fardello {

bool MatchesMask(const QString& name, const QString& mask);

} // namespace fardello
