/*
 * Gathers facts about the running system as text: the PRETTY_NAME from os-release joined with the
 * uname kernel release, whether a 32-bit build runs on a 64-bit kernel, and whether the effective
 * user is root.
 */
#include "util/sysinfo.h"

#include <QFile>

#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

namespace fardello {

QString OsVersionText(const QByteArray& osRelease, const QByteArray& kernelRelease)
{
    QString name;
    for (const QByteArray& line : osRelease.split('\n')) {
        if (line.startsWith("PRETTY_NAME=")) {
            QByteArray value = line.mid(12).trimmed();
            // Strips one pair of matching quotes, so PRETTY_NAME="Debian 12" gives Debian 12,
            // while a value that opens with a quote but ends otherwise is kept whole. A later
            // PRETTY_NAME line overrides an earlier one.
            if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')) && value.endsWith(value[0]))
                value = value.mid(1, value.size() - 2);
            name = QString::fromUtf8(value);
        }
    }
    if (name.isEmpty())
        name = QStringLiteral("Unknown");
    const QString kernel = kernelRelease.isEmpty() ? QStringLiteral("Unknown") : QString::fromUtf8(kernelRelease);
    return name + QStringLiteral(" (Linux ") + kernel + QLatin1Char(')');
}

QString OsVersionText()
{
    QByteArray osRelease;
    // The first file that opens is used even if it is empty, and only its first 64 KiB are read.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            osRelease = file.read(64 * 1024);
            break;
        }
    }
    utsname uts {};
    const QByteArray kernel = ::uname(&uts) == 0 ? QByteArray(uts.release) : QByteArray();
    return OsVersionText(osRelease, kernel);
}

bool Is32BitProcessOn64BitKernel()
{
    // A 64-bit process can never be the case asked about, so its machine name is not consulted.
    if (sizeof(void*) != 4)
        return false;
    utsname uts {};
    if (::uname(&uts) != 0)
        return false;
    return std::strcmp(uts.machine, "x86_64") == 0 || std::strcmp(uts.machine, "aarch64") == 0;
}

bool IsAdministrator()
{
    return ::geteuid() == 0;
}

bool SetFsRedirection(bool)
{
    return true;
}

} // namespace fardello
