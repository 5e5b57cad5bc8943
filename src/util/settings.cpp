#include "util/settings.h"

#include "util/registry.h"

namespace fardello {

QString ReadSetting(const QString& name)
{
    RegistryHive hive = RegistryHive::Load(RegRoot::CurrentUser);
    const RegKey* key = hive.FindKey(QLatin1String(ProgramKeyPath));
    if (!key) {
        // Opening the key creates it; a hive that cannot be written still reads as empty.
        hive.CreateKey(QLatin1String(ProgramKeyPath));
        hive.Save();
        return {};
    }
    const RegValue* value = key->Value(name);
    // Settings are strings; a value of another type is not converted.
    if (!value || value->type != REG_SZ)
        return {};
    return value->text;
}

bool WriteSetting(const QString& name, const QString& value)
{
    return Registry::WriteValue(RegRoot::CurrentUser, QLatin1String(ProgramKeyPath), name, RegValue::String(value));
}

bool WriteSettingInt(const QString& name, int value)
{
    return WriteSetting(name, QString::number(value));
}

bool WriteSettingBool(const QString& name, bool value)
{
    return WriteSetting(name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace fardello
