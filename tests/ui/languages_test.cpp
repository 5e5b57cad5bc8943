// The program in other languages: the real window with the shipped packs (built from
// data/languages by the pack tool), switching at run time, and the packs' completeness.

#include "app/ui/msgdlg.h"
#include "app/ui/resultdlg.h"
#include "app/ui/settingsdlg.h"
#include "lang/langpack.h"
#include "lang/textstorage.h"
#include "lang/widgets/components.h"
#include "lang/widgets/langlist.h"
#include "lang/widgets/languagechoice.h"
#include "uitest.h"
#include "util/registry.h"
#include "util/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

using namespace fardello;
using namespace fardello::uitest;

namespace {

// Drives the real main window with the shipped language packs and checks four things: its
// captions, dialogs and message boxes come out in the remembered language, a switch at run time
// brings every text back, longer texts are laid out again, and the choice survives a restart. Each
// test stores a language code with Remember before Start, because the window reads it when it
// starts. Texts snapshots every component's caption, hint and items for whole-window comparisons.
// WriteTemplate runs an instance with /CO to produce the template pack. The last tests compare
// that template with each shipped pack and with the literal texts LookedUpTexts finds in the
// program's sources.
constexpr quint32 English = 0x0409;
constexpr quint32 French = 0x040C;
constexpr quint32 German = 0x0407;
const QString Nbsp = QStringLiteral("\u00a0");

// Stores the code as a DWORD named Langue under the program's key for the current user. A started
// window has already read it, so this must run before Start to change what the next window loads.
void Remember(quint32 code)
{
    Registry::WriteValue(RegRoot::CurrentUser, QString::fromLatin1(ProgramKeyPath),
                         QStringLiteral("Langue"), RegValue::DWord(code));
}

// Every text of every form, by component: what a language switch must bring back.
QMap<QString, QString> Texts()
{
    // Keyed by component name. Each value is caption#hint#items with items joined by '|', so a
    // combo with no caption or hint and items A, B gives "##A|B". An absent part becomes empty, so
    // one QMap comparison covers all three parts of every component.
    QMap<QString, QString> texts;
    for (const NamedComponent& c : CollectComponents(nullptr)) {
        QStringList parts;
        parts << ComponentCaption(c.object).value_or(QString())
              << ComponentHint(c.object).value_or(QString())
              << ComponentItems(c.object).value_or(QStringList()).join(QLatin1Char('|'));
        texts.insert(c.name, parts.join(QLatin1Char('#')));
    }
    return texts;
}

// Opens the Settings dialog, lets look run inside it, and closes it without storing.
void InSettings(Tmain& m, const std::function<void(TSettingsDlg*)>& look)
{
    // Records that the handler really met the Settings dialog, so a click that opened nothing
    // fails below.
    bool seen = false;
    // Returning false leaves any other modal window alone. The handler is registered before the
    // click because the modal dialog blocks the click until it closes.
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TSettingsDlg*>(w);
        if (!dlg)
            return false;
        look(dlg);
        seen = true;
        dlg->reject();
        return true;
    });
    m.settings_btn->click();
    EXPECT_TRUE(seen);
}

// Linear search in the list's own order. Gives -1 when no listed language has the code, which the
// callers assert against before using the row.
int RowOf(TLangList* list, quint32 code)
{
    for (int i = 0; i < list->Languages().size(); ++i)
        if (list->Languages()[i].code == code)
            return i;
    return -1;
}

class LanguagesTest : public WindowTest {
  protected:
    // Starts the program with "/CO" from a folder of its own (so no pack is applied) and
    // answers the template it wrote into its pack folder.
    LanguagePack WriteTemplate()
    {
        // The pack folder sits under this prefix as share/fardello/languages, the layout the
        // program expects below its program dir.
        const QString prefix = files->mkdir(QStringLiteral("prefix"));
        const QString packs = files->mkdir(QStringLiteral("prefix/share/fardello/languages"));
        main = CreateForms({QStringLiteral("fardello"), QStringLiteral("/CO")});
        // Pointing the program dir at the temporary prefix makes the folder created just above the
        // program's pack folder, which is where the template is read back from.
        main->Langue->setProgramDir(prefix);
        main->show();
        // The template is read only after activation, the first point at which the test expects it
        // to be written.
        main->AppEvtActivate();
        LanguagePack templ;
        // A failed read leaves templ empty, which the completeness test guards with its non-empty
        // assertion.
        EXPECT_EQ(ReadLanguagePack(packs + QStringLiteral("/FDL_ORIGINAL.SPK"), templ),
                  PackStatus::Ok);
        return templ;
    }
};

