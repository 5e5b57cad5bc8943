#include "app/ui/burnbridge.h"

#include "app/ui/links.h"
#include "app/ui/msgdlg.h"
#include "app/ui/uitexts.h"

#include <QWidget>

namespace fardello {

// A base hand-over whose burner lookup finds nothing and whose Execute reports failure; both are
// virtual, so a subclass that overrides them keeps the download offer, the run and the outcome
// message of HandOver.
TBurnBridge::TBurnBridge(QWidget* owner) : QObject(owner), m_owner(owner)
{
    setObjectName(QStringLiteral("BurnDlg"));
}

QString TBurnBridge::LocateBurner() const
{
    // No burner is supported yet, so none is ever found.
    return QString();
}

bool TBurnBridge::Execute(const QString&, int, bool, int)
{
    return false;
}

void TBurnBridge::HandOver(int mediaCount, bool isoOnly, int mode)
{
    const QString burner = LocateBurner();
    // Without a burner the user is only offered the download page, and no job runs.
    if (burner.isEmpty()) {
        if (ShowMsgDlg(
                m_owner,
                MainText(
                    "Pyrewrite is required to burn CDs or DVDs. Do you want to download it now ?"),
                1, 1) == IDYES)
            OpenWebLink(Links().burnerDownload);
        return;
    }
    if (Execute(burner, mediaCount, isoOnly, mode))
        ShowMessage(m_owner, MainText("Job done successfully."));
    else
        ShowMessage(m_owner, MainText("Job Cancelled."));
}

} // namespace fardello
