#pragma once

// Named string settings under "SOFTWARE\Tarnwell\Fardello" of the current user's hive, and the
// portable settings file that carries them between runs when the program is not installed.

#include <QString>

namespace fardello {

inline constexpr const char* CompanyKeyPath = "SOFTWARE\\Tarnwell";
inline constexpr const char* ProgramKeyPath = "SOFTWARE\\Tarnwell\\Fardello";
inline constexpr const char* ProgramKeyName = "Fardello";
inline constexpr const char* SettingsFileName = "settings.ini";

// The value's text, or the empty text when it does not exist. Opens the key, creating it.
QString ReadSetting(const QString& name);
// False when the key cannot be opened or created, or the value cannot be stored.
bool WriteSetting(const QString& name, const QString& value);
bool WriteSettingInt(const QString& name, int value);
bool WriteSettingBool(const QString& name, bool value);

// Copies the sections "Settings" (strings) and "Settings_DWORD" (32-bit integers) of the ini
// file into "SOFTWARE\Tarnwell\" + keyName. Values the file does not name stay untouched. A
// file that cannot be read (or is larger than MaxHiveSize) is reported and left as it is; false
// then, or when the values cannot be stored.
bool ImportSettingsFromIni(const QString& keyName, const QString& iniPath);
// Copies the key's string and 32-bit integer values into the ini file; other types are skipped.
// False when the key cannot be opened, the file cannot be written (it is then unchanged) or
// does not read back with every value: only then may the key be deleted.
bool ExportSettingsToIni(const QString& keyName, const QString& iniPath);
// Deletes "SOFTWARE\Tarnwell\" + keyName with everything below it.
void DeleteProgramKey(const QString& keyName);

// The company key "SOFTWARE\Tarnwell" holds one value per program: where it ran last.
void WriteCompanyValue(const QString& name, const QString& value);
void DeleteCompanyValue(const QString& name);
// Deletes the company key when it has neither sub-keys nor values.
void DeleteCompanyKeyIfEmpty();

} // namespace fardello