// The literal texts the code hands to the lookups (MainText(...) or Translate(tr, ...) in the
// window, BurnText(...) and BurnCount(...) in the burner): adjacent literals make one text,
// literals apart (the two sides of a condition) make one each.
QStringList LookedUpTexts(const QString& code, const QString& lookups)
{
    // lookups is an alternation such as "MainText|Translate". The match needs a whole-word name
    // directly followed by '(' and ends just after that parenthesis, where the scan below starts.
    const QRegularExpression call(QStringLiteral("\\b(?:%1)\\(").arg(lookups));
    QStringList texts;
    for (const QRegularExpressionMatch& m : call.globalMatch(code)) {
        QString text;
        bool inText = false, adjacent = false;
        // Starts at 1 for the call's own parenthesis; the scan stops when it falls back to 0, at
        // the call's closing parenthesis, or at the end of the file.
        int depth = 1;
        for (qsizetype i = m.capturedEnd(); i < code.size() && depth > 0; ++i) {
            const QChar c = code[i];
            // Inside a literal, a backslash copies the next character as it is (\" adds a quote,
            // \n adds 'n'), and parentheses are not counted.
            if (inText) {
                if (c == QLatin1Char('\\') && i + 1 < code.size())
                    text += code[++i];
                else if (c == QLatin1Char('"'))
                    inText = false;
                else
                    text += c;
                continue;
            }
            if (c == QLatin1Char('"')) {
                // A new literal starts a new text unless only whitespace separates it from the
                // previous one. For example, Translate(tr, "A" "B") gives "AB", while
                // Translate(tr, c ? "A" : "B") gives "A" and "B", because '?' and ':' clear
                // adjacent.
                if (!adjacent && !text.isEmpty()) {
                    texts << text;
                    text.clear();
                }
                inText = adjacent = true;
            } else if (!c.isSpace()) {
                // Any other character ends adjacency, and parentheses outside literals move the
                // depth, so nested calls in the arguments are stepped over.
                adjacent = false;
                depth += c == QLatin1Char('(') ? 1 : c == QLatin1Char(')') ? -1 : 0;
            }
        }
        // Keeps the last text, gathered before the call closed or the file ended.
        if (!text.isEmpty())
            texts << text;
    }
    return texts;
}

QString Lines(const QStringList& list)
{
    return list.join(QLatin1Char('\n'));
}

} // namespace

