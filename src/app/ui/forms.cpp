/*
 * Start-up helpers for the main window. They build it with its dialogs, decide whether a start
 * must be refused, redirect Qt's own settings in portable use, and tie the ways the session or
 * application can end to the main window's close. CreateForms makes all the dialogs first and then
 * hands them to the main window in a single SetDialogs call.
 */
#include "app/ui/forms.h"

#include "app/ui/aboutdlg.h"
#include "app/ui/burndlg.h"
#include "app/ui/groupnamedlg.h"
#include "app/ui/mainwindow.h"
#include "app/ui/resultdlg.h"
#include "app/ui/settingsdlg.h"
#include "app/ui/shutdownwatch.h"
#include "app/ui/windowfit.h"
#include "app/ui/workdlg.h"
#include "lang/widgets/langlist.h"
#include "lang/widgets/languagechoice.h"
#include "util/appfolders.h"
#include "util/installstate.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

namespace fardello {

std::unique_ptr<Tmain> CreateForms(const QStringList& arguments)
{
    InstallWindowFitter();
    auto main = std::make_unique<Tmain>(arguments);
    TDialogs dlg;
    dlg.ResultDlg = new TResultDlg(main.get());
    dlg.GroupNameDlg = new TGroupNameDlg(main.get());
    dlg.SettingsDlg = new TSettingsDlg(main.get());
    dlg.SettingsDlg->LanguageChoice1->setLanguageList(main->Langue);
    dlg.AboutDlg = new TAboutDlg(main.get());
    dlg.BurnDlg = new TBurnDlg(main.get());
    // The burner speaks the language of the window.
    dlg.BurnDlg->LanguagePack = [languages = main->Langue] {
        return languages->IsLoaded()
                   ? languages->PackFilePath(languages->LanguageCode(languages->LanguageIndex()))
                   : QString();
    };
    dlg.AddFolderDlg = new TAddFolderDlg(main.get());
    dlg.LoadProjectDlg = new TLoadProjectDlg(main.get());
    main->SetDialogs(dlg);
    return main;
}

QString StartRefusal()
{
    const QString link = DataFolderLink(QApplication::applicationName());
    // An empty link means nothing to refuse, so the start goes on.
    if (link.isEmpty())
        return {};
    return QStringLiteral("%1 is a symbolic link. Fardello keeps its log and project files in "
                          "this folder and, when it runs without being installed, deletes them "
                          "when it closes: through the link it would do so elsewhere. Remove "
                          "the link, then start Fardello again.")
        .arg(link);
}

std::unique_ptr<QTemporaryDir> KeepQtSettingsAside()
{
    // Installed use keeps Qt's usual settings location.
    if (IsInstalled(QLatin1String(InstalledNamePrefix)))
        return nullptr;
    auto folder = std::make_unique<QTemporaryDir>();
    // If the temporary folder could not be made, Qt's settings stay where Qt puts them.
    if (!folder->isValid())
        return nullptr;
    // Both formats are redirected at user scope, whichever one Qt then uses.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, folder->path());
    return folder;
}

void CloseOnShutdown(Tmain& main, TShutdownWatch* watch)
{
    // Captures main by reference; each connection uses main as its context object, so it is
    // dropped when main is destroyed.
    const auto close = [&main] { main.CloseForShutdown(); };
    if (watch)
        QObject::connect(watch, &TShutdownWatch::ShutdownRequested, &main, close);
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &main, close);
#endif
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &main, close);
}

} // namespace fardello
