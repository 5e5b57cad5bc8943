// What the window tells about the user's list and how it keeps it: one report of what an
// operation left out, the question before unsaved changes go, the recovery file at the end of
// a session.

#include "app/core/listfile.h"
#include "app/core/projectloader.h"
#include "app/ui/platform.h"
#include "support/unprivileged.h"
#include "uitest.h"
#include "util/log.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

using namespace fardello;
using namespace fardello::uitest;

namespace {

// Records the local files the desktop is asked to open (the log, for "Open Log").
class FileOpener : public QObject {
    Q_OBJECT
  public:
    FileOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~FileOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList opened;
  public slots:
    void Open(const QUrl& url) { opened << url.toLocalFile(); }
};

// Answers the next message box that has a button of this text, keeping what it showed.
std::shared_ptr<BoxSeen> ClickInBox(const QString& buttonText)
{
    auto seen = std::make_shared<BoxSeen>();
    WhenModal([seen, buttonText](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return false;
        seen->text = box->text();
        seen->icon = box->icon();
        QAbstractButton* wanted = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            seen->buttons << b->text().remove(QLatin1Char('&'));
            if (b->text().remove(QLatin1Char('&')) == buttonText)
                wanted = b;
        }
        // The platform's order of the buttons does not matter here.
        seen->buttons.sort();
        seen->seen = true;
        if (wanted)
            wanted->click();
        else
            box->reject();
        return true;
    });
    return seen;
}

QStringList TopNames(Tmain& m)
{
    QStringList names;
    for (int i = 0; i < m.List().Tree().TopLevelCount(); ++i)
        names << m.List().Tree().TopLevel(i)->Name().toString();
    return names;
}

class KeepWorkTest : public WindowTest {
  protected:
    // Drops paths on the list, as a file manager does.
    void Drop(Tmain& m, const QStringList& paths)
    {
        m.DropList = paths;
        QCoreApplication::postEvent(&m, new QEvent(QEvent::Type(DropMessage)));
        QApplication::processEvents();
    }
};

