// The window's links, its update check and its language hooks, with the maker's web site
// played by a real HTTPS server on 127.0.0.1 (the test's own certificate authority).

#include "app/ui/msgdlg.h"
#include "app/ui/platform.h"
#include "app/ui/settingsdlg.h"
#include "app/ui/uitexts.h"
#include "lang/textstorage.h"
#include "lang/widgets/langlist.h"
#include "support/httpsserver.h"
#include "uitest.h"
#include "update/filegrabber.h"
#include "update/makersite.h"
#include "update/zunolite.h"
#include "update/zunoversion.h"
#include "util/log.h"
#include "util/settings.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeView>

using namespace fardello;
using namespace fardello::uitest;
using namespace fardello::testhttps;

namespace {

// Runs the window against a local HTTPS server standing in for the maker's site. It checks that
// the links file fetched at start drives Help and the buy button, with fallbacks; that the update
// check compares the served version with the running one, stays silent at start and reports when
// asked by hand; and that the language-switch hooks keep the custom values and retranslate the
// total. SetUp trusts the test authority, starts the server and points WebHost at it before any
// test starts the window; TearDown undoes this in reverse. Routes are set before Start, because
// the window asks for the links file and the check as it starts.
const QByteArray UpToDate = "Fardello is already up to date.";
const QByteArray NewerOffer =
    "A new version of Fardello is available. Do you want to download update now ?";

// The build's version rendered in the check's text form, so the check sees exactly the running
// version.
QByteArray RunningVersion()
{
    return TZunoVersion(QByteArrayLiteral(FARDELLO_PROJECT_VERSION)).ToText();
}

QByteArray NewerVersion()
{
    TZunoVersion v(QByteArrayLiteral(FARDELLO_PROJECT_VERSION));
    // One build higher than the running version, which is enough for the check to offer an update.
    ++v.Build;
    return v.ToText();
}

class LinksTest : public WindowTest {
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(TestCertificates().Ok()) << TestCertificates().error.toStdString();
        webtest::TrustAuthorities({TestCertificates().authority});
        server = std::make_unique<Server>(TestCertificates().local);
        ASSERT_TRUE(server->Listening());
        // Written before any window starts, so every request goes to this server.
        WriteSetting(QStringLiteral("WebHost"), server->Root());
    }
    void TearDown() override
    {
        // The window is torn down first, then the server it talked to, and only then is the
        // trusted authority dropped.
        WindowTest::TearDown();
        server.reset();
        webtest::TrustAuthorities({});
    }

    // Starts the window and waits until the links file and the check at start are done.
    Tmain& StartAndSettle()
    {
        Tmain& m = Start();
        m.activateWindow();
        // The result of waiting for activation is ignored; the test goes on either way.
        static_cast<void>(QTest::qWaitForWindowActive(&m));
        // Waits up to 10 s for both the links download and the check at start to finish.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !m.Grabber->Running() && !m.Updater->Busy; }, 10000));
        return m;
    }

    QList<QByteArray> Messages() const
    {
        QList<QByteArray> messages;
        // Keeps what follows the second tab, so "a\tb\tHello" gives "Hello"; a line with no tab is
        // kept whole, since -1 + 1 = 0. Prepending reverses the order Lines gives, which makes
        // last() the latest message as the tests use it.
        for (const QByteArray& line : main->Log()->Lines())
            messages.prepend(line.mid(line.indexOf('\t', line.indexOf('\t') + 1) + 1));
        return messages;
    }
    int ChecksAsked() const
    {
        // Counts check requests, which are the targets with a query after check.php.
        return int(server->Targets.filter(QStringLiteral("/zuno/check.php?")).size());
    }
    QAction* CheckAction() const
    {
        return main->findChild<QAction*>(QStringLiteral("Checkforupdate1"));
    }
    QString ManualUrl() const { return QUrl::fromLocalFile(ManualFilePath()).toString(); }

    std::unique_ptr<Server> server;
};