TEST_F(LanguagesTest, TheWindowItsDialogsAndMessagesSpeakTheChosenLanguage)
{
    // Same file name in two folders, with different sizes and contents. The second is still
    // reported as a duplicate below.
    const QString one = files->write(QStringLiteral("a/one.bin"), QByteArray(10, '1'));
    const QString again = files->write(QStringLiteral("b/one.bin"), QByteArray(20, '2'));
    // 1536 bytes is shown as "1.5 Ko" in the too-big message below: 1536 / 1024 = 1.5.
    const QString big = files->write(QStringLiteral("big.bin"), QByteArray(1536, 'b'));
    Remember(French);
    Tmain& m = Start();
    ASSERT_TRUE(m.Langue->IsLoaded());
    EXPECT_EQ(m.Langue->LanguageName(), QStringLiteral("Fran\u00e7ais"));
    EXPECT_EQ(m.addfiles_btn->text(), QStringLiteral("Ajouter des fichiers"));
    EXPECT_EQ(m.dispatchitems_grp->title(),
              QStringLiteral("\u00c9l\u00e9ments \u00e0 r\u00e9partir"));
    EXPECT_EQ(m.top_lbl->text(), QStringLiteral("CD/DVD de donn\u00e9es"));
    EXPECT_TRUE(m.subtop_lbl->text().startsWith(QStringLiteral("Dans ce mode")));
    // Nbsp is the no-break space the French texts put before units and colons.
    EXPECT_EQ(m.media_cmb->currentText(), QStringLiteral("700") + Nbsp + QStringLiteral("Mo (80") +
                                              Nbsp + QStringLiteral("min)"));
    EXPECT_EQ(m.media_cmb->itemText(m.media_cmb->count() - 1),
              QStringLiteral("Taille personnalis\u00e9e"));
    EXPECT_EQ(m.size_lbl->text(),
              QStringLiteral("Taille totale") + Nbsp + QStringLiteral(": 0    o"));
    EXPECT_EQ(m.menuBar()->actions().first()->text(), QStringLiteral("&Fichier"));
    // Only the start is compared, since the rest of the title carries the version.
    EXPECT_TRUE(m.windowTitle().startsWith(QStringLiteral("Fardello v")));

    InSettings(m, [&](TSettingsDlg* dlg) {
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Param\u00e8tres"));
        EXPECT_EQ(dlg->lng_frm->title(), QStringLiteral("Langue"));
        EXPECT_EQ(dlg->autoupdate_chk->text(), QStringLiteral("Rechercher les mises \u00e0 jour"));
        EXPECT_EQ(dlg->LanguageChoice1->Heading()->text(), QStringLiteral("  Fran\u00e7ais"));
        // The chooser's selected row must be the loaded language's position in the window's
        // language list.
        EXPECT_EQ(dlg->LanguageChoice1->Rows()->currentRow(), RowOf(m.Langue, French));
        EXPECT_EQ(dlg->unit_cmb->itemText(2), QStringLiteral("Mo"));
    });

    // What was left out, and why.
    EXPECT_EQ(m.List().AddFile(one, nullptr), AddResult::Added);
    // Armed before the call that shows the box. It records the box's text, title, icon and buttons
    // and answers with the given button.
    auto duplicate = AnswerBox(QMessageBox::Ok);
    EXPECT_EQ(m.List().AddFile(again, nullptr), AddResult::Duplicate);
    ASSERT_TRUE(duplicate->seen);
    EXPECT_EQ(duplicate->text, QStringLiteral("1 \u00e9l\u00e9ment a \u00e9t\u00e9 \u00e9cart\u00e9") + Nbsp
                                   + QStringLiteral(": 1 doublon.\n\n") + again);
    EXPECT_TRUE(duplicate->buttons.contains(QStringLiteral("Ouvrir le journal")));

    // The results dialog.
    QStringList results;
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TResultDlg*>(w);
        if (!dlg)
            return false;
        // Collected in the order of the expected list below. Cancel closes the dialog so that
        // optimize_btn->click can return.
        results << dlg->windowTitle() << dlg->stats_grp->title() << dlg->used_lbl->text()
                << dlg->burn_btn->text() << dlg->maxwaste_lbl->text();
        dlg->cancel_btn->click();
        return true;
    });
    m.optimize_btn->click();
    EXPECT_EQ(results, (QStringList{"R\u00e9sultats", "Statistiques",
                                    "Espace utilis\u00e9" + Nbsp + ": 700 Mo", "Graver",
                                    "Perte maximale" + Nbsp + ": 100.00 %"}));

    // The message of an item too big for the medium.
    WhenModal([](QWidget* w) {
        auto* dlg = qobject_cast<TSettingsDlg*>(w);
        if (!dlg)
            return false;
        // Sets a custom size of 1 in unit index 1, the kilobyte entry (it reads "Kb." in English
        // in the next test), and accepts with OK so the size is kept. The 1536-byte file then
        // cannot fit.
        dlg->size_txt->setText(QStringLiteral("1"));
        dlg->unit_cmb->setCurrentIndex(1);
        dlg->ok_btn->click();
        return true;
    });
    m.settings_btn->click();
    // The last media entry is the custom size, as the "Taille personnalisée" check above shows.
    m.media_cmb->setCurrentIndex(m.media_cmb->count() - 1);
    EXPECT_EQ(m.List().AddFile(big, nullptr), AddResult::Added);
    auto tooBig = AnswerBox(QMessageBox::Ok);
    m.optimize_btn->click();
    ASSERT_TRUE(tooBig->seen);
    EXPECT_EQ(tooBig->text,
              QStringLiteral("Un fichier ou un groupe d\u00e9passe la capacit\u00e9 du "
                             "support\n\r") +
                  big + QStringLiteral(" [1.5 Ko]"));
    auto warning = AnswerBox(QMessageBox::Ok);
    ShowMsgDlg(&m, QStringLiteral("x"), 0, 1);
    EXPECT_EQ(warning->title, QStringLiteral("Avertissement"));
    // Qt's own buttons follow, from Qt's translations.
    auto question = AnswerBox(QMessageBox::No);
    ShowMsgDlg(&m, QStringLiteral("x"), 1, 3);
    EXPECT_EQ(question->title, QStringLiteral("Question"));
    EXPECT_EQ(question->buttons, (QStringList{"Oui", "Non"}));
    // A file the window cannot write says so in French too.
    const QString unwritable = big + QStringLiteral("/list.pwp");
    auto failed = AnswerBox(QMessageBox::Ok);
    EXPECT_FALSE(m.SaveList(unwritable));
    // The path sits between French guillemets with spaces inside them.
    EXPECT_TRUE(failed->text.startsWith(QStringLiteral("Impossible de cr\u00e9er le fichier \u00ab ") + unwritable +
                                        QStringLiteral(" \u00bb. ")))
        << failed->text.toStdString();
}

