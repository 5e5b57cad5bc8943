#pragma once

// The maker's addresses, in one place. The web-site issue fills in the real pages and the
// links file; every caller asks here.

#include <QString>
#include <QUrl>

class QWidget;

namespace fardello {

struct MakerLinks {
    QString email;          // contact address, opened as a new e-mail
    QString webSite;        // home page
    QString forums;         // forum page
    QString programPage;    // the program's own page (default of every link)
    QString burnerDownload; // where the external burner can be fetched
};

const MakerLinks& Links();
void SetLinks(const MakerLinks& links);

// Opens a web address in the default browser; anything but http(s) and mailto is refused.
bool OpenWebLink(const QString& address);

// Who opens the addresses (the desktop unless replaced, as tests do).
using LinkOpener = bool (*)(const QUrl& url);
void SetLinkOpener(LinkOpener opener);

} // namespace fardello
