// The settings hive of the current user, loaded from one input and written back to text.

#include "memoryfile.h"

#include "util/registry.h"

#include <QFileInfo>

using namespace fardello;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile input;
    static const bool linked = [] {
        SetRegistryFolderOverride(input.Folder());
        input.LinkNamed(QFileInfo(HiveFilePath(RegRoot::CurrentUser)).fileName());
        return true;
    }();
    Q_UNUSED(linked);
    input.Load(data, size);
    RegistryHive hive = RegistryHive::Load(RegRoot::CurrentUser);
    if (const RegKey* key = hive.FindKey(QStringLiteral("SOFTWARE\\Tarnwell\\Fardello")))
        for (const QString& name : key->ValueNames())
            key->Value(name);
    // The text Save would write, read back.
    RegistryHive again(RegRoot::CurrentUser);
    again.ParseText(hive.ToText());
    return 0;
}
