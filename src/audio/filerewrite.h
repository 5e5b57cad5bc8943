#pragma once

// Rewriting a file as a sequence of new bytes and ranges of its old bytes. The result is
// written under a temporary name beside the file and renamed over it, so a failure never
// leaves half a file.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <variant>
#include <vector>

namespace fardello {

struct TFileRange {
    qint64 start = 0;
    qint64 end = 0; // one past the last byte
};
using TFilePiece = std::variant<QByteArray, TFileRange>;

// Answers false (leaving the file as it was) when anything fails.
bool RewriteFile(const QString& fileName, const std::vector<TFilePiece>& pieces);

} // namespace fardello
