#include "cli/packcli.h"
#include "util/namecodec.h"

#include <QCoreApplication>

using namespace fardello;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Qt's own list of arguments loses the bytes of a path that is not UTF-8.
    QStringList args = DecodeArguments(argc, argv);
    args.removeFirst();
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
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
    return RunPack(*options, stdout, stderr);
}
