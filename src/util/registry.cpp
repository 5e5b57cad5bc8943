/*
 * Keeps settings as an in-memory tree of keys and typed values, one tree per root, stored as a
 * registry-export text file under the user's configuration folder. RegistryHive::Load reads a file
 * and parses it with ParseText, which uses LogicalLines to join lines and ReadValueData to read
 * values. Save writes ToText's output back, first keeping a copy of a file that was damaged. The
 * Registry functions share one cached hive per root behind g_cacheMutex and reparse it only when
 * the file's stat stamp changes. Modify also takes an exclusive lock file, so reading, changing
 * and saving happen as one step across processes.
 */
#include "util/registry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/fileops.h"
#include "util/namecodec.h"

namespace fardello {

namespace {

// ToText writes this as the first line of every file. ParseText accepts it, or "REGEDIT4", as the
// first line that is neither blank nor a comment.
constexpr char HiveHeader[] = "Windows Registry Editor Version 5.00";

// When this is not empty, RegistryFolder returns it instead of the folder derived from the
// environment.
QString g_folderOverride;

// ---- reports ----

std::function<void(const QString&)> g_reportHandler;
// Lines reported before any handler is set wait here, at most 100 of them, until
// SetRegistryReportHandler replays and clears them.
QStringList g_waitingReports;
// Each damaged file once: the same bytes read again say nothing new.
QSet<QString> g_reportedFiles;

// Every line always goes to qWarning. It then goes to the handler if one is set, or else waits in
// the queue.
void Report(const QString& line)
{
    qWarning("%s", qPrintable(line));
    if (g_reportHandler)
        g_reportHandler(line);
    else if (g_waitingReports.size() < 100) // enough to tell what went wrong
        g_waitingReports += line;
}

// The key is "path|size|modified ms", for example "/c/x.reg|120|<ms>". A damaged file that has
// since changed in size or time is therefore reported again.
QString FileState(const QFileInfo& info)
{
    return info.absoluteFilePath() + QLatin1Char('|') + QString::number(info.size()) +
           QLatin1Char('|') + QString::number(info.lastModified().toMSecsSinceEpoch());
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The index form of a name: names that differ only in case are the same key or value.
QString Folded(const QString& name)
{
    return name.toCaseFolded();
}

bool ValidKeyName(const QString& name)
{
    // A backslash would split the name into two path parts, and CR or LF would break the key's
    // line in the file. MaxKeyNameLength caps the length.
    if (name.isEmpty() || name.size() > MaxKeyNameLength)
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('\\') || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
            c.isNull())
            return false;
    return true;
}

bool ValidValueName(const QString& name)
{
    // The empty name is allowed: it is the default value, written as "@".
    return !name.contains(QLatin1Char('\r')) && !name.contains(QLatin1Char('\n')) &&
           !name.contains(QChar(u'\0'));
}

QStringList SplitPath(const QString& path)
{
    // Empty parts are dropped, so "A\\\\B\\" gives ["A","B"], and an empty path gives an empty
    // list, which means the root key.
    return path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

// ---- text form: writing ----

QByteArray Quoted(const QString& text)
{
    // Only quote and backslash are escaped, on the UTF-8 bytes. For example, a"b becomes "a\"b",
    // which ReadQuoted reads back.
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

QByteArray HexBytes(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += ',';
        // Lower-case, zero-padded pairs: the bytes 01 AB give "01,ab".
        out += QByteArray::number(static_cast<uchar>(bytes[i]), 16).rightJustified(2, '0');
    }
    return out;
}

// Little-endian UTF-16 followed by a two-byte terminator: "A" gives 41 00 00 00, which
// TextFromUtf16 turns back into "A".
QByteArray Utf16Bytes(const QString& text)
{
    QByteArray out;
    out.reserve((text.size() + 1) * 2);
    for (const QChar c : text) {
        out += static_cast<char>(c.unicode() & 0xFF);
        out += static_cast<char>(c.unicode() >> 8);
    }
    out += '\0';
    out += '\0';
    return out;
}

// A string that a quoted line cannot carry goes out in its raw form.
bool FitsOnOneLine(const QString& text)
{
    return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')) &&
           !text.contains(QChar(u'\0'));
}

QByteArray ValueData(const RegValue& value)
{
    switch (value.type) {
    case REG_SZ:
        // A REG_SZ string holding CR, LF or NUL cannot sit between quotes on one line, so it goes
        // out as hex(1) bytes instead.
        if (FitsOnOneLine(value.text))
            return Quoted(value.text);
        return "hex(1):" + HexBytes(Utf16Bytes(value.text));
    case REG_EXPAND_SZ:
        return "hex(2):" + HexBytes(Utf16Bytes(value.text));
    case REG_DWORD:
        // Always eight hex digits: 255 gives "dword:000000ff".
        return "dword:" + QByteArray::number(value.dword, 16).rightJustified(8, '0');
    case REG_BINARY:
        return "hex:" + HexBytes(value.data);
    default:
        // Any other type keeps its number in the prefix, for example type 7 gives "hex(7):"
        // followed by its raw bytes.
        return "hex(" + QByteArray::number(value.type, 16) + "):" + HexBytes(value.data);
    }
}

void WriteValues(QByteArray& out, const RegKey& key, const QString& fullName)
{
    // Writes the key line, then each value in insertion order, then a blank line. Value() cannot
    // return null here because the names come from the same key.
    out += '[' + fullName.toUtf8() + "]\n";
    for (const QString& name : key.ValueNames()) {
        out += name.isEmpty() ? QByteArray("@") : Quoted(name);
        out += '=' + ValueData(*key.Value(name)) + '\n';
    }
    out += '\n';
}

// ---- text form: reading ----

QString DecodeHive(const QByteArray& bytes)
{
    // A byte-order mark picks the decoding: FF FE means UTF-16LE, and EF BB BF means UTF-8 with
    // the mark removed. Without a mark the text is read as UTF-8.
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringConverter::Utf16LE);
        return decoder.decode(bytes.mid(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return QString::fromUtf8(bytes);
}

// Reads a quoted text starting at pos (on the opening quote); pos ends after the closing one.
std::optional<QString> ReadQuoted(const QString& line, qsizetype& pos)
{
    if (pos >= line.size() || line[pos] != QLatin1Char('"'))
        return std::nullopt;
    QString out;
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('"')) {
            pos = i + 1;
            return out;
        }
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            const QChar next = line[i + 1];
            if (next == QLatin1Char('"') || next == QLatin1Char('\\')) {
                out += next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return std::nullopt;
}

std::optional<QByteArray> ReadHexList(const QString& text)
{
    QByteArray out;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return out;
    // Each token must be exactly two hex digits once trimmed, so "01, ab" is accepted and "1"
    // rejects the whole list. An empty list gives no bytes.
    for (const QString& part : trimmed.split(QLatin1Char(','))) {
        const QString token = part.trimmed();
        if (token.size() != 2)
            return std::nullopt;
        bool ok = false;
        const uint byte = token.toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        out += static_cast<char>(byte);
    }
    return out;
}

std::optional<QString> TextFromUtf16(const QByteArray& bytes)
{
    // An odd byte count cannot be UTF-16 and rejects the value.
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    QString out;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out += QChar(static_cast<char16_t>(static_cast<uchar>(bytes[i]) |
                                           (static_cast<uchar>(bytes[i + 1]) << 8)));
    // The stored form ends with one terminator; anything before it is the text, as stored.
    if (out.endsWith(QChar(u'\0')))
        out.chop(1);
    return out;
}

// The data part of a value line; null when it cannot be understood. "-" (delete) is handled
// by the caller.
std::optional<RegValue> ReadValueData(const QString& data)
{
    if (data.startsWith(QLatin1Char('"'))) {
        qsizetype pos = 0;
        auto text = ReadQuoted(data, pos);
        // Any text after the closing quote makes the line unreadable rather than being ignored.
        if (!text || !data.mid(pos).trimmed().isEmpty())
            return std::nullopt;
        return RegValue::String(*text);
    }
    if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        const QString digits = data.mid(6).trimmed();
        bool ok = false;
        const uint value = digits.toUInt(&ok, 16);
        // Takes one to eight hex digits: "dword:ff" gives 255, and nine digits or none are
        // rejected.
        if (!ok || digits.isEmpty() || digits.size() > 8)
            return std::nullopt;
        return RegValue::DWord(value);
    }
    quint32 type = REG_BINARY;
    QString list;
    if (data.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
        list = data.mid(4);
    } else if (data.startsWith(QLatin1String("hex("), Qt::CaseInsensitive)) {
        const qsizetype close = data.indexOf(QLatin1String("):"));
        if (close < 0)
            return std::nullopt;
        // Example: "hex(2):41,00,00,00" gives type 2 and the list "41,00,00,00", which becomes a
        // REG_EXPAND_SZ holding "A".
        const QString number = data.mid(4, close - 4);
        bool ok = false;
        type = number.toUInt(&ok, 16);
        if (!ok || number.isEmpty() || number.size() > 8)
            return std::nullopt;
        list = data.mid(close + 2);
    } else {
        return std::nullopt;
    }
    const auto bytes = ReadHexList(list);
    if (!bytes)
        return std::nullopt;
    RegValue value;
    value.type = type;
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        const auto text = TextFromUtf16(*bytes);
        if (!text)
            return std::nullopt;
        value.text = *text;
        break;
    }
    case REG_DWORD:
        if (bytes->size() != 4)
            return std::nullopt;
        // The top byte is widened to quint32 before the shift by 24, so a byte of 0x80 or more
        // does not pass the range of int.
        value.dword = static_cast<uchar>((*bytes)[0]) | (static_cast<uchar>((*bytes)[1]) << 8) |
                      (static_cast<uchar>((*bytes)[2]) << 16) |
                      (static_cast<quint32>(static_cast<uchar>((*bytes)[3])) << 24);
        break;
    default:
        value.data = *bytes;
        break;
    }
    return value;
}

// Physical lines joined where a line ends in a continuation backslash.
QStringList LogicalLines(const QString& text)
{
    QStringList out;
    QString pending;
    bool continuing = false;
    // Example: '"v"=hex:01,\' followed by '  02' joins into '"v"=hex:01,02'. The backslash is
    // dropped, and the continued line loses its indentation.
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (continuing)
            line = line.trimmed();
        const QString right = line.trimmed();
        // A key line or a comment ending in a backslash (a folder path) is whole; joining
        // the next line to it would lose that line.
        const bool whole = right.startsWith(QLatin1Char('[')) ||
                           (!continuing && right.startsWith(QLatin1Char(';')));
        if (right.endsWith(QLatin1Char('\\')) && !whole) {
            pending += right.left(right.size() - 1);
            continuing = true;
            continue;
        }
        out += pending + line;
        pending.clear();
        continuing = false;
    }
    // A file whose last line ends in a backslash still keeps the text collected so far.
    if (!pending.isEmpty())
        out += pending;
    return out;
}

