#pragma once

// Named string settings under "SOFTWARE\Tarnwell\Fardello" of the current user's hive.

#include <QString>

namespace fardello {

inline constexpr const char* CompanyKeyPath = "SOFTWARE\\Tarnwell";
inline constexpr const char* ProgramKeyPath = "SOFTWARE\\Tarnwell\\Fardello";

// The value's text, or the empty text when it does not exist.
QString ReadSetting(const QString& name);
bool WriteSetting(const QString& name, const QString& value);
bool WriteSettingInt(const QString& name, int value);
bool WriteSettingBool(const QString& name, bool value);

} // namespace fardello