TEST_F(LinksTest, TheLinksFileArrivesAtStartAndServesHelpAndBuy)
{
    // Two keys: help feeds F1 and the Help item, buycd feeds the drivers button.
    const QByteArray links = "[links]\nhelp=https://help.example/fardello/\n"
                             "buycd=https://shop.example/discs\n";
    server->Route(QStringLiteral("/fardello/fardello.ini"), Reply(links));
    server->Route(QStringLiteral("/zuno/check.php"), Reply(RunningVersion()));
    Tmain& m = StartAndSettle();

    QFile file(LinksFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), links);
    // Asked for at start; the update check runs beside it, so either may reach the server first.
    EXPECT_TRUE(server->Targets.contains(QStringLiteral("/fardello/fardello.ini")));

    // F1 and the drivers button take their addresses from the file; the change log and issues
    // pages are built from the server root.
    QTest::keyClick(m.tv, Qt::Key_F1);
    m.drivers_btn->click();
    m.findChild<QAction*>(QStringLiteral("ChangeLog1"))->trigger();
    m.findChild<QAction*>(QStringLiteral("BugreportFeaturerequestKnownissues1"))->trigger();
    EXPECT_EQ(OpenedLinks(),
              (QStringList{QStringLiteral("https://help.example/fardello/"),
                           QStringLiteral("https://shop.example/discs"),
                           server->Root() + QStringLiteral("/fardello/changelog.html"),
                           server->Root() + QStringLiteral("/fardello/issues.html")}));

    // The header ends with the TLS library in use.
    const QList<QByteArray> messages = Messages();
    // The header's administrator line reads Yes or No depending on the account; the line after it
    // names the TLS library.
    const qsizetype header = messages.indexOf("Administrator : No") >= 0
                                 ? messages.indexOf("Administrator : No")
                                 : messages.indexOf("Administrator : Yes");
    ASSERT_GE(header, 0);
    EXPECT_TRUE(messages.value(header + 1).startsWith("OpenSSL : OpenSSL "))
        << messages.value(header + 1).constData();
}

TEST_F(LinksTest, UnusableLinksFallBackToTheManualAndTheProgramsPage)
{
    ASSERT_FALSE(ManualFilePath().isEmpty()) << "the manual is missing beside the test program";
    // Three unusable files: values that are not links, values with file and javascript schemes,
    // and a reply that is not a links file at all.
    for (const QByteArray& links :
         {QByteArray("[links]\nhelp=h\nbuycd=x\n"),
          QByteArray("[links]\nhelp=file:///usr/bin/xterm\nbuycd=javascript:alert(1)\n"),
          QByteArray("<html><body>Not Found</body></html>")}) {
        SCOPED_TRACE(links.constData());
        server->Route(QStringLiteral("/fardello/fardello.ini"), Reply(links));
        Tmain& m = StartAndSettle();
        // Clears whatever the start opened, so only the two actions below are compared.
        OpenedLinks().clear();
        m.findChild<QAction*>(QStringLiteral("Help1"))->trigger();
        m.drivers_btn->click();
        EXPECT_EQ(OpenedLinks(),
                  (QStringList{ManualUrl(), server->Root() + QStringLiteral("/fardello/")}));
        // Each case starts a fresh window that fetches the file again.
        main->close();
        main.reset();
    }
    // Before any links file has arrived, the same defaults.
    QFile::remove(LinksFile());
    // With no links file on disk, help still resolves to the manual.
    EXPECT_EQ(LinkFor(QStringLiteral("help")).toString(), ManualUrl());
}

TEST_F(LinksTest, TheCheckAtStartIsSilentWhenUpToDateAndTheManualOneSaysSo)
{
    server->Route(QStringLiteral("/zuno/check.php"), Reply(RunningVersion()));
    Tmain& m = StartAndSettle();
    // The check at start asks once and, being up to date, only logs it.
    EXPECT_EQ(ChecksAsked(), 1);
    EXPECT_TRUE(Messages().contains(UpToDate));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(m.SilentCheck);
    EXPECT_TRUE(CheckAction()->isEnabled());

    auto box = AnswerBox(QMessageBox::Ok);
    // Ctrl+G starts the check by hand.
    QTest::keyClick(m.tv, Qt::Key_G, Qt::ControlModifier);
    // While the check runs the item is off and a second request does nothing.
    EXPECT_TRUE(m.Updater->Busy);
    EXPECT_FALSE(CheckAction()->isEnabled());
    // Both the shortcut and the direct call while busy are ignored; only two checks in all reach
    // the server.
    QTest::keyClick(m.tv, Qt::Key_G, Qt::ControlModifier);
    m.Checkforupdate1Click();
    UI_WAIT_EQ(box->seen, true);
    EXPECT_EQ(box->text, QString::fromLatin1(UpToDate));
    EXPECT_EQ(box->title, QStringLiteral("Fardello"));
    EXPECT_EQ(box->icon, QMessageBox::NoIcon);
    // A single OK button, with no icon, for the up-to-date answer.
    EXPECT_EQ(box->buttons, QStringList{QStringLiteral("OK")});
    UI_WAIT_EQ(CheckAction()->isEnabled(), true);
    EXPECT_EQ(ChecksAsked(), 2);
}