// Every bulk operation tells what it left out in one box: how many, why, the first few by
// path, and a button that opens the log, which names every one. The cases are real: a link to
// a folder, a folder nobody may read, a duplicate, an audio file the readers refuse, and a
// project line whose file is gone.
TEST_F(KeepWorkTest, OneBoxTellsWhatAnOperationLeftOutAndOpensTheLog)
{
    if (RanAsUnprivileged())
        return;
    files->write(QStringLiteral("Tree/a.txt"), "aaa");
    files->write(QStringLiteral("Tree/Sub/b.txt"), "bb");
    files->write(QStringLiteral("Tree/Locked/secret.txt"), "s");
    ASSERT_EQ(::symlink(QFile::encodeName(files->file(QStringLiteral("Tree/Sub"))).constData(),
                        QFile::encodeName(files->file(QStringLiteral("Tree/Shortcut"))).constData()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(files->file(QStringLiteral("Tree/Locked"))).constData(), 0), 0);
    const QString loose = files->write(QStringLiteral("loose.txt"), "l");
    Tmain& m = Start();
    FileOpener opener;

    struct Case {
        const char* what;
        std::function<void()> run;
        QString text;
    };
    const QString locked = files->file(QStringLiteral("Tree/Locked"));
    const QString shortcut = files->file(QStringLiteral("Tree/Shortcut"));
    const std::vector<Case> cases = {
        {"a folder with a link to a folder and an unreadable folder",
         [&] { m.AddFolder(files->file(QStringLiteral("Tree"))); },
         QStringLiteral("2 items were left out: 1 unreadable folder, 1 symbolic link not followed.\n\n") + shortcut
             + QLatin1Char('\n') + locked},
        {"a drop bringing the same folder again and a file twice",
         [&] { Drop(m, {files->file(QStringLiteral("Tree")), loose, loose}); },
         QStringLiteral("5 items were left out: 3 duplicates, 1 unreadable folder, 1 symbolic link not followed.\n\n")
             + shortcut + QLatin1Char('\n') + locked + QLatin1Char('\n') + files->file(QStringLiteral("Tree/a.txt"))
             + QLatin1Char('\n') + files->file(QStringLiteral("Tree/Sub/b.txt")) + QLatin1Char('\n') + loose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto box = ClickInBox(QStringLiteral("OK"));
        c.run();
        UI_WAIT_EQ(box->seen, true);
        EXPECT_EQ(box->text, c.text);
        EXPECT_EQ(box->icon, QMessageBox::Warning);
        EXPECT_EQ(box->buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Open Log")}));
    }
    // Left out, not shown as an empty group.
    EXPECT_EQ(TopNames(m), (QStringList{QStringLiteral("Tree"), QStringLiteral("loose.txt")}));
    EXPECT_EQ(m.List().Tree().FindChildByText(m.List().Tree().TopLevel(0), QStringLiteral("Locked")), nullptr);

    // More than the box names: the log has them all, one line each.
    for (int i = 0; i < 7; ++i)
        files->write(QStringLiteral("Again/f%1.txt").arg(i), "x");
    m.AddFolder(files->file(QStringLiteral("Again")));
    auto box = ClickInBox(QStringLiteral("Open Log"));
    m.AddFolder(files->file(QStringLiteral("Again")));
    UI_WAIT_EQ(box->seen, true);
    EXPECT_TRUE(box->text.startsWith(QStringLiteral("7 items were left out: 7 duplicates.\n\n")));
    EXPECT_TRUE(box->text.endsWith(QStringLiteral("\n...\n\nSee the Log for the list."))) << box->text.toStdString();
    EXPECT_EQ(box->text.count(files->file(QStringLiteral("Again/"))), 5);
    UI_WAIT_EQ(opener.opened.size(), 1);
    QFile log(opener.opened.first());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().count("Duplicate found : " + QFile::encodeName(files->file(QStringLiteral("Again/")))), 7);
    ::chmod(QFile::encodeName(locked).constData(), 0755);
}

TEST_F(KeepWorkTest, AProjectNamingADeletedFileAndARefusedAudioFileAreTold)
{
    const QString kept = files->write(QStringLiteral("kept.txt"), "kept");
    const QString gone = files->write(QStringLiteral("gone.txt"), "gone");
    const QString project = files->file(QStringLiteral("list.pwp"));
    {
        Tmain& m = Start();
        m.List().AddFile(kept, nullptr);
        m.List().AddFile(gone, nullptr);
        ASSERT_TRUE(m.SaveList(project));
        m.List().Reset();
        main->close();
        main.reset();
    }
    ASSERT_TRUE(QFile::remove(gone));
    Tmain& m = Start();
    auto box = AnswerBox(QMessageBox::Ok);
    m.LoadProject(project);
    UI_WAIT_EQ(box->seen, true);
    EXPECT_EQ(box->text, QStringLiteral("1 item was left out: 1 missing file.\n\n") + gone);
    EXPECT_EQ(TopNames(m), QStringList{QStringLiteral("kept.txt")});

    // Audio mode: a file with an audio name that no reader takes.
    const QString noise = files->write(QStringLiteral("noise.mp3"), QByteArray(4000, '\x5a'));
    m.List().Reset();
    m.audiocd_btn->click();
    box = AnswerBox(QMessageBox::Ok);
    Drop(m, {noise});
    UI_WAIT_EQ(box->seen, true);
    EXPECT_EQ(box->text, QStringLiteral("1 item was left out: 1 unreadable audio file.\n\n") + noise);
    EXPECT_TRUE(m.List().Tree().IsEmpty());
}

// New, Reset, a mode switch and closing ask before a changed list goes: Cancel keeps
// everything, Discard goes on, Save saves first and then goes on. (Load Project asks too: the
// main window's test of loading a saved medium back answers it.)
TEST_F(KeepWorkTest, ChangesAreNeverDroppedWithoutAsking)
{
    const QString a = files->write(QStringLiteral("a.txt"), "aaaa");
    Start();
    // Quit closes the window for good: each of its answers gets a window of its own.
    auto w = [this]() -> Tmain& {
        if (main->isHidden()) {
            main.reset();
            Start();
        }
        return *main;
    };
    auto action = [&w](const char* name) { return w().findChild<QAction*>(QString::fromLatin1(name)); };
    // Another list to load, saved from a window of its own.
    const QString other = files->file(QStringLiteral("other.pwp"));
    {
        const QString b = files->write(QStringLiteral("b.txt"), "bb");
        Tmain& m = w();
        m.List().AddFile(b, nullptr);
        ASSERT_TRUE(m.SaveList(other));
    }
    // The file dialog that follows an answer that goes on; none follows Cancel, so none is
    // waited for then (a waiting answer would catch a later test's dialog).
    const auto answerOpen = [&other] {
        WhenModal([&other](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            if (!fd)
                return false;
            fd->setDirectory(QFileInfo(other).absolutePath());
            fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QFileInfo(other).fileName());
            QMetaObject::invokeMethod(fd, "accept");
            return true;
        }, 6000);
    };
    bool loadGoesOn = false;
    struct Operation {
        const char* what;
        std::function<void()> run;
        QString question;
        std::function<bool()> wentOn; // whether the operation happened
    };
    const std::vector<Operation> operations = {
        {"New", [&] { action("new_mnu")->trigger(); }, QStringLiteral("Save changes to the list before emptying it?"),
         [&] { return main->List().Tree().IsEmpty(); }},
        {"Reset", [&] { w().reset_btn->click(); }, QStringLiteral("Save changes to the list before emptying it?"),
         [&] { return main->List().Tree().IsEmpty(); }},
        {"Audio CD", [&] { w().audiocd_btn->click(); }, QStringLiteral("Save changes to the list before switching mode?"),
         [&] { return main->List().Mode() == AudioMode; }},
        {"Load Project", [&] {
             if (loadGoesOn)
                 answerOpen();
             action("load_mnu")->trigger();
         },
         QStringLiteral("Save changes to the list before loading another one?"),
         [&] { return TopNames(*main) == QStringList{QStringLiteral("b.txt")}; }},
        {"Quit", [&] { action("quit_mnu")->trigger(); }, QStringLiteral("Save changes to the list before closing?"),
         [&] { return main->isHidden(); }},
    };
    int saved = 0;
    for (const Operation& op : operations) {
        for (const char* answer : {"Cancel", "Save", "Discard"}) {
            SCOPED_TRACE(std::string(op.what) + " / " + answer);
            Tmain& m = w();
            if (m.List().Mode() != DataMode) {
                m.List().Reset();
                m.datacd_btn->click();
                ASSERT_EQ(m.List().Mode(), DataMode);
            }
            m.List().Reset();
            m.reset_btn->click(); // an empty list: no question, and the list belongs to no file
            const QString target = files->file(QStringLiteral("saved%1.pwp").arg(++saved));
            const bool save = QLatin1String(answer) == QLatin1String("Save");
            // Saved, the list goes back to its own file (asking where is tested on its own).
            if (save) {
                ASSERT_TRUE(m.SaveList(target));
            }
            m.List().AddFile(a, nullptr);
            ASSERT_TRUE(m.NeedsSaving());
            auto box = ClickInBox(QString::fromLatin1(answer));
            const bool cancelled = QLatin1String(answer) == QLatin1String("Cancel");
            loadGoesOn = !cancelled;
            op.run();
            UI_WAIT_EQ(box->seen, true);
            EXPECT_EQ(box->text, op.question);
            EXPECT_EQ(box->buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Discard"), QStringLiteral("Save")}));
            EXPECT_EQ(op.wentOn(), !cancelled);
            EXPECT_EQ(QFile::exists(target), save);
            if (save) {
                QFile f(target);
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_TRUE(DecodeProjectLines(f.readAll()).join('\n').contains(a)) << "the change was saved";
            }
            if (cancelled) {
                EXPECT_EQ(TopNames(*main), QStringList{QStringLiteral("a.txt")}) << "nothing changed";
            }
        }
    }
}

// Save on a list that belongs to no file asks where; a Save cancelled there cancels the
// operation too.
TEST_F(KeepWorkTest, SavingAListWithoutAFileAsksWhere)
{
    const QString a = files->write(QStringLiteral("a.txt"), "aaaa");
    const QString target = files->file(QStringLiteral("chosen.pwp"));
    Tmain& m = Start();
    m.List().AddFile(a, nullptr);
    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "chosen" : "not chosen");
        auto box = ClickInBox(QStringLiteral("Save"));
        WhenModal([&](QWidget* w) {
            auto* fd = qobject_cast<QFileDialog*>(w);
            if (!fd)
                return false;
            if (!choose) {
                fd->reject();
                return true;
            }
            fd->setDirectory(QFileInfo(target).absolutePath());
            fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QFileInfo(target).fileName());
            QMetaObject::invokeMethod(fd, "accept");
            return true;
        }, 6000);
        m.reset_btn->click();
        UI_WAIT_EQ(box->seen, true);
        EXPECT_EQ(m.List().Tree().IsEmpty(), choose);
        EXPECT_EQ(QFile::exists(target), choose);
    }
}

