#pragma once

// A small registry of keys and typed values, stored per root as a registry-export text file
// ("Windows Registry Editor Version 5.00"). Key and value names compare without regard to case.
// Every one-shot operation reads the hive file afresh and, when it changes something, writes it
// back atomically; a RegistryHive lets a caller change many values with one write.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace fardello {

enum class RegRoot { CurrentUser, LocalMachine };

// "HKEY_CURRENT_USER" / "HKEY_LOCAL_MACHINE".
QString RegRootName(RegRoot root);

// Value types, numbered as the registry numbers them (the number shows in "hex(n):").
inline constexpr quint32 REG_NONE = 0;
inline constexpr quint32 REG_SZ = 1;
inline constexpr quint32 REG_EXPAND_SZ = 2;
inline constexpr quint32 REG_BINARY = 3;
inline constexpr quint32 REG_DWORD = 4;
inline constexpr quint32 REG_MULTI_SZ = 7;
inline constexpr quint32 REG_QWORD = 11;

struct RegValue {
    quint32 type = REG_SZ;
    QString text;      // REG_SZ and REG_EXPAND_SZ
    quint32 dword = 0; // REG_DWORD
    QByteArray data;   // REG_BINARY, and the raw bytes of any type this layer does not interpret

    static RegValue String(const QString& text);
    static RegValue ExpandString(const QString& text);
    static RegValue DWord(quint32 value);
    static RegValue Binary(const QByteArray& bytes);

    friend bool operator==(const RegValue&, const RegValue&) = default;
};

// One key: its name, its values in creation order and its sub-keys in name order.
class RegKey {
  public:
    explicit RegKey(QString name = {}) : m_name(std::move(name)) {}
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    const QString& Name() const { return m_name; }

    RegKey* SubKey(const QString& name) const;
    // Answers the existing sub-key of that name or a new one; null for a name that cannot be a
    // key name (empty or holding a backslash).
    RegKey* CreateSubKey(const QString& name);
    bool DeleteSubKey(const QString& name); // with everything below it
    QStringList SubKeyNames() const;
    bool HasSubKeys() const { return !m_subKeys.empty(); }

    const RegValue* Value(const QString& name) const; // the empty name is the default value
    void SetValue(const QString& name, const RegValue& value);
    bool DeleteValue(const QString& name);
    QStringList ValueNames() const;
    bool HasValues() const { return !m_values.empty(); }

  private:
    QString m_name;
    std::vector<std::pair<QString, RegValue>> m_values;
    std::vector<std::unique_ptr<RegKey>> m_subKeys;
};

// The whole tree of one root, loaded from and saved to its hive file.
class RegistryHive {
  public:
    explicit RegistryHive(RegRoot root);

    // Reads the root's hive file. A missing file gives an empty hive; a file that cannot be
    // read gives an empty hive that refuses to save (so it is never overwritten by mistake);
    // a damaged file gives whatever could be parsed.
    static RegistryHive Load(RegRoot root);

    // Writes the hive atomically, creating its folder. When the file was damaged at load, the
    // old file is first kept beside it under the suffix ".damaged".
    bool Save();

    RegRoot Root() const { return m_root; }
    RegKey& RootKey() { return *m_rootKey; }
    const RegKey& RootKey() const { return *m_rootKey; }
    bool Damaged() const { return m_damaged; }

    // Paths are key names separated by backslashes, relative to the root ("SOFTWARE\Tarnwell").
    RegKey* FindKey(const QString& path) const;
    RegKey* CreateKey(const QString& path);
    bool DeleteKeyTree(const QString& path);

    // The registry-export text form.
    QByteArray ToText() const;
    // Fills the hive from text; lines that cannot be understood are skipped and counted.
    // Answers the number of skipped lines.
    int ParseText(const QByteArray& text);

  private:
    RegRoot m_root;
    std::unique_ptr<RegKey> m_rootKey;
    bool m_damaged = false;
    bool m_readOnly = false;
};

// The folder of the hive files: the override when one is set, else
// $XDG_CONFIG_HOME/Tarnwell (default ~/.config/Tarnwell). Looked up at every access.
QString RegistryFolder();
// Tests point the registry elsewhere; the empty text restores the default.
void SetRegistryFolderOverride(const QString& folder);
// HKEY_CURRENT_USER.reg / HKEY_LOCAL_MACHINE.reg in RegistryFolder().
QString HiveFilePath(RegRoot root);

// One-shot operations on the hive files.
namespace Registry {
bool KeyExists(RegRoot root, const QString& path);
bool CreateKey(RegRoot root, const QString& path);
std::optional<RegValue> ReadValue(RegRoot root, const QString& path, const QString& name);
// Writes into an existing key, or creates the key first when createKey is set.
bool WriteValue(RegRoot root, const QString& path, const QString& name, const RegValue& value,
                bool createKey = true);
bool DeleteValue(RegRoot root, const QString& path, const QString& name);
// Null when the key does not exist.
std::optional<QStringList> ValueNames(RegRoot root, const QString& path);
std::optional<QStringList> SubKeyNames(RegRoot root, const QString& path);
bool DeleteKeyTree(RegRoot root, const QString& path);
} // namespace Registry

} // namespace fardello
