#include "util/settings.h"

#include "util/inifile.h"
#include "util/registry.h"

#include <utility>

namespace fardello {

QString ReadSetting(const QString& name)
{
    bool keyExists = false;
    QString text;
    Registry::Read(RegRoot::CurrentUser, [&](const RegistryHive& hive) {
        const RegKey* key = hive.FindKey(QLatin1String(ProgramKeyPath));
        keyExists = key != nullptr;
        const RegValue* value = key ? key->Value(name) : nullptr;
        // Settings are strings; a value of another type is not converted.
        if (value && value->type == REG_SZ)
            text = value->text;
    });
    // Opening the key creates it; a hive that cannot be written still reads as empty.
    if (!keyExists)
        Registry::CreateKey(RegRoot::CurrentUser, QLatin1String(ProgramKeyPath));
    return text;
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

bool ImportSettingsFromIni(const QString& keyName, const QString& iniPath)
{
    const QString keyPath = ProgramKeyOf(keyName);
    if (keyPath.isEmpty())
        return false;
    const IniFile ini(iniPath);
    if (!ini.Readable()) {
        ReportRegistryProblem(QStringLiteral("Settings file cannot be read, settings are not saved : ") +
                              iniPath);
        return false;
    }
    // All values arrive in one write, or none does.
    return Registry::Modify(RegRoot::CurrentUser, [&](RegistryHive& hive) {
        RegKey* key = hive.CreateKey(keyPath);
        if (!key)
            return false;
        for (const QString& name : ini.ReadSection(StringSection))
            key->SetValue(name, RegValue::String(ini.ReadString(StringSection, name, QString())));
        for (const QString& name : ini.ReadSection(DWordSection))
            key->SetValue(name, RegValue::DWord(
                                    static_cast<quint32>(ini.ReadInteger(DWordSection, name, 0))));
        return true;
    });
}

bool ExportSettingsToIni(const QString& keyName, const QString& iniPath)
{
    const QString keyPath = ProgramKeyOf(keyName);
    if (keyPath.isEmpty() || !Registry::CreateKey(RegRoot::CurrentUser, keyPath))
        return false;
    IniFile ini(iniPath);
    if (!ini.Readable())
        return false;
    // What the file must hold afterwards, to be checked once it is written.
    QList<std::pair<QString, RegValue>> exported;
    bool ok = true;
    Registry::Read(RegRoot::CurrentUser, [&](const RegistryHive& hive) {
        const RegKey* key = hive.FindKey(keyPath);
        if (!key) {
            ok = false;
            return;
        }
        for (const QString& name : key->ValueNames()) {
            const RegValue& value = *key->Value(name);
            if (value.type == REG_SZ)
                ok = ok && ini.WriteString(StringSection, name, value.text);
            else if (value.type == REG_DWORD)
                ok = ok && ini.WriteInteger(DWordSection, name, static_cast<int>(value.dword));
            else
                continue;
            exported.append({name, value});
        }
    });
    if (!ok || (ini.Modified() && !ini.UpdateFile()))
        return false;
    // The file read back whole, or the settings stay where they are.
    const IniFile written(iniPath);
    if (!written.Readable())
        return false;
    for (const auto& [name, value] : exported) {
        // Defaults no written value can have: a line never holds a line break.
        const bool same =
            value.type == REG_SZ
                ? written.ReadString(StringSection, name, QStringLiteral("\n")) == value.text
                : written.ReadString(DWordSection, name, QStringLiteral("\n")) ==
                      QString::number(static_cast<int>(value.dword)) ||
                      written.ReadInteger(DWordSection, name, ~static_cast<int>(value.dword)) ==
                          static_cast<int>(value.dword);
        if (!same)
            return false;
    }
    return true;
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
    Registry::DeleteValue(RegRoot::CurrentUser, QLatin1String(CompanyKeyPath), name);
}

void DeleteCompanyKeyIfEmpty()
{
    Registry::Modify(RegRoot::CurrentUser, [](RegistryHive& hive) {
        const RegKey* key = hive.FindKey(QLatin1String(CompanyKeyPath));
        if (!key || key->HasSubKeys() || key->HasValues())
            return false;
        hive.DeleteKeyTree(QLatin1String(CompanyKeyPath));
        // "SOFTWARE" is there only because the company key was made below it: left empty, it
        // would be the one trace of a portable run.
        const QString parent = QString::fromLatin1(CompanyKeyPath).section(QLatin1Char('\\'), 0, 0);
        const RegKey* software = hive.FindKey(parent);
        if (software && !software->HasSubKeys() && !software->HasValues())
            hive.DeleteKeyTree(parent);
        return true;
    });
}

} // namespace fardello