TEST_F(LanguagesTest, SwitchingBackToEnglishAtRunTimeRestoresEveryText)
{
    // What the window shows when no pack was ever applied: a remembered language without a
    // pack selects nothing.
    Remember(0x0419);
    // No pack exists for this code, so nothing is loaded and the window keeps the texts it was
    // built with.
    Start();
    ASSERT_FALSE(main->Langue->IsLoaded());
    // Opening and closing Settings before the snapshot matches what the French run does before its
    // own snapshot, so both snapshots come from the same state.
    InSettings(*main, [](TSettingsDlg*) {});
    const QMap<QString, QString> english = Texts();
    const QString englishTotal = main->size_lbl->text();
    // Ending the first window lets Start build a fresh one that reads the newly remembered
    // language.
    main->close();
    main.reset();

    Remember(French);
    Tmain& m = Start();
    ASSERT_EQ(m.Langue->LanguageName(), QStringLiteral("Fran\u00e7ais"));
    // Proves the French pack changed something, otherwise the restore check below would pass
    // trivially.
    ASSERT_NE(Texts(), english);
    InSettings(m, [&](TSettingsDlg* dlg) {
        QListWidget* rows = dlg->LanguageChoice1->Rows();
        const QRect row = rows->visualItemRect(rows->item(RowOf(m.Langue, English)));
        // A real click at the centre of the English row goes through the chooser's own handling
        // rather than SelectByCode.
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, row.center());
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Settings"));
        EXPECT_EQ(dlg->unit_cmb->itemText(1), QStringLiteral("Kb."));
        EXPECT_EQ(dlg->LanguageChoice1->Heading()->text(), QStringLiteral("English"));
    });
    EXPECT_EQ(m.Langue->LanguageName(), QStringLiteral("English"));
    const QMap<QString, QString> now = Texts();
    // Compared key by key so a failure names the component whose text did not come back.
    for (auto it = english.cbegin(); it != english.cend(); ++it)
        EXPECT_EQ(now.value(it.key()), it.value()) << it.key().toStdString();
    // The key lists are compared too, so a component present in only one snapshot also fails.
    EXPECT_EQ(now.keys(), english.keys());
    EXPECT_EQ(m.size_lbl->text(), englishTotal);
    auto warning = AnswerBox(QMessageBox::Ok);
    // The message box title and Qt's own buttons must switch back to English as well.
    ShowMsgDlg(&m, QStringLiteral("x"), 1, 1);
    EXPECT_EQ(warning->title, QStringLiteral("Warning"));
    EXPECT_EQ(warning->buttons, (QStringList{"Yes", "No"}));
}

// Longer texts after a switch are laid out again: no label or button of the window or of the
// Settings dialog is left narrower than its text, and the Help menu is named in the language.
TEST_F(LanguagesTest, LongerTextsAfterASwitchAreNotCut)
{
    Tmain& m = Start();
    // At the minimum size there is no spare width, so any text that grows on a switch would be cut
    // unless the layout is redone.
    m.resize(m.minimumSize());
    QApplication::processEvents();
    const struct {
        quint32 code;
        const char* help;
    } cases[] = {{German, "&Hilfe"}, {French, "&Aide"}, {English, "&Help"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.help);
        InSettings(m, [&](TSettingsDlg* dlg) {
            // The switch happens while the dialog is open, so the window and the dialog are
            // retranslated together.
            ASSERT_TRUE(m.Langue->SelectByCode(c.code));
            // Lets the new layout be applied before widths are measured.
            QApplication::processEvents();
            for (QWidget* window : {static_cast<QWidget*>(&m), static_cast<QWidget*>(dlg)}) {
                for (QWidget* w : window->findChildren<QWidget*>()) {
                    auto* label = qobject_cast<QLabel*>(w);
                    // Only labels with non-empty, non-wrapping text and push buttons are measured;
                    // a wrapping label's one-line size hint is wider than it needs.
                    const bool text = (label && !label->wordWrap() && !label->text().isEmpty()) || qobject_cast<QPushButton*>(w);
                    // Widgets hidden within their window have no laid-out width worth checking.
                    if (!text || !w->isVisibleTo(window))
                        continue;
                    EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
                }
            }
        });
        EXPECT_EQ(m.findChild<QMenu*>(QStringLiteral("help_mnu"))->title(), QString::fromUtf8(c.help));
    }
}

