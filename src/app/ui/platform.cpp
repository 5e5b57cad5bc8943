#include "app/ui/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>

#include <unistd.h>

namespace fardello {

QString ProgramFilePath()
{
    return QCoreApplication::applicationFilePath();
}

QString DataFolderPath()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = base + QStringLiteral("/Tarnwell/Fardello/");
    QDir().mkpath(folder);
    return folder;
}

QString ProgramVersionText()
{
#ifdef FARDELLO_VERSION_TEXT
    return QStringLiteral(FARDELLO_VERSION_TEXT);
#else
    return QString();
#endif
}

QString SystemVersionText()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() + QLatin1Char(' ')
        + QSysInfo::kernelVersion() + QLatin1Char(')');
}

bool Is32On64()
{
    return QSysInfo::WordSize == 32 && QSysInfo::currentCpuArchitecture().contains(QLatin1String("64"));
}

bool IsAdministrator()
{
    return geteuid() == 0;
}

void WriteCompanyProgramValue(const QString&, const QString&)
{
}

void ImportPortableSettings()
{
}

void RunCloseSequence(TKLog*)
{
}

} // namespace fardello
