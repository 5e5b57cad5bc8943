#include "app/ui/links.h"

#include <QDesktopServices>

namespace fardello {

namespace {
LinkOpener g_opener = nullptr;

MakerLinks& Store()
{
    // Placeholders on a reserved domain until the maker's pages are set.
    static MakerLinks links{
        QStringLiteral("contact@tarnwell.example"),
        QStringLiteral("https://www.tarnwell.example/"),
        QStringLiteral("https://forums.tarnwell.example/"),
        QStringLiteral("https://www.tarnwell.example/fardello/"),
        QStringLiteral("https://www.tarnwell.example/pyrewrite/"),
    };
    return links;
}
} // namespace

const MakerLinks& Links()
{
    return Store();
}

void SetLinks(const MakerLinks& links)
{
    Store() = links;
}

bool OpenWebLink(const QString& address)
{
    QUrl url(address);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
        scheme != QLatin1String("mailto"))
        return false;
    return g_opener ? g_opener(url) : QDesktopServices::openUrl(url);
}

void SetLinkOpener(LinkOpener opener)
{
    g_opener = opener;
}

} // namespace fardello
