#pragma once

// What the window needs of the platform layer, in one place: paths, system facts for the
// log header, the company value, the portable settings file and the close sequence.

#include <QString>

namespace fardello {

class TKLog;

QString ProgramFilePath();
// The per-user data folder, ending in a separator; created when missing.
QString DataFolderPath();
// The four version numbers of the program, joined by dots.
QString ProgramVersionText();
// The manual installed with the program (share/doc/fardello/manual.html beside its bin
// folder, in the build tree as in an installed copy), in the language of the interface when
// there is a translation (manual.fr.html, manual.de.html); empty when it is not there.
QString ManualFilePath();
// The language the manual is wanted in: a locale name such as "fr_FR", empty for English.
void SetManualLanguage(const QString& locale);

// Records where the program lives under the company key.
void WriteCompanyProgramValue(const QString& title, const QString& programPath);
// In portable use, the settings come from settings.ini beside the program.
void ImportPortableSettings();
// What closing the main window does to the settings and the data folder.
void RunCloseSequence(TKLog* log);

} // namespace fardello
