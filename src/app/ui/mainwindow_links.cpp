// What the main window reaches beyond the item list with: the maker's pages, the links file,
// the update check, and the hooks around a change of the interface language.

#include "app/ui/links.h"
#include "app/ui/mainwindow.h"
#include "app/ui/msgdlg.h"
#include "app/ui/platform.h"
#include "app/ui/settingsdlg.h"
#include "app/ui/uitexts.h"
#include "update/filegrabber.h"
#include "update/makersite.h"
#include "update/zunolite.h"
#include "util/log.h"
#include "util/settings.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>

namespace fardello {

void Tmain::Help1Click()
{
    OpenLink(QStringLiteral("help"));
}

void Tmain::ChangeLog1Click()
{
    OpenWebLink(Links().changeLog);
}

void Tmain::BugreportFeaturerequestKnownissues1Click()
{
    OpenWebLink(Links().issues);
}

void Tmain::StartLinksDownload()
{
    // Nobody waits for it: a link opened before it arrives uses an earlier file or the default.
    Grabber = std::make_unique<TFileGrabber>(m_log.get());
    Grabber->Grab(MakerPage(LinksFileWebPath), LinksFile(), {});
}

void Tmain::StartUpdateCheck()
{
    Updater = std::make_unique<TZunoLite>(m_log.get(), QApplication::applicationName().toUtf8());
    if (ReadSetting(QStringLiteral("AutoUpdate")) != QLatin1String("0")) {
        SilentCheck = true;
        Checkforupdate1Click();
    }
}

void Tmain::Checkforupdate1Click()
{
    if (!Updater || Updater->Busy)
        return;
    m_checkForUpdate->setEnabled(false);
    LogAdd(m_log.get(), "Self update check...", TKLog::Info);
    Updater->Check(ProgramFilePath(), [this](TZunoLite& updater) { UpdateDone(updater); });
}

void Tmain::UpdateDone(TZunoLite& updater)
{
    if (updater.NewerAvailable) {
        LogAdd(m_log.get(), "New version of Fardello is detected", TKLog::Info);
        if (AskYesNo(this, MainText("A new version of Fardello is available. Do you want to "
                                    "download update now ?")))
            OpenWebLink(Links().webSite);
    } else if (updater.ReplyValid) {
        LogAdd(m_log.get(), "Fardello is already up to date.", TKLog::Info);
        if (!SilentCheck)
            ShowMessage(this, MainText("Fardello is already up to date."));
    }
    m_checkForUpdate->setEnabled(true);
    SilentCheck = false;
}

void Tmain::LangueBeforeLanguageSwitch()
{
    // Translating the Settings dialog must not lose what the user typed there.
    if (!m_dlg.SettingsDlg)
        return;
    WriteSetting(QStringLiteral("CustomSize"), m_dlg.SettingsDlg->size_txt->text());
    WriteSetting(QStringLiteral("CustomDuration"), m_dlg.SettingsDlg->seconds_txt->text());
}

void Tmain::LangueAfterLanguageSwitch(const QString& languageName)
{
    LogAdd(m_log.get(), "Language : " + languageName.toUtf8(), TKLog::Info);
    // The unit words of sizes are looked up whenever a size is shown; the captions are kept.
    SetMsgDlgCaptions(MainText("Message"), MainText("Warning"), MainText("Error"),
                      MainText("Question"), MainText("Information"));
    if (m_dlg.SettingsDlg) {
        m_dlg.SettingsDlg->size_txt->setText(ReadSetting(QStringLiteral("CustomSize")));
        m_dlg.SettingsDlg->seconds_txt->setText(ReadSetting(QStringLiteral("CustomDuration")));
    }
    RefreshTotal();
}

} // namespace fardello
