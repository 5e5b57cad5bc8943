/*
 * Decides whether the program counts as installed by listing the desktop entries in the user's and
 * the system's applications folders. DataDirs gives the system folders. ListFolder opens one
 * folder and reads each entry's display name through DesktopEntryName and Unescape.
 * ListUninstallEntries chains the folders. IsInstalled runs the whole listing again on every call
 * and looks for a name that starts with the given prefix, so nothing is kept between calls.
 */
#include "util/installstate.h"

#include "util/appfolders.h"
#include "util/fileops.h"
#include "util/sysinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace fardello {

namespace {

// A desktop entry is a few hundred bytes; its name is near the top.
constexpr qint64 MaxEntryRead = 256 * 1024;

// Undoes the desktop-entry escapes \s, \n, \t, \r and \\. Any other escape keeps both characters,
// so "a\xb" comes out unchanged, and a backslash that ends the text is kept on its own.
QString Unescape(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text[++i];
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        default:
            out += c;
            out += next;
            break;
        }
    }
    return out;
}

QStringList DataDirs()
{
    // The default applies only when the variable is unset or empty. Relative entries are dropped
    // below, so "share:/opt/x" yields only "/opt/x", and empty pieces from "::" are skipped.
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList out;
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            out += dir;
    return out;
}

// Adds one applications folder to the lists.
void ListFolder(const QString& folder, QStringList& names, QStringList& errors)
{
    // The same folder path heads the folder's part of the list and is the prefix of both the
    // search pattern and each entry's path.
    const QString header = WideIncludeTrailingBackslash(folder);
    if (!WideDirectoryExists(folder) || !QFileInfo(folder).isReadable()) {
        errors += QStringLiteral("Unable to open ") + header;
        return;
    }
    names += header;
    QStringList files;
    // A folder whose name happens to end in .desktop is left out.
    for (const FindData& found : FindAll(header + QStringLiteral("*.desktop")))
        if (!(found.attributes & FILE_ATTRIBUTE_DIRECTORY))
            files += found.fileName;
    // The sort ignores case, so the list does not depend on the order in which the folder is read.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    for (const QString& file : files) {
        QFile entry(header + file);
        if (!entry.open(QIODevice::ReadOnly)) {
            errors += QStringLiteral("Unable to open ") + header + file;
            continue;
        }
        // Only the first MaxEntryRead bytes are searched. An entry with no Name= in its desktop
        // group is listed by its file name instead.
        const QString name = DesktopEntryName(entry.read(MaxEntryRead));
        names += name.isEmpty() ? file : name;
    }
}

} // namespace

// Only a key written exactly "Name" counts: "Name[de]=X" is passed over because its key is
// "Name[de]". Any other group header ends the desktop group, and its lines are ignored until
// "[Desktop Entry]" appears again.
QString DesktopEntryName(const QByteArray& text)
{
    bool inEntryGroup = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inEntryGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntryGroup || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && line.left(eq).trimmed() == "Name")
            return Unescape(QString::fromUtf8(line.mid(eq + 1).trimmed()));
    }
    return {};
}

void ListUninstallEntries(QStringList& names, QStringList& errors)
{
    // The user's folder comes first and is listed only when it exists, so its absence adds no
    // error. Every system folder is tried, and a missing one does add an error.
    const QString dataHome = RoamingAppDataFolder();
    if (!dataHome.isEmpty()) {
        const QString folder = dataHome + QStringLiteral("/applications");
        if (QFileInfo::exists(folder))
            ListFolder(folder, names, errors);
    }
    for (const QString& dir : DataDirs())
        ListFolder(dir + QStringLiteral("/applications"), names, errors);
}

bool IsInstalled(const QString& prefix)
{
    QStringList names;
    QStringList errors;
    // The errors are dropped here. A folder that cannot be opened simply contributes no names, its
    // header line included.
    ListUninstallEntries(names, errors);
    return std::any_of(names.cbegin(), names.cend(), [&](const QString& name) {
        return name.startsWith(prefix, Qt::CaseInsensitive);
    });
}

bool IsWow64()
{
    return Is32BitProcessOn64BitKernel();
}

} // namespace fardello
