#include "app/ui/forms.h"

#include "app/ui/aboutdlg.h"
#include "app/ui/burnbridge.h"
#include "app/ui/groupnamedlg.h"
#include "app/ui/mainwindow.h"
#include "app/ui/resultdlg.h"
#include "app/ui/settingsdlg.h"
#include "app/ui/windowfit.h"
#include "app/ui/workdlg.h"

namespace fardello {

std::unique_ptr<Tmain> CreateForms(const QStringList& arguments)
{
    InstallWindowFitter();
    auto main = std::make_unique<Tmain>(arguments);
    TDialogs dlg;
    dlg.ResultDlg = new TResultDlg(main.get());
    dlg.GroupNameDlg = new TGroupNameDlg(main.get());
    dlg.SettingsDlg = new TSettingsDlg(main.get());
    dlg.AboutDlg = new TAboutDlg(main.get());
    dlg.BurnBridge = new TBurnBridge(main.get());
    dlg.AddFolderDlg = new TAddFolderDlg(main.get());
    dlg.LoadProjectDlg = new TLoadProjectDlg(main.get());
    main->SetDialogs(dlg);
    return main;
}

} // namespace fardello