TEST_F(LanguagesTest, TheChoiceIsRestoredAtTheNextStart)
{
    Start();
    // -1 if German is not in the list, which the assertion stops.
    const int german = RowOf(main->Langue, German);
    ASSERT_GE(german, 0);
    // Clicking the row in the window's settings dialog switches the language at once, without
    // opening the dialog.
    main->Dialogs().SettingsDlg->LanguageChoice1->ClickRow(german);
    EXPECT_EQ(main->addfiles_btn->text(), QStringLiteral("Dateien hinzuf\u00fcgen"));
    // Closing and recreating the window tests the restore at the next start.
    main->close();
    main.reset();

    Tmain& m = Start();
    EXPECT_EQ(m.Langue->LanguageName(), QStringLiteral("Deutsch"));
    EXPECT_EQ(m.addfiles_btn->text(), QStringLiteral("Dateien hinzuf\u00fcgen"));
    // German has no space before the colon, unlike the French no-break space.
    EXPECT_EQ(m.size_lbl->text(), QStringLiteral("Gesamtgr\u00f6\u00dfe: 0    B"));
}

TEST_F(LanguagesTest, TheTemplateOptionWritesEveryTextOfTheProgramIntoThePackFolder)
{
    const LanguagePack templ = WriteTemplate();
    QMap<QString, PackGroup> groups;
    // Groups indexed by component name for the lookups below.
    for (const PackGroup& g : templ.groups)
        groups.insert(g.name, g);
    EXPECT_FALSE(groups.contains(QStringLiteral("main"))); // the caption with the version
    EXPECT_EQ(groups.value(QStringLiteral("main.addfiles_btn")).caption.text,
              QStringLiteral("Add Files"));
    EXPECT_EQ(groups.value(QStringLiteral("ResultDlg.burn_btn")).caption.text,
              QStringLiteral("Burn"));
    // The text storage's items are stored as one text; split into lines, they must equal the
    // storage's source texts in order.
    EXPECT_EQ(SplitPackLines(groups.value(QStringLiteral("main.Ts_Main")).items.text),
              main->Ts_Main->SourceTexts());
    EXPECT_EQ(groups.value(QStringLiteral("main.Ts_Main")).items.tag, PartItems);
}

