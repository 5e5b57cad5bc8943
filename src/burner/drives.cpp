/*
 * Lists the optical drives by running xorriso once with packet output and keeping the drive that
 * each result line names. ListDrives bounds both the start and the run in time, and reports
 * failure through its error argument.
 */
#include "burner/drives.h"

#include "burner/burntexts.h"

#include <QProcess>

namespace fardello {

QStringList DriveListArguments()
{
    return {QStringLiteral("-no_rc"), QStringLiteral("-pkt_output"), QStringLiteral("on"),
            QStringLiteral("-devices")};
}

std::optional<XorrisoDrive> DriveFromOutputLine(const QByteArray& line)
{
    const std::optional<XorrisoPacket> packet = ParseXorrisoPacket(line);
    // Only packets on the result channel can name a drive; a line that does not parse, or any
    // other channel, gives none.
    if (!packet || packet->channel != 'R')
        return std::nullopt;
    return ParseXorrisoDevice(packet->text);
}

std::vector<XorrisoDrive> ListDrives(QString& error, const QString& xorriso)
{
    error.clear();
    QProcess p;
    p.start(xorriso, DriveListArguments());
    if (!p.waitForStarted(10000)) {
        error = BurnText("%1 could not be started. Is it installed?").arg(xorriso);
        return {};
    }
    p.closeWriteChannel();
    // Scanning the buses takes a few seconds with several drives; a hung drive must not hang us.
    if (!p.waitForFinished(60000)) {
        // Killed, then briefly waited for, so the process is reaped before the error is returned.
        p.kill();
        p.waitForFinished(2000);
        error = BurnText("xorriso took too long to list the drives.");
        return {};
    }
    std::vector<XorrisoDrive> drives;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (std::optional<XorrisoDrive> drive = DriveFromOutputLine(line))
            drives.push_back(std::move(*drive));
    return drives;
}

} // namespace fardello