std::optional<RegRoot> RootFromName(const QString& name)
{
    // Long and short root names match without regard to case. Any other name gives null, and
    // ParseText then skips that key line.
    if (SameName(name, QStringLiteral("HKEY_CURRENT_USER")) ||
        SameName(name, QStringLiteral("HKCU")))
        return RegRoot::CurrentUser;
    if (SameName(name, QStringLiteral("HKEY_LOCAL_MACHINE")) ||
        SameName(name, QStringLiteral("HKLM")))
        return RegRoot::LocalMachine;
    return std::nullopt;
}

} // namespace

QString RegRootName(RegRoot root)
{
    // Every root other than CurrentUser gives the local-machine name. This name also names the
    // hive's file.
    return root == RegRoot::CurrentUser ? QStringLiteral("HKEY_CURRENT_USER")
                                        : QStringLiteral("HKEY_LOCAL_MACHINE");
}

RegValue RegValue::String(const QString& text)
{
    // Each factory sets the type and only the field that type uses.
    RegValue v;
    v.type = REG_SZ;
    v.text = text;
    return v;
}

RegValue RegValue::ExpandString(const QString& text)
{
    RegValue v;
    v.type = REG_EXPAND_SZ;
    v.text = text;
    return v;
}

RegValue RegValue::DWord(quint32 value)
{
    RegValue v;
    v.type = REG_DWORD;
    v.dword = value;
    return v;
}

