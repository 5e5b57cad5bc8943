#pragma once

// The maker's addresses and the links the window opens, in one place; every caller asks here.

#include <QString>
#include <QUrl>

namespace fardello {

// Pages of the maker's web site, formed on the host of the "WebHost" setting when asked.
struct MakerLinks {
    QString email;          // contact address, opened as a new e-mail
    QString webSite;        // home page
    QString forums;         // forum page
    QString programPage;    // the program's own page (default of every link)
    QString burnerDownload; // where the external burner can be fetched
    QString changeLog;      // the program's change log
    QString issues;         // bug reports, feature requests and known issues
};
MakerLinks Links();

// Opens a web address in the default browser; anything but http(s) and mailto is refused.
bool OpenWebLink(const QString& address);
// Opens a local folder in the desktop's file manager.
bool OpenFolder(const QString& folder);

// The links file fetched at every start, in the data folder.
QString LinksFile();
// What OpenLink opens for a key of the links file: a usable value of the file, else the
// default (for "help" the manual installed with the program, else the program's page).
QUrl LinkFor(const QString& key);
bool OpenLink(const QString& key);

// Who opens the addresses (the desktop unless replaced, as tests do).
using LinkOpener = bool (*)(const QUrl& url);
void SetLinkOpener(LinkOpener opener);

} // namespace fardello
