#pragma once

// Shared helpers of the window tests: an isolated home for settings and data, the forms,
// and answering modal dialogs from a timer while the code under test waits in exec().

#include "app/ui/forms.h"
#include "app/ui/links.h"
#include "app/ui/mainwindow.h"
#include "support/tempdir.h"
#include "util/settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Runs the event loop until actual equals expected (about five seconds at most), then asserts
// it. QtTest's QTRY_ macros cannot be used here: on failure they only return from the test
// body, and GoogleTest never hears of it.
#define UI_WAIT_EQ(actual, expected)                                                               \
    do {                                                                                           \
        static_cast<void>(QTest::qWaitFor([&] { return (actual) == (expected); }, 5000));          \
        ASSERT_EQ(actual, expected);                                                               \
    } while (false)

namespace fardello::uitest {

inline QStringList& OpenedLinks()
{
    static QStringList links;
    return links;
}

inline bool RecordLink(const QUrl& url)
{
    OpenedLinks().append(url.toString());
    return true;
}

// Calls answer with the active modal widget as soon as there is one that answer accepts
// (answer returns false to keep waiting). Gives up after about five seconds.
inline void WhenModal(std::function<bool(QWidget*)> answer, int tries = 500)
{
    QTimer::singleShot(10, qApp, [answer = std::move(answer), tries]() mutable {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible() && answer(w))
            return;
        if (tries > 0)
            WhenModal(std::move(answer), tries - 1);
    });
}

// Answers the next message box with the given button, keeping its text and caption.
struct BoxSeen {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool picture = false; // an icon is drawn, not only named
    QStringList buttons;
    bool seen = false;
};

inline std::shared_ptr<BoxSeen> AnswerBox(QMessageBox::StandardButton button)
{
    auto seen = std::make_shared<BoxSeen>();
    WhenModal([seen, button](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return false;
        seen->text = box->text();
        seen->title = box->windowTitle();
        seen->icon = box->icon();
        seen->picture = !box->iconPixmap().isNull();
        for (QAbstractButton* b : box->buttons())
            seen->buttons << b->text().remove(QLatin1Char('&'));
        seen->seen = true;
        QAbstractButton* b = box->button(button);
        if (b)
            b->click();
        else
            box->reject();
        return true;
    });
    return seen;
}

// A test with its own home folder (settings, data folder), the program counting as installed,
// and the forms created and started.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        QApplication::setApplicationName(QStringLiteral("Fardello"));
        home = std::make_unique<TestDir>();
        qputenv("HOME", home->path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home->file(QStringLiteral(".config")).toUtf8());
        qputenv("XDG_DATA_HOME", home->file(QStringLiteral(".local/share")).toUtf8());
        qputenv("XDG_STATE_HOME", home->file(QStringLiteral(".local/state")).toUtf8());
        // Installed use: the close sequence then leaves the settings where they are.
        home->write(QStringLiteral(".local/share/applications/fardello.desktop"),
                    "[Desktop Entry]\nType=Application\nName=Tarnwell Fardello\n");
        // The window fetches from the maker's web site at start: here a closed local port,
        // so that no test reaches beyond this machine.
        WriteSetting(QStringLiteral("WebHost"), QStringLiteral("https://127.0.0.1:1"));
        // Items weigh their bytes, so that small test files fill small custom media; the
        // room for the file system, on by default, is tested where it matters.
        WriteSetting(QStringLiteral("FileSystemRoom"), QStringLiteral("0"));
        SetLinkOpener(&RecordLink);
        OpenedLinks().clear();
        files = std::make_unique<TestDir>();
    }

    void TearDown() override
    {
        // Whatever a test left in the list goes without the question.
        if (main) {
            main->List().Reset();
            main->close();
        }
        main.reset();
        QApplication::processEvents();
    }

    Tmain& Start(const QStringList& extraArguments = {})
    {
        main = CreateForms(QStringList{QStringLiteral("fardello")} + extraArguments);
        main->show();
        main->AppEvtActivate();
        return *main;
    }

    std::unique_ptr<TestDir> home;
    std::unique_ptr<TestDir> files;
    std::unique_ptr<Tmain> main;
};

} // namespace fardello::uitest