RegValue RegValue::Binary(const QByteArray& bytes)
{
    RegValue v;
    v.type = REG_BINARY;
    v.data = bytes;
    return v;
}

// ---- RegKey ----

RegKey* RegKey::SubKey(const QString& name) const
{
    // Looks the name up by its case-folded form. The method is const but returns a pointer through
    // which the child can be changed.
    const auto it = m_subKeys.find(Folded(name));
    return it == m_subKeys.end() ? nullptr : it->second.get();
}

RegKey* RegKey::CreateSubKey(const QString& name)
{
    // An existing child is returned whatever the limits. A new one must have a valid name and stay
    // within MaxKeyDepth. It is stored under its folded name but keeps its own spelling for
    // Name().
    if (RegKey* existing = SubKey(name))
        return existing;
    if (!ValidKeyName(name) || m_depth >= MaxKeyDepth)
        return nullptr;
    auto key = std::make_unique<RegKey>(name, m_depth + 1);
    return m_subKeys.emplace(Folded(name), std::move(key)).first->second.get();
}

bool RegKey::DeleteSubKey(const QString& name)
{
    // The whole subtree goes with the key, because the map owns it.
    return m_subKeys.erase(Folded(name)) > 0;
}

QStringList RegKey::SubKeyNames() const
{
    QStringList names;
    names.reserve(qsizetype(m_subKeys.size()));
    // Names come out in the order m_subKeys iterates them, each in the spelling it was created
    // with.
    for (const auto& entry : m_subKeys)
        names += entry.second->Name();
    return names;
}