TEST_F(LinksTest, ANewerVersionIsOfferedAndYesOpensTheSite)
{
    server->Route(QStringLiteral("/zuno/check.php"), Reply(NewerVersion()));
    // Yes, then No: only Yes opens the site's root.
    for (const QMessageBox::StandardButton answer : {QMessageBox::Yes, QMessageBox::No}) {
        OpenedLinks().clear();
        auto box = AnswerBox(answer);
        Tmain& m = Start();
        // The offer comes from the check at start, without any action by hand.
        UI_WAIT_EQ(box->seen, true);
        EXPECT_EQ(box->text, QString::fromLatin1(NewerOffer));
        EXPECT_EQ(box->title, QStringLiteral("Question"));
        UI_WAIT_EQ(CheckAction()->isEnabled(), true);
        EXPECT_FALSE(m.SilentCheck);
        EXPECT_TRUE(Messages().contains("New version of Fardello is detected"));
        EXPECT_EQ(OpenedLinks(), answer == QMessageBox::Yes
                                     ? QStringList{server->Root() + QStringLiteral("/")}
                                     : QStringList{});
        main->close();
        main.reset();
    }
}

TEST_F(LinksTest, WithAutoUpdateOffNothingIsAskedAtStart)
{
    WriteSetting(QStringLiteral("AutoUpdate"), QStringLiteral("0"));
    server->Route(QStringLiteral("/zuno/check.php"), Reply(RunningVersion()));
    Tmain& m = StartAndSettle();
    // A check starts at once or never: it is logged as it starts.
    UI_WAIT_EQ(server->Closed, 1);
    EXPECT_FALSE(Messages().contains("Self update check..."));
    EXPECT_EQ(ChecksAsked(), 0);
    EXPECT_EQ(server->Targets, QStringList{QStringLiteral("/fardello/fardello.ini")});

    // The first check by hand is a manual one.
    auto box = AnswerBox(QMessageBox::Ok);
    m.findChild<QAction*>(QStringLiteral("Checkforupdate1"))->trigger();
    UI_WAIT_EQ(box->seen, true);
    EXPECT_EQ(box->text, QString::fromLatin1(UpToDate));
}

// A check the user asked for says what happened, with the error icon; the silent check at
// start shows nothing. Either way the menu item comes back.
TEST_F(LinksTest, AFailedCheckByHandSaysWhyAndTheOneAtStartStaysSilent)
{
    // A short timeout so the hanging route fails quickly; it is set back at the end.
    webtest::SetTimeoutMs(300);
    // Also hangs the check at start, which must time out without showing anything.
    server->Route(QStringLiteral("/zuno/check.php"), Hang());
    Tmain& m = StartAndSettle();
    UI_WAIT_EQ(CheckAction()->isEnabled(), true);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the check at start failed silently";
    struct Case {
        const char* what;
        Response response;
        QString text;
    };
    for (const Case& c :
         {Case{"not a version", Reply("<html>Maintenance</html>"), QStringLiteral("The update server's reply could not be read.")},
          Case{"404", Reply("Not Found", 404, "Not Found"), QStringLiteral("The update server's reply could not be read.")},
          Case{"never answered", Hang(), QStringLiteral("The update server could not be reached: Time-out")}}) {
        SCOPED_TRACE(c.what);
        server->Route(QStringLiteral("/zuno/check.php"), c.response);
        auto box = AnswerBox(QMessageBox::Ok);
        m.Checkforupdate1Click();
        // The menu item is off as soon as the check starts.
        EXPECT_FALSE(CheckAction()->isEnabled());
        UI_WAIT_EQ(box->seen, true);
        EXPECT_EQ(box->text, c.text);
        EXPECT_EQ(box->icon, QMessageBox::Critical);
        UI_WAIT_EQ(CheckAction()->isEnabled(), true);
    }
    webtest::SetTimeoutMs(0);
    EXPECT_EQ(Messages().last(), QByteArray("Fardello Update self check : Server error (4)"));

    // Nothing listens on the server's port any more.
    WriteSetting(QStringLiteral("WebHost"), QStringLiteral("https://127.0.0.1:1"));
    auto box = AnswerBox(QMessageBox::Ok);
    m.Checkforupdate1Click();
    UI_WAIT_EQ(box->seen, true);
    EXPECT_TRUE(box->text.startsWith(QStringLiteral("The update server could not be reached: "))) << box->text.toStdString();
    // The text must go on past the prefix with the reason the connection failed.
    EXPECT_GT(box->text.size(), QStringLiteral("The update server could not be reached: ").size()) << "with a reason";
}

