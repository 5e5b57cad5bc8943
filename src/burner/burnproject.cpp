#include "burner/burnproject.h"

#include "app/core/dispatchlist.h"
#include "app/core/projectloader.h"
#include "burner/burntexts.h"
#include "util/fileops.h"
#include "util/namecodec.h"

#include <QSet>

#include <unistd.h>

namespace fardello {

qint64 BurnProject::TotalBytes() const
{
    qint64 total = 0;
    for (const BurnFile& f : files)
        total += f.size;
    return total;
}

namespace {

// Why a name of the folder column cannot be a folder on a disc, or empty when it can.
QString FolderNameFault(const QString& part)
{
    if (part == QLatin1String(".") || part == QLatin1String(".."))
        return BurnText("\"%1\" cannot be a folder name on a disc").arg(part);
    if (part.contains(QLatin1Char('/')))
        return BurnText("a folder name on a disc cannot hold \"/\"");
    return QString();
}

// The folder column ("Archive\Photos\") as a disc path ("/Archive/Photos"), or no value when
// a part cannot be a folder name on a disc: then the reason is in fault, and the group of that
// name in bad, as a path of groups ("Archive\Mix/Set").
std::optional<QByteArray> DiscFolder(const QString& folder, QString& fault, QString& bad)
{
    QByteArray path;
    QString groups;
    for (const QString& part : folder.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        groups += (groups.isEmpty() ? QString() : QStringLiteral("\\")) + part;
        fault = FolderNameFault(part);
        if (!fault.isEmpty()) {
            bad = groups;
            return std::nullopt;
        }
        path += '/' + EncodeFileName(part);
    }
    return path;
}

// The files that a group of a bad name holds, told once for the whole group.
struct BadGroup {
    QString fault;
    qint64 files = 0;
    qsizetype problem = 0; // where its sentence stands among the problems
};

} // namespace

std::optional<BurnProject> ReadBurnProject(const QString& path, QString& error)
{
    const std::optional<QByteArray> bytes = ReadWholeFile(path);
    if (!bytes) {
        error = BurnText("Cannot read the project file %1").arg(path);
        return std::nullopt;
    }
    BurnProject project;
    // Every place taken on the disc, files and folders alike: two entries for one place would
    // silently replace each other in the image.
    QSet<QByteArray> files;
    QSet<QByteArray> folders;
    auto clash = [&](const QByteArray& target) {
        project.problems << BurnText("Two entries want the same place on the disc: %1")
                                .arg(DecodeFileName(target));
    };
    auto addFolders = [&](const QByteArray& target) {
        for (qsizetype slash = target.indexOf('/', 1); slash > 0;
             slash = target.indexOf('/', slash + 1)) {
            const QByteArray parent = target.left(slash);
            if (files.contains(parent))
                clash(parent);
            folders.insert(parent);
        }
    };
    // A group of a name no disc can hold is told once, with the number of its files.
    QHash<QString, BadGroup> badGroups;
    auto badGroup = [&](const QString& group, const QString& fault, bool isFile) {
        auto it = badGroups.find(group);
        if (it == badGroups.end()) {
            it = badGroups.insert(group, BadGroup{fault, 0, project.problems.size()});
            project.problems << QString();
        }
        it->files += isFile ? 1 : 0;
    };

    int number = 0;
    for (const QString& line : DecodeProjectLines(*bytes)) {
        ++number;
        const ProjectLine parsed = ParseProjectLine(line);
        if (parsed.kind == ProjectLine::Mode)
            project.mode = parsed.mode;
        if (parsed.kind == ProjectLine::Refused)
            project.problems << BurnText("Line %1 holds a NUL character and names no file")
                                    .arg(number);
        if (parsed.kind != ProjectLine::Item)
            continue;
        const bool audio = project.mode == AudioMode;
        if (parsed.link && !audio) {
            // A link carried as a link: it is written as it stands, wherever it points.
            const QByteArray disk = EncodeFileName(parsed.source);
            char target[4096];
            const ssize_t length = parsed.source.startsWith(QLatin1Char('/')) ? ::readlink(disk.constData(), target, sizeof target) : -1;
            QString fault, bad;
            const std::optional<QByteArray> folder = DiscFolder(parsed.folder, fault, bad);
            if (length < 0 || size_t(length) >= sizeof target) {
                project.problems << BurnText("Missing file: %1").arg(parsed.source);
            } else if (!folder) {
                badGroup(bad, fault, true);
            } else {
                BurnLink l{disk, *folder + '/' + disk.mid(disk.lastIndexOf('/') + 1), QByteArray(target, length)};
                if (files.contains(l.target) || folders.contains(l.target)) {
                    clash(l.target);
                } else {
                    addFolders(l.target);
                    files.insert(l.target);
                    project.links.push_back(std::move(l));
                }
            }
            continue;
        }
        if (!parsed.source.startsWith(QLatin1Char('/'))) {
            // A name that is no absolute path is an empty group, whatever the working folder
            // holds. On an audio CD it is nothing at all.
            if (audio)
                continue;
            QString fault, bad;
            const std::optional<QByteArray> folder =
                DiscFolder(parsed.folder + QLatin1Char('\\') + parsed.source, fault, bad);
            if (!folder) {
                badGroup(bad, fault, false);
                continue;
            }
            if (folder->isEmpty())
                continue;
            if (files.contains(*folder))
                clash(*folder);
            addFolders(*folder + '/');
            project.emptyFolders.push_back(*folder);
            continue;
        }
        const std::optional<qint64> size = ExistingFileSize(parsed.source);
        if (!size) {
            project.problems << BurnText("Missing file: %1").arg(parsed.source);
            continue;
        }
        BurnFile f;
        f.source = parsed.source;
        f.diskPath = EncodeFileName(parsed.source);
        f.size = *size;
        if (!audio) {
            QString fault, bad;
            const std::optional<QByteArray> folder = DiscFolder(parsed.folder, fault, bad);
            if (!folder) {
                badGroup(bad, fault, true);
                continue;
            }
            const qsizetype slash = f.diskPath.lastIndexOf('/');
            f.target = *folder + '/' + f.diskPath.mid(slash + 1);
            if (files.contains(f.target) || folders.contains(f.target)) {
                clash(f.target);
                continue;
            }
            addFolders(f.target);
            files.insert(f.target);
        }
        project.files.push_back(std::move(f));
    }
    for (auto it = badGroups.cbegin(); it != badGroups.cend(); ++it)
        project.problems[it->problem] =
            it->files > 0 ? BurnCount(it->files, "%1 file in '%2' cannot be written: %3",
                                      "%1 files in '%2' cannot be written: %3")
                                .arg(it.key(), it->fault)
                          : BurnText("The empty folder '%1' cannot be written: %2")
                                .arg(it.key(), it->fault);
    return project;
}

} // namespace fardello