void RegKey::ForEachSubKey(const std::function<void(const RegKey&)>& visit) const
{
    for (const auto& entry : m_subKeys)
        visit(*entry.second);
}

const RegValue* RegKey::Value(const QString& name) const
{
    const auto it = m_valueIndex.constFind(Folded(name));
    // The index maps the folded name to a position in m_values, and the value is read through that
    // position.
    return it == m_valueIndex.cend() ? nullptr : &(*it)->second;
}

void RegKey::SetValue(const QString& name, const RegValue& value)
{
    // An invalid name is ignored without any signal. WriteValue checks the name first so that it
    // can return false.
    if (!ValidValueName(name))
        return;
    const QString folded = Folded(name);
    const auto it = m_valueIndex.constFind(folded);
    // An existing value keeps its first spelling and its place in the order, and only its data is
    // replaced. A new value is appended at the end.
    if (it != m_valueIndex.cend()) {
        (*it)->second = value;
        return;
    }
    m_valueIndex.insert(folded, m_values.emplace(m_values.end(), name, value));
}

bool RegKey::DeleteValue(const QString& name)
{
    const auto it = m_valueIndex.find(Folded(name));
    if (it == m_valueIndex.end())
        return false;
    // The element is erased through the index entry before that entry is removed, because the
    // entry is the only path to it.
    m_values.erase(*it);
    m_valueIndex.erase(it);
    return true;
}

QStringList RegKey::ValueNames() const
{
    QStringList names;
    names.reserve(qsizetype(m_values.size()));
    // Insertion order, which is also the order WriteValues writes values in.
    for (const auto& entry : m_values)
        names += entry.first;
    return names;
}

// ---- RegistryHive ----

RegistryHive::RegistryHive(RegRoot root)
    : m_root(root), m_rootKey(std::make_unique<RegKey>(RegRootName(root)))
{
}

RegistryHive RegistryHive::Load(RegRoot root)
{
    RegistryHive hive(root);
    const QString path = HiveFilePath(root);
    // With no settings folder there is nowhere to save, so the hive is empty and read-only.
    if (path.isEmpty()) {
        hive.m_readOnly = true;
        return hive;
    }
    const QFileInfo info(path);
    // A missing file gives an empty hive that can be written. A dangling symlink goes on, fails
    // the isFile test and ends up read-only.
    if (!info.exists() && !info.isSymLink())
        return hive;
    QFile file(path);
    QByteArray bytes;
    if (info.isFile() && info.size() <= MaxHiveSize && file.open(QIODevice::ReadOnly))
        // As much as the file holds, not the cap: read() reserves what it is asked for.
        bytes = file.read(std::min<qint64>(file.size(), MaxHiveSize) + 1);
    // A file that could not be opened, or that proved too large, is never parsed or overwritten.
    if (!file.isOpen() || bytes.size() > MaxHiveSize) {
        // Kept as it is: nothing may overwrite what could not be read.
        hive.m_readOnly = true;
        if (!g_reportedFiles.contains(FileState(info))) {
            g_reportedFiles.insert(FileState(info));
            Report(QStringLiteral("Settings file cannot be read, settings are not saved : ") +
                   path);
        }
        return hive;
    }
    const int skipped = hive.ParseText(bytes);
    // Any skipped line marks the hive damaged. Save then keeps a copy of the old file before
    // replacing it.
    hive.m_damaged = skipped > 0;
    if (hive.m_damaged && !g_reportedFiles.contains(FileState(info))) {
        g_reportedFiles.insert(FileState(info));
        Report(QStringLiteral("Settings file damaged, %1 line(s) left out, the rest kept : %2")
                   .arg(skipped)
                   .arg(path));
    }
    return hive;
}

