#pragma once

// The trees the benchmarks walk: real folders of empty files, made once per run in a
// temporary folder, or taken from FARDELLO_BENCH_TREE (bench/compare.sh hands over the
// trees it times the command line on, so that both walk the same files).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace fardello::bench {

// folders sub-folders of files files each, as "root/d<k / 50>/s<k>/f<i>.dat" (50 folders per
// d-folder): a photo archive's shape.
inline void MakeTree(const QString& root, int folders, int files)
{
    for (int d = 0; d < folders; ++d) {
        const QString sub = QStringLiteral("%1/d%2/s%3").arg(root).arg(d / 50).arg(d);
        QDir().mkpath(sub);
        for (int i = 0; i < files; ++i) {
            const QByteArray path = QFile::encodeName(QStringLiteral("%1/f%2.dat").arg(sub).arg(i));
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
        }
    }
}

// A folder the caller owns until the run ends.
inline QString ScratchFolder()
{
    static std::unique_ptr<QTemporaryDir> dir;
    if (!dir) {
        // Memory is faster to fill than a disc, where there is some.
        const QString shm = QStringLiteral("/dev/shm");
        dir = std::make_unique<QTemporaryDir>(QDir(shm).exists() ? shm + QStringLiteral("/fardello-bench-XXXXXX")
                                                                  : QDir::tempPath() + QStringLiteral("/fardello-bench-XXXXXX"));
    }
    return dir->path();
}

// 2,000 folders of 100 files: FARDELLO_BENCH_TREE when given, else made once.
inline const QString& Tree200k()
{
    static const QString root = [] {
        const QString given = qEnvironmentVariable("FARDELLO_BENCH_TREE");
        if (!given.isEmpty())
            return given;
        const QString made = ScratchFolder() + QStringLiteral("/t200k");
        MakeTree(made, 2000, 100);
        return made;
    }();
    return root;
}

} // namespace fardello::bench
