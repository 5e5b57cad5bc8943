#pragma once

// What the window's archive dialogs share: opening the catalog to read it (never creating it),
// and the words and formats they show a medium's facts in.

#include "archive/catalog.h"

#include <QString>

#include <memory>

namespace fardello {

// The catalog at path, opened without creating it. Null when there is none yet (missing set)
// or when it cannot be used (error holds why, naming the file).
std::unique_ptr<archive::Catalog> OpenCatalogToRead(const QString& path, bool& missing, QString& error);

// "Skip files already archived" (Settings, Data mode) is on.
bool SkipArchivedSetting();

// Catalog paths and names are stored as the bytes they came as.
QString ArchiveText(const std::string& bytes);
// A time in seconds since 1970, in the short local form of the locale.
QString ArchiveDate(qint64 seconds);
// "intact", "damage found", "could not check", in the language of the moment.
QString VerdictText(archive::CheckVerdict verdict);

} // namespace fardello
