#pragma once

// A small registry of keys and typed values, stored per root as a registry-export text file
// ("Windows Registry Editor Version 5.00"). Key and value names compare without regard to case.
// The one-shot operations share one parsed copy of each hive, read again only when its file
// changed; a change takes an exclusive lock beside the hive, applies itself to the current file
// and writes it back atomically, so writers in several processes keep each other's values.
// Registry::Modify lets a caller change many values with one write.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <utility>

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

// The registry's own limits: a key name holds at most 255 characters, and keys nest at most
// 512 levels below their root. A hive file that goes past them is damaged.
inline constexpr int MaxKeyNameLength = 255;
inline constexpr int MaxKeyDepth = 512;
// A hive file larger than this is not read, and a hive that would grow past it is not written.
inline constexpr qint64 MaxHiveSize = 64 * 1024 * 1024;

// One key: its name, its values in creation order and its sub-keys in name order. Both are
// indexed by their case-folded name, so a key with many thousands of entries stays quick.
class RegKey {
  public:
    explicit RegKey(QString name = {}, int depth = 0) : m_name(std::move(name)), m_depth(depth) {}
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    const QString& Name() const { return m_name; }

    RegKey* SubKey(const QString& name) const;
    // Answers the existing sub-key of that name or a new one; null for a name that cannot be a
    // key name (empty, too long or holding a backslash) or below the deepest level.
    RegKey* CreateSubKey(const QString& name);
    bool DeleteSubKey(const QString& name); // with everything below it
    QStringList SubKeyNames() const;
    bool HasSubKeys() const { return !m_subKeys.empty(); }

    const RegValue* Value(const QString& name) const; // the empty name is the default value
    void SetValue(const QString& name, const RegValue& value);
    bool DeleteValue(const QString& name);
    QStringList ValueNames() const;
    bool HasValues() const { return !m_values.empty(); }

    // The sub-keys in name order, without copying their names.
    void ForEachSubKey(const std::function<void(const RegKey&)>& visit) const;

  private:
    using ValueList = std::list<std::pair<QString, RegValue>>;
    QString m_name;
    int m_depth = 0;
    ValueList m_values;
    QHash<QString, ValueList::iterator> m_valueIndex;
    std::map<QString, std::unique_ptr<RegKey>> m_subKeys;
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
    // old file is first kept beside it under the suffix ".damaged". A hive that would pass
    // MaxHiveSize is not written (the file stays as it was, and the refusal is reported). A hive
    // left without keys and values removes its file instead, and the folder when it is empty.
    bool Save();

    RegRoot Root() const { return m_root; }
    RegKey& RootKey() { return *m_rootKey; }
    const RegKey& RootKey() const { return *m_rootKey; }
    bool Damaged() const { return m_damaged; }
    // Why the last Save failed ("No space left on device"), empty after a success.
    const QString& SaveError() const { return m_saveError; }

    // Paths are key names separated by backslashes, relative to the root ("SOFTWARE\Tarnwell").
    RegKey* FindKey(const QString& path) const;
    RegKey* CreateKey(const QString& path);
    bool DeleteKeyTree(const QString& path);

    // The registry-export text form. Keys that hold no values but have sub-keys are implied by
    // their sub-keys' lines and are not written on their own. With a limit, writing stops once
    // the text has passed it (the answer is then longer than the limit, and incomplete).
    QByteArray ToText(qint64 limit = -1) const;
    // Fills the hive from text; lines that cannot be understood are skipped and counted, and so
    // are keys past the registry's limits with their values. Answers the number of skipped lines.
    int ParseText(const QByteArray& text);

  private:
    RegRoot m_root;
    std::unique_ptr<RegKey> m_rootKey;
    bool m_damaged = false;
    bool m_readOnly = false;
    QString m_saveError;
};

// The folder of the hive files: the override when one is set, else
// $XDG_CONFIG_HOME/Tarnwell (default ~/.config/Tarnwell). Looked up at every access.
QString RegistryFolder();
// Tests point the registry elsewhere; the empty text restores the default.
void SetRegistryFolderOverride(const QString& folder);
// HKEY_CURRENT_USER.reg / HKEY_LOCAL_MACHINE.reg in RegistryFolder().
QString HiveFilePath(RegRoot root);

// Damage found in a hive file and writes refused, one line each (a damaged file is reported
// once, not at every read). Until a handler is set the lines wait; setting one hands it the
// waiting lines first. An empty handler makes them wait again.
void SetRegistryReportHandler(std::function<void(const QString& line)> handler);
// Hands a line of the settings layer's own to the same handler.
void ReportRegistryProblem(const QString& line);

// Why the last one-shot change failed to be stored ("No space left on device").
QString LastRegistryWriteError();
// Told once per run, with the system's reason, when a one-shot change (a setting, the language,
// where the program ran) cannot be stored: a full disk, an unreadable hive. A failure before a
// handler is set waits for it.
void SetSettingsFailureHandler(std::function<void(const QString& reason)> handler);
// Tests: the next failure is told again.
void ResetSettingsFailureReport();

// One-shot operations on the hive files.
namespace Registry {
// Calls read with the current hive of the root.
void Read(RegRoot root, const std::function<void(const RegistryHive&)>& read);
// Applies change to the current hive under the writers' lock and saves it when change answers
// true. False when change answers false or the hive cannot be saved (the file is then as it was).
bool Modify(RegRoot root, const std::function<bool(RegistryHive&)>& change);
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