bool RegistryHive::Save()
{
    m_saveError.clear();
    const QString path = HiveFilePath(m_root);
    // Nothing is written when there is no folder or the file could not be read. SaveError tells
    // which of the two happened.
    if (m_readOnly || path.isEmpty()) {
        m_saveError = path.isEmpty() ? QStringLiteral("No settings folder")
                                     : QStringLiteral("The settings file cannot be read");
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    const bool empty = !m_rootKey->HasValues() && !m_rootKey->HasSubKeys();
    // The text is built with the size cap as its limit, so an oversized hive stops being built
    // soon after it passes MaxHiveSize.
    const QByteArray text = empty ? QByteArray() : ToText(MaxHiveSize);
    if (text.size() > MaxHiveSize) {
        m_saveError = QStringLiteral("They would pass %1 MB").arg(MaxHiveSize / (1024 * 1024));
        Report(QStringLiteral("Settings not saved, they would pass %1 MB : %2")
                   .arg(MaxHiveSize / (1024 * 1024))
                   .arg(path));
        return false;
    }
    const auto failed = [this](int code) {
        m_saveError = QString::fromLocal8Bit(std::strerror(code));
        return false;
    };
    // If mkpath fails without setting errno, EACCES stands in as the reason.
    if (!empty && !QDir().mkpath(folder))
        return failed(errno ? errno : EACCES);
    // The damaged file is copied to "<path>.damaged" first, replacing any earlier copy. A failed
    // copy stops the save, so the damaged original stays in place.
    if (m_damaged && QFileInfo(path).isFile()) {
        const QString kept = path + QStringLiteral(".damaged");
        const auto old = ReadWholeFile(path);
        if (!old)
            return failed(errno ? errno : EIO);
        if (const int code = ReplaceWholeFile(kept, *old))
            return failed(code);
    }
    if (empty) {
        // Nothing left to keep: no file, and no folder of ours, stays behind.
        if (QFileInfo(path).isFile() && !QFile::remove(path))
            return failed(errno ? errno : EACCES);
        // rmdir removes the folder only when it is empty. A failure here is ignored.
        QDir().rmdir(folder);
        m_damaged = false;
        return true;
    }
    if (const int code = ReplaceWholeFile(path, text))
        return failed(code);
    m_damaged = false;
    return true;
}

RegKey* RegistryHive::FindKey(const QString& path) const
{
    // An empty path gives the root. Each part is matched without regard to case, and the first
    // missing part gives null.
    RegKey* key = m_rootKey.get();
    for (const QString& name : SplitPath(path)) {
        key = key->SubKey(name);
        if (!key)
            return nullptr;
    }
    return key;
}

RegKey* RegistryHive::CreateKey(const QString& path)
{
    const QStringList names = SplitPath(path);
    // All or nothing: a path past the limits leaves no part of itself behind.
    if (names.size() > MaxKeyDepth || !std::all_of(names.cbegin(), names.cend(), ValidKeyName))
        return nullptr;
    RegKey* key = m_rootKey.get();
    for (const QString& name : names) {
        key = key->CreateSubKey(name);
        if (!key)
            return nullptr;
    }
    return key;
}

bool RegistryHive::DeleteKeyTree(const QString& path)
{
    QStringList names = SplitPath(path);
    // A path with no parts names the root key, which is never deleted.
    if (names.isEmpty())
        return false; // the root itself stays
    const QString last = names.takeLast();
    // For "A\\B" the parent is A and B is erased from it. A missing parent gives false.
    RegKey* parent = FindKey(names.join(QLatin1Char('\\')));
    return parent && parent->DeleteSubKey(last);
}

QByteArray RegistryHive::ToText(qint64 limit) const
{
    // A negative limit means no limit. Otherwise building stops once the text passes the limit, so
    // the result can be somewhat larger than it, which Save treats as too large.
    QByteArray out = QByteArray(HiveHeader) + "\n\n";
    if (m_rootKey->HasValues())
        WriteValues(out, *m_rootKey, m_rootKey->Name());
    // Depth first in name order, with a stack of our own: a deep hive must not exhaust the
    // program's.
    struct Pending {
        const RegKey* key;
        QString fullName;
    };
    std::vector<Pending> stack;
    // Each parent's children are pushed and then reversed, so the first child ForEachSubKey visits
    // is popped first and the keys come out in that order, depth first.
    const auto pushChildren = [&stack](const RegKey& parent, const QString& parentName) {
        const qsizetype first = qsizetype(stack.size());
        parent.ForEachSubKey([&](const RegKey& child) {
            stack.push_back({&child, parentName + QLatin1Char('\\') + child.Name()});
        });
        std::reverse(stack.begin() + first, stack.end());
    };
    pushChildren(*m_rootKey, m_rootKey->Name());
    while (!stack.empty() && (limit < 0 || out.size() <= limit)) {
        const Pending next = std::move(stack.back());
        stack.pop_back();
        // A key with values, or a leaf key with none, gets a key line. A key that only has
        // children is left out, because reading a child's line creates every key on its path.
        if (next.key->HasValues() || !next.key->HasSubKeys())
            WriteValues(out, *next.key, next.fullName);
        pushChildren(*next.key, next.fullName);
    }
    return out;
}

int RegistryHive::ParseText(const QByteArray& bytes)
{
    int skipped = 0;
    bool headerSeen = false;
    RegKey* current = nullptr;
    for (const QString& raw : LogicalLines(DecodeHive(bytes))) {
        // Lines are trimmed, and blank lines and lines starting with ';' are passed over.
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        // The first line that is not blank or a comment must be the header. If it is not, it
        // counts as skipped, which marks the file damaged, and is then read as an ordinary line.
        if (!headerSeen) {
            headerSeen = true;
            if (line == QLatin1String(HiveHeader) || line == QLatin1String("REGEDIT4"))
                continue;
            ++skipped; // no header: read on, but keep the file when it is next written
        }
        if (line.startsWith(QLatin1Char('['))) {
            // Each key line first clears the current key. Value lines after a key line that was
            // skipped or that deleted a key are therefore skipped too, and each of them is
            // counted.
            current = nullptr;
            // The last ']' closes the name, so a key name may contain ']'. Anything after that
            // bracket is ignored.
            const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
            if (close < 0) {
                ++skipped;
                continue;
            }
            QString name = line.mid(1, close - 1);
            const bool remove = name.startsWith(QLatin1Char('-'));
            if (remove)
                name.remove(0, 1);
            const qsizetype slash = name.indexOf(QLatin1Char('\\'));
            const QString rootName = slash < 0 ? name : name.left(slash);
            // "[HKEY_CURRENT_USER]" gives an empty path, which is the root key itself. A line
            // naming the other root is skipped.
            const QString path = slash < 0 ? QString() : name.mid(slash + 1);
            if (RootFromName(rootName) != m_root) {
                ++skipped;
                continue;
            }
            if (remove)
                DeleteKeyTree(path);
            else if (!(current = CreateKey(path)))
                ++skipped;
            continue;
        }
        if (!current) {
            ++skipped;
            continue;
        }
        QString name;
        qsizetype pos = 0;
        // '@' names the default value, whose name is empty.
        if (line.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else if (auto quoted = ReadQuoted(line, pos)) {
            name = *quoted;
        } else {
            ++skipped;
            continue;
        }
        while (pos < line.size() && line[pos].isSpace())
            ++pos;
        if (pos >= line.size() || line[pos] != QLatin1Char('=')) {
            ++skipped;
            continue;
        }
        const QString data = line.mid(pos + 1).trimmed();
        // A data part of "-" deletes the value. A missing value is not counted as skipped.
        if (data == QLatin1String("-")) {
            current->DeleteValue(name);
            continue;
        }
        const auto value = ReadValueData(data);
        if (!value || !ValidValueName(name)) {
            ++skipped;
            continue;
        }
        current->SetValue(name, *value);
    }
    return skipped;
}

// ---- folder ----

QString RegistryFolder()
{
    if (!g_folderOverride.isEmpty())
        return g_folderOverride;
    // XDG_CONFIG_HOME is used only when it is an absolute path. Otherwise HOME/.config is used,
    // and with no HOME the folder is empty, which makes every hive read-only.
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            return {};
        config = home + QStringLiteral("/.config");
    }
    return config + QStringLiteral("/Tarnwell");
}

void SetRegistryFolderOverride(const QString& folder)
{
    g_folderOverride = folder;
}

void SetRegistryReportHandler(std::function<void(const QString& line)> handler)
{
    g_reportHandler = std::move(handler);
    if (!g_reportHandler)
        return;
    // Queued lines are taken out before the handler sees them, so lines the handler itself reports
    // are not replayed twice.
    const QStringList waiting = std::exchange(g_waitingReports, {});
    for (const QString& line : waiting)
        g_reportHandler(line);
}

void ReportRegistryProblem(const QString& line)
{
    Report(line);
}

QString HiveFilePath(RegRoot root)
{
    const QString folder = RegistryFolder();
    if (folder.isEmpty())
        return {};
    // Example: the folder plus "/HKEY_CURRENT_USER.reg".
    return folder + QLatin1Char('/') + RegRootName(root) + QStringLiteral(".reg");
}

// ---- one-shot operations ----

// ---- the current hive of each root, shared by every one-shot operation ----

namespace {

// What tells one state of a hive file from another: a replaced file has a new inode, an edited
// one a new size or time.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp StampOf(const QString& path)
{
    struct stat st {};
    // A missing file or an empty path gives the default stamp. Two missing states therefore
    // compare equal, and the cache is not reread for them.
    if (path.isEmpty() || ::stat(EncodeFileName(path).constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino, st.st_size,
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

struct CachedHive {
    QString path;
    FileStamp stamp;
    std::optional<RegistryHive> hive;
};

std::mutex g_cacheMutex; // guards the cache and g_lastWriteError
CachedHive g_cache[2];
QString g_lastWriteError;

// Slot 0 holds the current-user hive and slot 1 every other root. The caller must hold
// g_cacheMutex.
CachedHive& CacheOf(RegRoot root)
{
    return g_cache[root == RegRoot::CurrentUser ? 0 : 1];
}

// The hive as its file holds it now: parsed again only when the file changed.
RegistryHive& Current(RegRoot root)
{
    CachedHive& cached = CacheOf(root);
    const QString path = HiveFilePath(root);
    const FileStamp stamp = StampOf(path);
    // The hive is reloaded when none is cached, when HiveFilePath now gives another path (an
    // override or a changed environment), or when the file's stamp differs.
    if (!cached.hive || cached.path != path || cached.stamp != stamp) {
        // Stamped before reading: a change meanwhile only makes the next access read again.
        cached.hive.emplace(RegistryHive::Load(root));
        cached.path = path;
        cached.stamp = stamp;
    }
    return *cached.hive;
}

// An exclusive lock on "<hive>.lock" held around each read-modify-write, so that writers in
// other processes (a second window, the packer) never lose each other's values. The lock file
// goes with the hive when the hive goes.
class HiveLock {
  public:
    explicit HiveLock(const QString& hivePath)
    {
        if (hivePath.isEmpty())
            return;
        m_hive = EncodeFileName(hivePath);
        m_lock = m_hive + ".lock";
        QDir().mkpath(QFileInfo(hivePath).absolutePath());
        using namespace std::chrono;
        // Tries for up to ten seconds, polling a non-blocking flock every 2 ms. If the deadline
        // passes, Held() stays false.
        const auto deadline = steady_clock::now() + seconds(10);
        while (steady_clock::now() < deadline) {
            // O_CLOEXEC keeps the descriptor, and with it the lock, from passing to programs this
            // process starts.
            const int fd = ::open(m_lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                return; // a folder we cannot write: the save will say so
            while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                if ((errno != EWOULDBLOCK && errno != EINTR) || steady_clock::now() >= deadline) {
                    ::close(fd);
                    return;
                }
                std::this_thread::sleep_for(milliseconds(2));
            }
            // A lock file removed meanwhile by its last holder no longer excludes anyone.
            struct stat held {}, named {};
            // If the inode still named "<hive>.lock" is not the one that was locked, the file was
            // unlinked and possibly recreated. The loop then opens it again.
            if (::fstat(fd, &held) == 0 && ::stat(m_lock.constData(), &named) == 0 &&
                held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
                m_fd = fd;
                return;
            }
            ::close(fd);
        }
    }
    ~HiveLock()
    {
        if (m_fd < 0)
            return;
        struct stat st {};
        // This runs only when the hive file is gone, for example after Save removed an empty hive.
        // The lock file is unlinked while still held, so a process waiting on it finds the inode
        // changed and retries. rmdir succeeds only if the folder is empty.
        if (::stat(m_hive.constData(), &st) != 0 && errno == ENOENT) {
            ::unlink(m_lock.constData());
            const qsizetype slash = m_hive.lastIndexOf('/');
            if (slash > 0)
                ::rmdir(m_hive.left(slash).constData());
        }
        ::close(m_fd);
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    bool Held() const { return m_fd >= 0; }

  private:
    QByteArray m_hive;
    QByteArray m_lock;
    int m_fd = -1;
};

} // namespace

QString LastRegistryWriteError()
{
    // Gives the reason for the latest failed Modify. A later success does not clear it.
    const std::lock_guard guard(g_cacheMutex);
    return g_lastWriteError;
}

namespace {

std::function<void(const QString&)> g_failureHandler;
// After the first failure is told or queued, later ones are dropped until
// ResetSettingsFailureReport is called.
bool g_failureToldOrWaiting = false; // once per run
QString g_waitingFailure;

void SettingsNotSaved(const QString& reason)
{
    if (g_failureToldOrWaiting)
        return;
    g_failureToldOrWaiting = true;
    if (g_failureHandler)
        g_failureHandler(reason);
    else
        g_waitingFailure = reason;
}

} // namespace

void SetSettingsFailureHandler(std::function<void(const QString& reason)> handler)
{
    g_failureHandler = std::move(handler);
    // A failure that happened before any handler was set is delivered once to the first handler
    // that is set.
    if (g_failureHandler && !g_waitingFailure.isEmpty())
        g_failureHandler(std::exchange(g_waitingFailure, {}));
}

void ResetSettingsFailureReport()
{
    g_failureToldOrWaiting = false;
    g_waitingFailure.clear();
}

namespace Registry {

void Read(RegRoot root, const std::function<void(const RegistryHive&)>& read)
{
    // The mutex is held while the callback runs. The callback must not call any of these functions
    // again, because g_cacheMutex is not recursive.
    const std::lock_guard guard(g_cacheMutex);
    read(Current(root));
}

bool Modify(RegRoot root, const std::function<bool(RegistryHive&)>& change)
{
    QString failure;
    {
        const std::lock_guard guard(g_cacheMutex);
        const QString path = HiveFilePath(root);
        // The file lock is taken before Current, so the hive it reloads includes any write another
        // process finished while holding the lock.
        const HiveLock lock(path);
        RegistryHive& hive = Current(root);
        CachedHive& cached = CacheOf(root);
        // With no settings folder no lock is taken. Save then fails with "No settings folder".
        if (!path.isEmpty() && !lock.Held()) {
            // errno still holds what HiveLock last failed on. EAGAIN stands in when it is zero.
            failure = QString::fromLocal8Bit(std::strerror(errno ? errno : EAGAIN));
        } else if (!change(hive)) {
            // A change that reports failure is not told to the failure handler or stored as the
            // last write error.
            cached.hive.reset(); // it may hold half a change: read again
            return false;        // nothing to store: no failure of the disk
        } else if (!hive.Save()) {
            failure = hive.SaveError();
            cached.hive.reset();
        } else {
            // The file is restamped after this process's own save, so the next access does not
            // parse the file it just wrote.
            cached.stamp = StampOf(path);
            return true;
        }
        g_lastWriteError = failure;
    }
    // Outside the lock: the handler may read settings.
    SettingsNotSaved(failure);
    return false;
}

bool KeyExists(RegRoot root, const QString& path)
{
    bool exists = false;
    Read(root, [&](const RegistryHive& hive) { exists = hive.FindKey(path) != nullptr; });
    return exists;
}

bool CreateKey(RegRoot root, const QString& path)
{
    // A key that already exists needs no file lock and no rewrite.
    if (KeyExists(root, path))
        return true;
    return Modify(root, [&](RegistryHive& hive) { return hive.CreateKey(path) != nullptr; });
}

std::optional<RegValue> ReadValue(RegRoot root, const QString& path, const QString& name)
{
    std::optional<RegValue> found;
    Read(root, [&](const RegistryHive& hive) {
        if (const RegKey* key = hive.FindKey(path))
            if (const RegValue* value = key->Value(name))
                found = *value;
    });
    return found;
}

bool WriteValue(RegRoot root, const QString& path, const QString& name, const RegValue& value,
                bool createKey)
{
    // The name is checked before taking any lock, since SetValue would silently ignore an invalid
    // one and the change would still be saved.
    if (!ValidValueName(name))
        return false;
    return Modify(root, [&](RegistryHive& hive) {
        // With createKey false, a missing key makes the change fail, and nothing is saved or
        // reported.
        RegKey* key = createKey ? hive.CreateKey(path) : hive.FindKey(path);
        if (!key)
            return false;
        key->SetValue(name, value);
        return true;
    });
}

bool DeleteValue(RegRoot root, const QString& path, const QString& name)
{
    return Modify(root, [&](RegistryHive& hive) {
        RegKey* key = hive.FindKey(path);
        // A missing key or value gives false, and the cached hive is dropped and read again on
        // next use.
        return key && key->DeleteValue(name);
    });
}

std::optional<QStringList> ValueNames(RegRoot root, const QString& path)
{
    std::optional<QStringList> names;
    Read(root, [&](const RegistryHive& hive) {
        if (const RegKey* key = hive.FindKey(path))
            names = key->ValueNames();
    });
    return names;
}

std::optional<QStringList> SubKeyNames(RegRoot root, const QString& path)
{
    std::optional<QStringList> names;
    Read(root, [&](const RegistryHive& hive) {
        if (const RegKey* key = hive.FindKey(path))
            names = key->SubKeyNames();
    });
    return names;
}

bool DeleteKeyTree(RegRoot root, const QString& path)
{
    // Deleting a key that does not exist, or the root, gives false without saving.
    return Modify(root, [&](RegistryHive& hive) { return hive.DeleteKeyTree(path); });
}

} // namespace Registry

} // namespace fardello
