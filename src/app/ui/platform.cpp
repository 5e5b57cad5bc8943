/*
 * Thin wrappers that pass the running program's own file path and application name to the utility
 * functions for the data folder, version text, portable settings and close sequence. The one piece
 * of state is the manual language: SetManualLanguage sets it and every later ManualFilePath call
 * reads it.
 */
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

namespace {
QString g_manualLanguage;
}

void SetManualLanguage(const QString& locale)
{
    g_manualLanguage = locale;
}

QString ManualFilePath()
{
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                           QStringLiteral("/../share/doc/fardello")) + QLatin1Char('/');
    // "fr_FR" -> manual.fr.html; English and languages without a translation get manual.html.
    const QString language = g_manualLanguage.section(QLatin1Char('_'), 0, 0).toLower();
    // section takes the text before the first underscore, or the whole name when there is none, so
    // "de" and "de_AT" both look for manual.de.html. A missing translation falls back to
    // manual.html.
    if (!language.isEmpty() && language != QLatin1String("en")) {
        const QString translated = folder + QStringLiteral("manual.%1.html").arg(language);
        if (QFileInfo(translated).isFile())
            return translated;
    }
    const QString path = folder + QStringLiteral("manual.html");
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
    // With three arguments this calls the utility overload, not this function.
    RunCloseSequence(ProgramFilePath(), log, QCoreApplication::applicationName());
}

} // namespace fardello