// No question where nothing would be lost: an empty list, or one just saved or loaded; a list
// that came from a file is saved back there without asking where.
TEST_F(KeepWorkTest, NoQuestionWhenNothingWouldBeLost)
{
    const QString a = files->write(QStringLiteral("a.txt"), "aaaa");
    const QString list = files->file(QStringLiteral("list.pwp"));
    Tmain& m = Start();
    EXPECT_FALSE(m.NeedsSaving());
    m.reset_btn->click(); // an empty list: nothing asked, nothing waits
    m.List().AddFile(a, nullptr);
    ASSERT_TRUE(m.SaveList(list));
    EXPECT_FALSE(m.NeedsSaving());
    m.audiocd_btn->click();
    EXPECT_EQ(m.List().Mode(), AudioMode) << "switched without a question";
    m.LoadProject(list);
    EXPECT_EQ(m.List().Mode(), DataMode);
    EXPECT_FALSE(m.NeedsSaving());
    EXPECT_TRUE(m.windowTitle().startsWith(QStringLiteral("list.pwp")));

    // Changed after loading: Save goes back to the list's own file.
    m.List().AddFile(files->write(QStringLiteral("b.txt"), "b"), nullptr);
    EXPECT_TRUE(m.isWindowModified());
    auto box = ClickInBox(QStringLiteral("Save"));
    m.reset_btn->click();
    UI_WAIT_EQ(box->seen, true);
    EXPECT_TRUE(m.List().Tree().IsEmpty());
    m.LoadProject(list);
    EXPECT_EQ(TopNames(m), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

// The end of the session asks nothing: an unsaved list goes to the recovery file, and the next
// start offers it. Declined, it is gone; a normal close forgets it too.
TEST_F(KeepWorkTest, AnUnsavedListOutlivesTheEndOfTheSession)
{
    const QString a = files->write(QStringLiteral("a.txt"), "aaaa");
    const QString b = files->write(QStringLiteral("Deep/b.txt"), "bb");
    const QString recovery = RecoveryFilePath();
    EXPECT_TRUE(recovery.startsWith(home->file(QStringLiteral(".local/state/Tarnwell/Fardello/")))) << recovery.toStdString();
    {
        Tmain& m = Start();
        m.List().AddFile(a, nullptr);
        m.AddFolder(files->file(QStringLiteral("Deep")));
        QStringList boxes;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << box->text();
                box->reject();
            }
        });
        watch.start(5);
        m.CloseForShutdown();
        QTest::qWait(50);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        EXPECT_FALSE(m.isVisible());
        main.reset();
    }
    ASSERT_TRUE(QFile::exists(recovery));

    for (const bool restore : {true, false}) {
        SCOPED_TRACE(restore ? "restored" : "declined");
        auto box = AnswerBox(restore ? QMessageBox::Yes : QMessageBox::No);
        Tmain& m = Start();
        UI_WAIT_EQ(box->seen, true);
        EXPECT_EQ(box->text, QStringLiteral("The list you had when the last session ended was not saved. Restore it?"));
        if (!restore) {
            EXPECT_TRUE(m.List().Tree().IsEmpty());
            EXPECT_FALSE(QFile::exists(recovery));
            break;
        }
        EXPECT_EQ(TopNames(m), (QStringList{QStringLiteral("a.txt"), QStringLiteral("Deep")}));
        EXPECT_EQ(m.List().TotalWeight(), 6);
        EXPECT_TRUE(m.NeedsSaving()) << "still the user's unsaved list";
        EXPECT_TRUE(m.ListFile().isEmpty());
        // Ended again before anything was decided: kept again.
        m.CloseForShutdown();
        main.reset();
        ASSERT_TRUE(QFile::exists(recovery));
    }
    // A normal close, where the user answered for the list, forgets it.
    ASSERT_FALSE(QFile::exists(recovery));
    {
        Tmain& m = Start();
        m.List().AddFile(a, nullptr);
        m.CloseForShutdown();
        main.reset();
    }
    auto box = AnswerBox(QMessageBox::Yes);
    Tmain& m = Start();
    UI_WAIT_EQ(box->seen, true);
    auto question = ClickInBox(QStringLiteral("Discard"));
    m.close();
    UI_WAIT_EQ(question->seen, true);
    EXPECT_FALSE(QFile::exists(recovery));
}

} // namespace

#include "keepwork_test.moc"
