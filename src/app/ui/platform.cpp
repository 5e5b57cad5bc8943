#include "app/ui/platform.h"

#include "util/appfolders.h"
#include "util/fileops.h"
#include "util/installstate.h"
#include "util/settings.h"
#include "util/versionblock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace fardello {

QString ProgramFilePath()
{
    return QCoreApplication::applicationFilePath();
}

QString DataFolderPath()
{
    return DataFolder(ProgramFilePath(), QCoreApplication::applicationName());
}

QString ProgramVersionText()
{
    return FileVersionText(ProgramFilePath());
}

QString ManualFilePath()
{
    const QString path = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                         QStringLiteral("/../share/doc/fardello/manual.html"));
    return QFileInfo(path).isFile() ? path : QString();
}

void WriteCompanyProgramValue(const QString& title, const QString& programPath)
{
    WriteCompanyValue(title, programPath);
}

void ImportPortableSettings()
{
    ImportSettingsIfPortable(ProgramFilePath());
}

void RunCloseSequence(TKLog* log)
{
    RunCloseSequence(ProgramFilePath(), log, QCoreApplication::applicationName());
}

} // namespace fardello
