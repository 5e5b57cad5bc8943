#include "burner/burnproject.h"

#include "app/core/dispatchlist.h"
#include "app/core/projectloader.h"
#include "util/fileops.h"
#include "util/namecodec.h"

#include <QDir>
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

// The folder column ("Archive\Photos\") as a disc path ("/Archive/Photos"), or no value when a
// part cannot be a folder name on a disc.
std::optional<QByteArray> DiscFolder(const QString& folder, QString& bad)
{
    QByteArray path;
    for (const QString& part : folder.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".") || part == QLatin1String("..") ||
            part.contains(QLatin1Char('/'))) {
            bad = part;
            return std::nullopt;
        }
        path += '/' + EncodeFileName(part);
    }
    return path;
}

} // namespace

std::optional<BurnProject> ReadBurnProject(const QString& path, QString& error)
{
    const std::optional<QByteArray> bytes = ReadWholeFile(path);
    if (!bytes) {
        error = QStringLiteral("Cannot read the project file %1").arg(path);
        return std::nullopt;
    }
    BurnProject project;
    // Every place taken on the disc, files and folders alike: two entries for one place would
    // silently replace each other in the image.
    QSet<QByteArray> files;
    QSet<QByteArray> folders;
    auto clash = [&](const QByteArray& target) {
        project.problems << QStringLiteral("Two entries want the same place on the disc: %1")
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

    int number = 0;
    for (const QString& line : DecodeProjectLines(*bytes)) {
        ++number;
        const ProjectLine parsed = ParseProjectLine(line);
        if (parsed.kind == ProjectLine::Mode)
            project.mode = parsed.mode;
        if (parsed.kind == ProjectLine::Refused)
            project.problems << QStringLiteral("Line %1 holds a NUL character and names no file")
                                    .arg(number);
        if (parsed.kind != ProjectLine::Item)
            continue;
        const bool audio = project.mode == AudioMode;
        if (parsed.link && !audio) {
            // A link carried as a link: it is written as it stands, wherever it points.
            const QByteArray disk = EncodeFileName(parsed.source);
            char target[4096];
            const ssize_t length = parsed.source.startsWith(QLatin1Char('/')) ? ::readlink(disk.constData(), target, sizeof target) : -1;
            QString bad;
            const std::optional<QByteArray> folder = DiscFolder(parsed.folder, bad);
            if (length < 0 || size_t(length) >= sizeof target) {
                project.problems << QStringLiteral("Missing link: %1").arg(parsed.source);
            } else if (!folder) {
                project.problems << QStringLiteral("\"%1\" cannot be a folder name on a disc").arg(bad);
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
        const std::optional<qint64> size = ExistingFileSize(parsed.source);
        if (!size && !parsed.source.startsWith(QLatin1Char('/'))) {
            // A name that is no path: an empty group. On an audio CD it is nothing at all.
            if (audio)
                continue;
            QString bad;
            const std::optional<QByteArray> folder =
                DiscFolder(parsed.folder + QLatin1Char('\\') + parsed.source, bad);
            if (!folder) {
                project.problems
                    << QStringLiteral("\"%1\" cannot be a folder name on a disc").arg(bad);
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
        if (!size) {
            project.problems << QStringLiteral("Missing file: %1").arg(parsed.source);
            continue;
        }
        BurnFile f;
        f.source = parsed.source;
        // The tools run in this folder too, but an absolute path leaves nothing to chance.
        f.diskPath = EncodeFileName(parsed.source.startsWith(QLatin1Char('/'))
                                        ? parsed.source
                                        : QDir::currentPath() + QLatin1Char('/') + parsed.source);
        f.size = *size;
        if (!audio) {
            QString bad;
            const std::optional<QByteArray> folder = DiscFolder(parsed.folder, bad);
            if (!folder) {
                project.problems
                    << QStringLiteral("\"%1\" cannot be a folder name on a disc").arg(bad);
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
    return project;
}

} // namespace fardello
