#include "cli/packcli.h"
#include "util/namecodec.h"
#include "util/versionblock.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

using namespace fardello;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Qt's own list of arguments loses the bytes of a path that is not UTF-8.
    QStringList args = DecodeArguments(argc, argv);
    args.removeFirst();
    // Asked for before any "--", after which every word is a path.
    auto asked = [&args](std::initializer_list<const char*> names) {
        for (const QString& a : args) {
            if (a == QLatin1String("--"))
                return false;
            for (const char* name : names)
                if (a == QLatin1String(name))
                    return true;
        }
        return false;
    };
    if (asked({"--version"})) {
        // The number comes from the program's own version block, as the window's does.
        const QByteArray text = ("fardello-pack (Fardello) " +
                                 FileVersionText(QCoreApplication::applicationFilePath()) + "\n")
                                    .toLocal8Bit();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
        return ExitOk;
    }
    if (asked({"--help", "-h"})) {
        const QByteArray usage = PackUsage().toLocal8Bit();
        std::fwrite(usage.constData(), 1, static_cast<size_t>(usage.size()), stdout);
        return ExitOk;
    }
    QString error;
    const std::optional<PackOptions> options = ParsePackArguments(args, error);
    if (!options) {
        const QByteArray text = ("fardello-pack: " + error + "\n" + PackUsage()).toLocal8Bit();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
        return ExitUsage;
    }
    // The run's lists stay until the process ends: the system takes their memory back at once,
    // where freeing a million nodes one by one would add a tenth to the run.
    auto* session = new PackSession;
    const int code = RunPack(*options, *session, stdout, stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
