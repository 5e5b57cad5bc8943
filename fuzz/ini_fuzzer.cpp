// The portable settings file: its two sections read as the program reads them, then one
// value changed in memory.

#include "memoryfile.h"

#include "util/inifile.h"

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input;
    input.Load(data, size);
    IniFile ini(input.Path());
    for (const QString& name : ini.ReadSection(QStringLiteral("Settings")))
        ini.ReadString(QStringLiteral("Settings"), name, QString());
    for (const QString& name : ini.ReadSection(QStringLiteral("Settings_DWORD")))
        ini.ReadInteger(QStringLiteral("Settings_DWORD"), name, 0);
    ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Langue"), QStringLiteral("1036"));
    return 0;
}
