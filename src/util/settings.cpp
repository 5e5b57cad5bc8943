#include "util/settings.h"

#include "util/inifile.h"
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
    return Registry::WriteValue(RegRoot::CurrentUser, QLatin1String(ProgramKeyPath), name,
                                RegValue::String(value));
}

bool WriteSettingInt(const QString& name, int value)
{
    return WriteSetting(name, QString::number(value));
}

bool WriteSettingBool(const QString& name, bool value)
{
    return WriteSetting(name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

namespace {

const QString StringSection = QStringLiteral("Settings");
const QString DWordSection = QStringLiteral("Settings_DWORD");

// A key name is one level below the company key, never the company key itself.
QString ProgramKeyOf(const QString& keyName)
{
    if (keyName.isEmpty() || keyName.contains(QLatin1Char('\\')))
        return {};
    return QLatin1String(CompanyKeyPath) + QLatin1Char('\\') + keyName;
}

} // namespace

void ImportSettingsFromIni(const QString& keyName, const QString& iniPath)
{
    const QString keyPath = ProgramKeyOf(keyName);
    if (keyPath.isEmpty())
        return;
    RegistryHive hive = RegistryHive::Load(RegRoot::CurrentUser);
    RegKey* key = hive.CreateKey(keyPath);
    if (!key)
        return;
    const IniFile ini(iniPath);
    for (const QString& name : ini.ReadSection(StringSection))
        key->SetValue(name, RegValue::String(ini.ReadString(StringSection, name, QString())));
    for (const QString& name : ini.ReadSection(DWordSection))
        key->SetValue(
            name, RegValue::DWord(static_cast<quint32>(ini.ReadInteger(DWordSection, name, 0))));
    // All values arrive in one write, or none does.
    hive.Save();
}

bool ExportSettingsToIni(const QString& keyName, const QString& iniPath)
{
    const QString keyPath = ProgramKeyOf(keyName);
    if (keyPath.isEmpty())
        return false;
    RegistryHive hive = RegistryHive::Load(RegRoot::CurrentUser);
    const RegKey* key = hive.FindKey(keyPath);
    if (!key) {
        if (!hive.CreateKey(keyPath) || !hive.Save())
            return false;
        key = hive.FindKey(keyPath);
    }
    IniFile ini(iniPath);
    if (!ini.Readable())
        return false;
    for (const QString& name : key->ValueNames()) {
        const RegValue& value = *key->Value(name);
        bool ok = true;
        if (value.type == REG_SZ)
            ok = ini.WriteString(StringSection, name, value.text);
        else if (value.type == REG_DWORD)
            ok = ini.WriteInteger(DWordSection, name, static_cast<int>(value.dword));
        if (!ok)
            return false;
    }
    return !ini.Modified() || ini.UpdateFile();
}

void DeleteProgramKey(const QString& keyName)
{
    const QString keyPath = ProgramKeyOf(keyName);
    if (!keyPath.isEmpty())
        Registry::DeleteKeyTree(RegRoot::CurrentUser, keyPath);
}

void WriteCompanyValue(const QString& name, const QString& value)
{
    Registry::WriteValue(RegRoot::CurrentUser, QLatin1String(CompanyKeyPath), name,
                         RegValue::String(value));
}

void DeleteCompanyValue(const QString& name)
{
    RegistryHive hive = RegistryHive::Load(RegRoot::CurrentUser);
    RegKey* key = hive.CreateKey(QLatin1String(CompanyKeyPath));
    if (!key)
        return;
    key->DeleteValue(name);
    hive.Save();
}

void DeleteCompanyKeyIfEmpty()
{
    RegistryHive hive = RegistryHive::Load(RegRoot::CurrentUser);
    const RegKey* key = hive.FindKey(QLatin1String(CompanyKeyPath));
    if (!key || key->HasSubKeys() || key->HasValues())
        return;
    hive.DeleteKeyTree(QLatin1String(CompanyKeyPath));
    // "SOFTWARE" is there only because the company key was made below it: left empty, it
    // would be the one trace of a portable run.
    const QString parent = QString::fromLatin1(CompanyKeyPath).section(QLatin1Char('\\'), 0, 0);
    const RegKey* software = hive.FindKey(parent);
    if (software && !software->HasSubKeys() && !software->HasValues())
        hive.DeleteKeyTree(parent);
    hive.Save();
}

} // namespace fardello