// Every component and text the program has is translated by each shipped pack, and no pack
// names a component the program does not have.
TEST_F(LanguagesTest, EveryShippedPackTranslatesEverything)
{
    const LanguagePack templ = WriteTemplate();
    ASSERT_FALSE(templ.groups.empty());
    // The pack tool writes the shipped packs under the build folder, where this test reads them.
    const QString shipped = qEnvironmentVariable("FARDELLO_BUILD_DIR") +
                            QStringLiteral("/tests/share/fardello/languages/");

    // Texts a language writes as English does.
    const QMap<quint32, QStringList> same{
        {English, {}},
        {French,
         {"DVD", "Message", "Question", "Information", "Application", "Tarnwell", "Forums", "intact", "Date",
          "Type", "Destination"}},
        {German, {"DVD", "Tarnwell", "%s: %s"}},
    };
    // English has an empty list and is checked only for completeness, since the left-in-English
    // check skips it.
    for (auto language = same.cbegin(); language != same.cend(); ++language) {
        const quint32 code = language.key();
        SCOPED_TRACE(code);
        LanguagePack pack;
        ASSERT_EQ(
            ReadLanguagePack(shipped + LanguagePackFileName(QStringLiteral("FDL_"), code), pack),
            PackStatus::Ok);
        EXPECT_EQ(pack.revision, LatestPackRevision);
        EXPECT_FALSE(pack.flag.isEmpty());
        QMap<QString, const PackGroup*> translated;
        for (const PackGroup& g : pack.groups)
            translated.insert(g.name, &g);
        QStringList missing, english, unknown;
        for (const PackGroup& t : templ.groups) {
            // Null when the pack has no group for this component. Every part the template has is
            // then reported missing.
            const PackGroup* g = translated.value(t.name);
            for (const auto& [tp, gp, part] :
                 {std::tuple{&t.caption, g ? &g->caption : nullptr, "caption"},
                  {&t.hint, g ? &g->hint : nullptr, "hint"},
                  {&t.items, g ? &g->items : nullptr, "items"}}) {
                // Parts absent from the template need no translation.
                if (!tp->Present())
                    continue;
                const QString where = t.name + QLatin1Char(' ') + QLatin1String(part);
                const QStringList from = SplitPackLines(tp->text);
                const QStringList to = gp ? SplitPackLines(gp->text) : QStringList();
                // A part is missing when it is absent, does not apply, or has a different line
                // count, because line i of the translation must stand for line i of the template.
                if (!gp || !gp->Applies() || to.size() != from.size()) {
                    missing << where;
                    continue;
                }
                // A line equal to the English one is reported unless the language lists it; French
                // "Question" is accepted, a French "Add Files" would not be.
                for (int i = 0; i < from.size(); ++i)
                    if (code != English && to[i] == from[i] && !language.value().contains(from[i]))
                        english << where + QStringLiteral(": ") + from[i];
            }
        }
        // Reverse direction: every group the pack names must exist in the template.
        QSet<QString> known;
        for (const PackGroup& t : templ.groups)
            known.insert(t.name);
        for (const PackGroup& g : pack.groups)
            if (!known.contains(g.name))
                unknown << g.name;
        EXPECT_TRUE(missing.isEmpty()) << "not translated:\n" << Lines(missing).toStdString();
        EXPECT_TRUE(english.isEmpty()) << "left in English:\n" << Lines(english).toStdString();
        EXPECT_TRUE(unknown.isEmpty()) << "no such component:\n" << Lines(unknown).toStdString();
    }

    // Texts the code looks up at run time must be lines of a text storage (or captions, which
    // the packs translate in place); anything else would stay English in every language.
    QSet<QString> known;
    // Case-folded, so a lookup differing from a template text only in letter case still counts as
    // listed.
    for (const PackGroup& t : templ.groups) {
        for (const QString& line : SplitPackLines(t.items.text))
            known.insert(line.toCaseFolded());
        known.insert(t.caption.text.toCaseFolded());
        known.insert(t.hint.text.toCaseFolded());
    }
    // The burner's texts are the lines of the storage the burn dialog carries for them.
    QSet<QString> burner;
    // Only lines of this one storage count for the burner; its captions and hints do not.
    for (const PackGroup& t : templ.groups)
        if (t.name == QLatin1String("BurnDlg.Ts_Burner"))
            for (const QString& line : SplitPackLines(t.items.text))
                burner.insert(line.toCaseFolded());
    // atLeast is a floor on the literals found in each folder, so a scan that finds almost nothing
    // fails instead of passing with an empty list.
    const struct {
        const char* folder;
        QString lookups;
        const QSet<QString>* lines;
        int atLeast;
    } programs[] = {
        {"/src/app", QStringLiteral("MainText|Translate"), &known, 50},
        {"/src/burner", QStringLiteral("BurnText|BurnCount"), &burner, 90},
    };
    for (const auto& program : programs) {
        QStringList unlisted;
        // Walks every .cpp file under the folder, subfolders included.
        QDirIterator sources(QStringLiteral(FARDELLO_SOURCE_DIR) + QLatin1String(program.folder),
                             {QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
        int found = 0;
        while (sources.hasNext()) {
            QFile file(sources.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            for (const QString& text : LookedUpTexts(QString::fromUtf8(file.readAll()), program.lookups)) {
                ++found;
                // Each unlisted text is reported with its file's name, to make it easy to locate.
                if (!program.lines->contains(text.toCaseFolded()))
                    unlisted << QFileInfo(file.fileName()).fileName() + QStringLiteral(": ") + text;
            }
        }
        EXPECT_GT(found, program.atLeast) << program.folder;
        EXPECT_TRUE(unlisted.isEmpty()) << "looked up, but in no text storage:\n"
                                        << Lines(unlisted).toStdString();
    }
}