// Help opens the manual in the language of the window when there is one.
TEST_F(LinksTest, HelpOpensTheManualInTheChosenLanguage)
{
    server->Route(QStringLiteral("/fardello/fardello.ini"), Reply("[links]\n"));
    Tmain& m = StartAndSettle();
    struct Case {
        quint32 code;
        const char* manual;
    };
    for (const Case& c : {Case{0x040C, "manual.fr.html"}, Case{0x0407, "manual.de.html"}, Case{0x0409, "manual.html"}}) {
        SCOPED_TRACE(c.manual);
        // Switched without the Settings dialog; Help follows the language that is current.
        ASSERT_TRUE(m.Langue->SelectByCode(c.code));
        OpenedLinks().clear();
        m.findChild<QAction*>(QStringLiteral("Help1"))->trigger();
        ASSERT_EQ(OpenedLinks().size(), 1);
        // English uses the manual without a language suffix.
        EXPECT_TRUE(OpenedLinks().first().endsWith(QStringLiteral("/share/doc/fardello/") + QLatin1String(c.manual)))
            << OpenedLinks().first().toStdString();
    }
}

TEST_F(LinksTest, ALanguageSwitchKeepsTheCustomValuesAndRetranslatesTheTotal)
{
    Tmain& m = StartAndSettle();
    TSettingsDlg* settings = m.Dialogs().SettingsDlg;
    // The switch comes from the chooser, inside the open dialog.
    settings->show();
    settings->size_txt->setText(QStringLiteral("1234"));
    settings->seconds_txt->setText(QStringLiteral("4321"));
    // Stores the open dialog's edits as CustomSize and CustomDuration before the dialog is
    // translated.
    m.LangueBeforeLanguageSwitch();
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QStringLiteral("1234"));
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomDuration")), QStringLiteral("4321"));

    // The language machinery translates the dialog, which resets its edits, and the lines of
    // the window's text storage.
    settings->size_txt->clear();
    settings->seconds_txt->clear();
    const QStringList english = m.Ts_Main->Items();
    // Replaces the storage line at the position of the English source text.
    auto translate = [&](const char* source, const QString& text) {
        m.Ts_Main->setItem(int(english.indexOf(QLatin1String(source))), text);
    };
    translate("Total size : %s", QStringLiteral("Taille totale : %s"));
    translate("b.", QStringLiteral("o."));
    translate("Warning", QStringLiteral("Avertissement"));
    // Puts the stored edits back and rebuilds the total from the translated format and unit:
    // "Taille totale : %s" with "0    o." gives the text below.
    m.LangueAfterLanguageSwitch(QStringLiteral("Fran\u00e7ais"));
    EXPECT_EQ(settings->size_txt->text(), QStringLiteral("1234"));
    EXPECT_EQ(settings->seconds_txt->text(), QStringLiteral("4321"));
    EXPECT_EQ(m.size_lbl->text(), QStringLiteral("Taille totale : 0    o."));
    EXPECT_EQ(Messages().last(), QStringLiteral("Language : Fran\u00e7ais").toUtf8());
    auto box = AnswerBox(QMessageBox::Ok);
    ShowMsgDlg(&m, QStringLiteral("x"), 0, 1);
    EXPECT_EQ(box->title, QStringLiteral("Avertissement"));

    m.Ts_Main->setItems(english);
    // An empty name logs "Language : " with nothing after it, and the English lines bring back the
    // English total.
    m.LangueAfterLanguageSwitch(QString());
    EXPECT_EQ(m.size_lbl->text(), QStringLiteral("Total size : 0    b."));
    EXPECT_EQ(Messages().last(), QByteArray("Language : "));
    settings->hide();
}

TEST_F(LinksTest, ASwitchWhileTheSettingsAreClosedLeavesTheStoredCustomValuesAlone)
{
    Tmain& m = StartAndSettle();
    WriteSetting(QStringLiteral("CustomSize"), QStringLiteral("700"));
    WriteSetting(QStringLiteral("CustomDuration"), QStringLiteral("4800"));
    // The closed dialog's edits are empty: storing them would lose the user's values.
    m.LangueBeforeLanguageSwitch();
    m.LangueAfterLanguageSwitch(QString());
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QStringLiteral("700"));
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomDuration")), QStringLiteral("4800"));
}

} // namespace
