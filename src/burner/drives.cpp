#include "burner/drives.h"

#include <QProcess>

namespace fardello {

std::vector<XorrisoDrive> ListDrives(QString& error, const QString& xorriso)
{
    error.clear();
    QProcess p;
    p.start(xorriso, {QStringLiteral("-no_rc"), QStringLiteral("-pkt_output"), QStringLiteral("on"),
                      QStringLiteral("-devices")});
    if (!p.waitForStarted(10000)) {
        error = QStringLiteral("xorriso could not be started. Is it installed?");
        return {};
    }
    p.closeWriteChannel();
    // Scanning the buses takes a few seconds with several drives; a hung drive must not hang us.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(2000);
        error = QStringLiteral("xorriso took too long to list the drives.");
        return {};
    }
    std::vector<XorrisoDrive> drives;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const std::optional<XorrisoPacket> packet = ParseXorrisoPacket(line);
        if (!packet || packet->channel != 'R')
            continue;
        if (std::optional<XorrisoDrive> drive = ParseXorrisoDevice(packet->text))
            drives.push_back(std::move(*drive));
    }
    return drives;
}

} // namespace fardello
