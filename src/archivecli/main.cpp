/*
 * Entry point of fardello-archive: it answers --version and --help itself, then passes the
 * remaining arguments and the program's own path to RunArchive, which writes to standard output
 * and standard error.
 */
#include "archivecli/archivecli.h"
#include "util/namecodec.h"
#include "util/versionblock.h"

#include <QCoreApplication>

#include <cstdio>

using namespace fardello;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Qt's own list of arguments loses the bytes of a path that is not UTF-8.
    QStringList args = DecodeArguments(argc, argv);
    // The program name goes, since RunArchive expects the arguments without it.
    args.removeFirst();
    const int firstDashes = int(args.indexOf(QStringLiteral("--")));
    // Only words before the first "--" count as options, so a "--help" that follows "--" is passed
    // on to the command.
    const QStringList options = firstDashes < 0 ? args : args.mid(0, firstDashes);
    if (options.contains(QStringLiteral("--version"))) {
        const QByteArray text = ("fardello-archive (Fardello) " + FileVersionText(QCoreApplication::applicationFilePath()) + "\n").toLocal8Bit();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        return ArchiveOk;
    }
    if (options.contains(QStringLiteral("--help")) || options.contains(QStringLiteral("-h"))) {
        const QByteArray usage = ArchiveUsage().toLocal8Bit();
        std::fwrite(usage.constData(), 1, size_t(usage.size()), stdout);
        return ArchiveOk;
    }
    return RunArchive(args, QCoreApplication::applicationFilePath(), stdout, stderr);
}
