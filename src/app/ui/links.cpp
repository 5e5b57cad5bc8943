/*
 * Gathers in one place every way the window opens an address. All opening goes through OpenUrl,
 * which uses the replaceable opener if one is set and otherwise the desktop services. A keyed link
 * is looked up first in the downloaded links file, then falls back to the manual for help, and
 * finally to the program's page. Free web addresses are limited to the http, https and mailto
 * schemes.
 */
#include "app/ui/links.h"

#include "app/ui/platform.h"
#include "update/makersite.h"

#include <QDesktopServices>

namespace fardello {

namespace {

LinkOpener g_opener = nullptr;

bool OpenUrl(const QUrl& url)
{
    // A null opener means the desktop opens the address. A replaced opener decides the result
    // alone.
    return g_opener ? g_opener(url) : QDesktopServices::openUrl(url);
}

} // namespace

MakerLinks Links()
{
    return MakerLinks{
        MakerContactAddress(),      MakerPage(HomePagePath),           MakerPage(ForumsPagePath),
        MakerPage(ProgramPagePath), MakerPage(BurnerDownloadPagePath), MakerPage(ChangeLogPagePath),
        MakerPage(IssuesPagePath),
    };
}

bool OpenWebLink(const QString& address)
{
    QUrl url(address);
    // An address that does not parse returns false and nothing is opened.
    if (!url.isValid())
        return false;
    // The scheme is compared in lower case, so an address starting "HTTPS:" is accepted too.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
        scheme != QLatin1String("mailto"))
        return false;
    return OpenUrl(url);
}

bool OpenFolder(const QString& folder)
{
    return OpenUrl(QUrl::fromLocalFile(folder));
}

QString LinksFile()
{
    return DataFolderPath() + QString::fromLatin1(LinksFileName);
}

QUrl LinkFor(const QString& key)
{
    // An empty value from the file counts as no value, and the defaults apply.
    const QString fromFile = LinkFromLinksFile(LinksFile(), key);
    if (!fromFile.isEmpty())
        return QUrl(fromFile);
    if (key == QLatin1String("help")) {
        const QString manual = ManualFilePath();
        if (!manual.isEmpty())
            return QUrl::fromLocalFile(manual);
    }
    // Any key other than help, and help when no manual is found, falls back to the program's page.
    return QUrl(MakerPage(ProgramPagePath));
}

bool OpenLink(const QString& key)
{
    return OpenUrl(LinkFor(key));
}

void SetLinkOpener(LinkOpener opener)
{
    g_opener = opener;
}

} // namespace fardello
