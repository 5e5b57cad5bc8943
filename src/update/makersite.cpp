/*
 * Builds the addresses of the maker's site from the "WebHost" setting, falling back to the
 * built-in host when that setting is not a usable http(s) address. It also checks addresses and
 * links that are read from outside.
 */
#include "update/makersite.h"

#include "util/inifile.h"
#include "util/settings.h"
#include "util/textops.h"

#include <QUrl>

namespace fardello {

namespace {

bool IsWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QUrl WebHostUrl()
{
    // With StrictMode a malformed setting is made invalid rather than corrected, so it falls back
    // to the default host.
    const QUrl configured(ReadSetting(QString::fromLatin1(WebHostSetting)).trimmed(),
                          QUrl::StrictMode);
    if (configured.isValid() && IsWebScheme(configured) && !configured.host().isEmpty())
        return configured;
    return QUrl(QString::fromLatin1(DefaultWebHost));
}

} // namespace

QString MakerSiteRoot()
{
    const QUrl host = WebHostUrl();
    QUrl root;
    root.setScheme(QStringLiteral("https"));
    root.setHost(host.host());
    root.setPort(host.port());
    return root.toString(QUrl::FullyEncoded);
}

QString MakerPage(const char* path)
{
    return MakerSiteRoot() + QString::fromLatin1(path);
}

QString MakerContactAddress()
{
    QString host = WebHostUrl().host();
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return QStringLiteral("contact@") + host;
}

QString UpdateCheckAddress(const QByteArray& productName, const QByteArray& companyName,
                           quint32 versionHigh, quint32 versionLow)
{
    const QByteArray query =
        "uid=0&ProductName=" + UrlEncode(productName) + "&Company=" + UrlEncode(companyName) +
        "&VH=" + QByteArray::number(versionHigh) + "&VL=" + QByteArray::number(versionLow);
    return MakerPage(UpdateCheckPath) + QLatin1Char('?') + QString::fromLatin1(query);
}

bool IsWebAddress(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && IsWebScheme(url) && !url.host().isEmpty();
}

QString LinkFromLinksFile(const QString& linksFilePath, const QString& key)
{
    const IniFile file(linksFilePath);
    const QString value =
        file.ReadString(QString::fromLatin1(LinksSection), key, QString()).trimmed();
    // A one-character value is refused even when it parses as an address.
    return value.size() > 1 && IsWebAddress(value) ? value : QString();
}

} // namespace fardello
