#pragma once

// A project file as the burner sees it: the files of one medium with their places on the disc
// (data) or the tracks in order (audio), the empty folders, and what cannot be burnt.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace fardello {

struct BurnFile {
    QString source;      // as the project names it
    QByteArray diskPath; // the source's bytes for the file system
    QByteArray target;   // its path on the disc, "/Folder/Sub/name" (data discs)
    qint64 size = 0;
};

// A symbolic link carried as a link: the disc gets the link itself.
struct BurnLink {
    QByteArray diskPath;
    QByteArray target; // its path on the disc
    QByteArray pointsTo;
};

struct BurnProject {
    int mode = 0; // DataMode or AudioMode, from ";type="
    std::vector<BurnFile> files;
    std::vector<BurnLink> links;
    // Empty groups, as folders on the disc ("/Folder/Empty"); data discs only.
    std::vector<QByteArray> emptyFolders;
    // Lines that cannot be burnt: missing files, folder names a disc cannot hold, two entries
    // for one place. Each is a sentence for the user.
    QStringList problems;

    qint64 TotalBytes() const;
};

// Reads the project at path; no value (and the reason in error) when it cannot be read.
// Source paths are checked for existence and weighed here, once.
std::optional<BurnProject> ReadBurnProject(const QString& path, QString& error);

} // namespace fardello
