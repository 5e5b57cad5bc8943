// What the main window reaches beyond the item list with: the maker's pages, the links file,
// the update check, and the hooks around a change of the interface language.

#include "app/ui/links.h"
#include "app/ui/mainwindow.h"
#include "app/ui/msgdlg.h"
#include "app/ui/platform.h"
#include "app/ui/settingsdlg.h"
#include "app/ui/uitexts.h"
#include "app/ui/windowfit.h"
#include "lang/languagetable.h"
#include "lang/textstorage.h"
#include "lang/widgets/langlist.h"
#include "update/filegrabber.h"
#include "update/makersite.h"
#include "update/zunolite.h"
#include "util/log.h"
#include "util/settings.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTranslator>

namespace fardello {

namespace {

// Qt's own texts (the buttons of message boxes, the file dialogs) in the language of the pack,
// when Qt has a translation for it.
void FollowQtTranslation(quint16 langId)
{
    static QPointer<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    const QString locale = LocaleNameOfLangId(langId);
    if (locale.isEmpty() || locale.startsWith(QLatin1String("en")))
        return;
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
}

} // namespace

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
    } else if (!SilentCheck) {
        // The user asked: say what happened. The check at start stays silent.
        if (updater.Unreachable)
            ShowMsgDlg(this, FormatText(MainText("The update server could not be reached: %s"),
                                        {QString::fromUtf8(updater.FailureCause)}), 0, 2);
        else
            ShowMsgDlg(this, MainText("The update server's reply could not be read."), 0, 2);
    }
    m_checkForUpdate->setEnabled(true);
    SilentCheck = false;
}

void Tmain::CreateLanguageComponents()
{
    Ts_Main = new TTextStorage(this);
    Ts_Main->setObjectName(QStringLiteral("Ts_Main"));
    Ts_Main->setItems(MainTextItems());
    Ts_Main->Loaded();
    SetMainTextStorage(Ts_Main);

    Langue = new TLangList(this);
    Langue->setObjectName(QStringLiteral("Langue"));
    Langue->FilePrefix = QStringLiteral("FDL_");
    Langue->RegKey = QStringLiteral("Software\\Tarnwell\\Fardello");
    // The program folder is the installation prefix; the packs lie in its data folder.
    Langue->SubDir = QStringLiteral("share/fardello/languages/");
    // The window's caption is the program's name and version, in every language.
    Langue->setExcludedComps({QStringLiteral("main")});
    Langue->BeforeLanguageSwitch = [this](TLangList*, quint32, quint32, bool&) {
        LangueBeforeLanguageSwitch();
    };
    Langue->PackRefused = [this](const QString& path) {
        LogAdd(m_log.get(), "Language pack refused, the next one of its language is used : " +
                                path.toUtf8(), TKLog::Error);
    };
    Langue->AfterLanguageSwitch = [this](QObject*) {
        LangueAfterLanguageSwitch(Langue->LanguageName());
    };
}

void Tmain::StartLanguages()
{
    try {
        Langue->Start(m_arguments);
    } catch (const ELanguageError& e) {
        LogAdd(m_log.get(), QByteArray("Language : ") + e.what(), TKLog::Error);
        ShowMsgDlg(this, QString::fromUtf8(e.what()), 0, 2);
    }
}

void Tmain::LangueBeforeLanguageSwitch()
{
    // Translating the Settings dialog must not lose what the user typed there. While it is
    // closed its edits hold nothing of the user's: it fills them when it opens.
    if (!m_dlg.SettingsDlg || !m_dlg.SettingsDlg->isVisible())
        return;
    WriteSetting(QStringLiteral("CustomSize"), m_dlg.SettingsDlg->size_txt->text());
    WriteSetting(QStringLiteral("CustomDuration"), m_dlg.SettingsDlg->seconds_txt->text());
}

void Tmain::LangueAfterLanguageSwitch(const QString& languageName)
{
    LogAdd(m_log.get(), "Language : " + languageName.toUtf8(), TKLog::Info);
    const quint16 langId = Langue && Langue->IsLoaded() ? Langue->Current().Data.langId : 0;
    FollowQtTranslation(langId);
    SetManualLanguage(langId ? LocaleNameOfLangId(langId) : QString());
    // The unit words of sizes are looked up whenever a size is shown; the captions are kept.
    SetMsgDlgCaptions(MainText("Message"), MainText("Warning"), MainText("Error"),
                      MainText("Question"), MainText("Information"));
    if (m_dlg.SettingsDlg && m_dlg.SettingsDlg->isVisible()) {
        TSettingsDlg* settings = m_dlg.SettingsDlg;
        settings->size_txt->setText(ReadSetting(QStringLiteral("CustomSize")));
        settings->seconds_txt->setText(ReadSetting(QStringLiteral("CustomDuration")));
        settings->FillUnits(settings->unit_cmb->currentIndex());
        settings->FillLinks(settings->links_cmb->currentIndex());
    }
    // The media names, the mode's heading and description follow the new language too; the
    // pack has just put the design texts back into the headings.
    m_list.Retranslate();
    if (m_list.Mode() == DataMode || m_list.Mode() == AudioMode)
        SwitchModeTexts(m_list.Mode());
    RetranslateView();
    RefreshTotal();
    for (QWidget* window : QApplication::topLevelWidgets())
        LayOutAgain(window);
}

} // namespace fardello
