#pragma once

// fardello-archive: finding files on the media written, listing, forgetting, exporting and
// checking them, from the command line.

#include <QString>
#include <QStringList>

#include <cstdio>

namespace fardello {

// Exit codes: ArchiveNotFound when find found nothing, ArchiveDamaged when check found damage.
enum : int { ArchiveOk = 0, ArchiveFailure = 1, ArchiveWrongArguments = 2, ArchiveNotFound = 3, ArchiveDamaged = 4 };

QString ArchiveUsage();

// Runs the command of args (without the program name); programFilePath decides where the
// catalog lies unless --catalog names it.
int RunArchive(const QStringList& args, const QString& programFilePath, std::FILE* out, std::FILE* err);

} // namespace fardello
