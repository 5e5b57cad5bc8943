// The language list on real widgets: packs written by the pack writer (the same code the pack
// tool runs) and by the list's own template export.

#include "lang/langpack.h"
#include "lang/storefile.h"
#include "lang/widgets/langlist.h"
#include "langforms.h"
#include "support/tempdir.h"
#include "util/registry.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

using namespace fardello;
using namespace fardello::langtest;

namespace {

// Registry key handed to the list as RegKey. Remembered reads the choice back from it, under the
// value name "Langue", which is the list's object name.
const char* const TestKey = "Software\\Tarnwell\\LangTest";

// Adds PartTranslated to a part's tag. In these packs only flagged parts reach the widgets: the
// unflagged inner_lbl caption below stays "Inner". Revision-0 packs are the exception, as
// TheOldestPacksApplyByKind shows.
PackPart Translated(qint32 part, const QString& text)
{
    return {part | PartTranslated, text};
}

// Builds one group of a pack. Parts that are not given stay default-constructed, so one helper
// serves groups that hold only a caption and groups that hold only items.
PackGroup Group(const QString& name, PackPart caption, PackPart hint = {}, PackPart items = {})
{
    PackGroup group;
    group.name = name;
    group.caption = std::move(caption);
    group.hint = std::move(hint);
    group.items = std::move(items);
    return group;
}

LanguagePack Pack(quint16 langId, const QString& name, std::vector<PackGroup> groups = {})
{
    LanguagePack pack;
    pack.langId = langId;
    pack.listName = name;
    pack.title = name + QStringLiteral(" title");
    pack.suffix = QStringLiteral("Test");
    pack.version = 2 << 24 | 26 << 16 | 4 << 10 | 78;
    pack.charset = 0;
    pack.groups = std::move(groups);
    return pack;
}

// Encodes an image as BMP bytes in memory, the form in which a pack stores its flag for LoadFlag
// to decode.
QByteArray BmpOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

class LangListTest : public ::testing::Test {
  protected:
    // Sends registry access to a file in the temporary folder, then builds a list on a fresh form.
    // The program folder plus SubDir gives "prog/languages", so packs written there are the
    // shipped ones. The object name "Langue" is both the component name and the registry value the
    // choice is kept under.
    void SetUp() override
    {
        SetRegistryFolderOverride(dir.file(QStringLiteral("registry")));
        packs = dir.mkdir(QStringLiteral("prog/languages"));
        form = std::make_unique<TPackForm>();
        list = new TLangList(form.get());
        list->setObjectName(QStringLiteral("Langue"));
        list->FilePrefix = QStringLiteral("FDL_");
        list->RegKey = QString::fromLatin1(TestKey);
        list->SubDir = QStringLiteral("languages");
        list->setProgramDir(dir.file(QStringLiteral("prog")));
        // Counts announced switches. Tests compare this count to tell an applied switch from a
        // vetoed, failed or refused one.
        list->AfterLanguageSwitch = [this](QObject*) { ++afterSwitches; };
    }

    // The list is a Qt child of the form, so resetting the form deletes the list too. The registry
    // override is cleared only after that.
    void TearDown() override
    {
        form.reset();
        SetRegistryFolderOverride(QString());
    }

    // Writes with the same writer the pack tool uses, into the shipped folder unless another
    // folder is given. A failed write is reported, but the path is still returned.
    QString Write(quint32 code, const LanguagePack& pack, const QString& folder = {})
    {
        const QString path = (folder.isEmpty() ? packs : folder) + QLatin1Char('/') +
                             LanguagePackFileName(QStringLiteral("FDL_"), code);
        QString error;
        EXPECT_TRUE(WriteLanguagePack(path, pack, &error)) << error.toStdString();
        return path;
    }

    // Codes in list order, so one comparison checks both which packs were found and their order.
    QList<quint32> Codes() const
    {
        QList<quint32> codes;
        for (const TLangList::Language& language : list->Languages())
            codes << language.code;
        return codes;
    }

    int IndexOf(quint32 code) const { return int(Codes().indexOf(code)); }

    // A missing value, or a value of any type other than DWORD, counts as nothing remembered.
    std::optional<quint32> Remembered() const
    {
        const auto value = Registry::ReadValue(RegRoot::CurrentUser, QString::fromLatin1(TestKey),
                                               QStringLiteral("Langue"));
        if (!value || value->type != REG_DWORD)
            return std::nullopt;
        return value->dword;
    }

    TestDir dir;
    QString packs;
    std::unique_ptr<TPackForm> form;
    TLangList* list = nullptr;
    int afterSwitches = 0;
};

QStringList Names(const QList<NamedComponent>& components)
{
    QStringList names;
    for (const NamedComponent& c : components)
        names << c.name;
    return names;
}

} // namespace

// Component names join the form's name and the component's name with a dot, and the form itself
// comes first. With no form given, the components of every form are collected, and Names keeps
// them in the order CollectComponents returns them.
TEST_F(LangListTest, ComponentsAreNamedByFormAndName)
{
    // Exclusions match in any case, either as a bare name ("BOX_GRP") or form-qualified
    // ("PackDlg.ok_btn"). Only the excluded entry drops out: inner_lbl, which box_grp holds, stays
    // in the list.
    EXPECT_EQ(Names(CollectComponents(nullptr)),
              (QStringList{"PackForm", "PackForm.Ts_Pack", "PackForm.box_grp", "PackForm.inner_lbl",
                           "PackForm.go_btn", "PackForm.kind_cmb", "PackForm.choice_lst",
                           "PackForm.quit_act", "PackForm.inside_lbl", "PackForm.Langue", "PackDlg",
                           "PackDlg.ok_btn"}));
    // An excluded component is left out, what it holds is not.
    EXPECT_EQ(Names(CollectComponents(
                  nullptr, {QStringLiteral("BOX_GRP"), QStringLiteral("PackDlg.ok_btn")})),
              (QStringList{"PackForm", "PackForm.Ts_Pack", "PackForm.inner_lbl", "PackForm.go_btn",
                           "PackForm.kind_cmb", "PackForm.choice_lst", "PackForm.quit_act",
                           "PackForm.inside_lbl", "PackForm.Langue", "PackDlg"}));
    // Only what one form holds.
    EXPECT_EQ(Names(CollectComponents(form->Dlg)), (QStringList{"PackDlg", "PackDlg.ok_btn"}));
}

TEST_F(LangListTest, TheTemplateListsEveryTextUntranslated)
{
    // Without its pack folder the list writes the template among the user's packs.
    QDir(packs).removeRecursively();
    // With the pack folder removed, ExportTemplate falls back to UserLanguageDir and returns the
    // path it wrote.
    const QString path = list->ExportTemplate();
    EXPECT_EQ(path, TLangList::UserLanguageDir() + QStringLiteral("FDL_ORIGINAL.SPK"));
    LanguagePack templ;
    ASSERT_EQ(ReadLanguagePack(path, templ), PackStatus::Ok);
    EXPECT_EQ(templ.revision, 4);
    EXPECT_EQ(templ.langId, 0);
    QStringList lines;
    // Each group becomes one line of the form "name tag:text tag:text tag:text", for caption, hint
    // and items. Item line breaks are shown as "|", so the whole template is checked in one
    // comparison.
    for (const PackGroup& g : templ.groups)
        lines
            << QStringLiteral("%1 %2:%3 %4:%5 %6:%7")
                   .arg(g.name)
                   .arg(g.caption.tag)
                   .arg(g.caption.text)
                   .arg(g.hint.tag)
                   .arg(g.hint.text)
                   .arg(g.items.tag)
                   .arg(QString(g.items.text).replace(QStringLiteral("\r\n"), QStringLiteral("|")));
    // A tag of 0 with empty text stands where a component has no such part. Ts_Pack and the two
    // list widgets carry their texts as items, one line per entry.
    EXPECT_EQ(lines, (QStringList{
                         "PackForm 1:Pack form 0: 0:",
                         "PackForm.Ts_Pack 0: 0: 3:Total size : %s|Kb.",
                         "PackForm.box_grp 1:Box 0: 0:",
                         "PackForm.inner_lbl 1:Inner 0: 0:",
                         "PackForm.go_btn 1:Go 18:Goes 0:",
                         "PackForm.kind_cmb 0: 0: 3:One|Two",
                         "PackForm.choice_lst 0: 0: 3:Red|Green",
                         "PackForm.quit_act 1:&Quit 0: 0:",
                         "PackForm.inside_lbl 1:Under no name 0: 0:",
                         "PackDlg 1:Pack dialog 0: 0:",
                         "PackDlg.ok_btn 1:Ok 0: 0:",
                     }));
}

TEST_F(LangListTest, APackSetsWhatItFlagsAsTranslated)
{
    // Mixes flagged and unflagged parts. It also holds a group whose name differs from the
    // component's only in case (packdlg.OK_BTN) and one that names no component at all (gone_btn);
    // the second is passed over without failing the load.
    LanguagePack pack = Pack(
        0x040C, QStringLiteral("Fran\u00e7ais"),
        {Group(QStringLiteral("PackForm.inner_lbl"), {PartCaption, QStringLiteral("Dedans")}),
         Group(QStringLiteral("PackForm.box_grp"),
               Translated(PartCaption, QStringLiteral("Bo\u00eete"))),
         Group(QStringLiteral("PackForm.go_btn"), Translated(PartCaption, QStringLiteral("Aller")),
               Translated(PartHint | PartShowHint, QStringLiteral("Va"))),
         Group(QStringLiteral("PackForm.quit_act"),
               Translated(PartCaption, QStringLiteral("&Quitter")),
               Translated(PartHint, QStringLiteral("Ferme tout"))),
         Group(QStringLiteral("PackForm.kind_cmb"), {}, {},
               Translated(PartItems, QStringLiteral("Un\r\nDeux\r\nTrois"))),
         Group(QStringLiteral("PackForm.choice_lst"), {}, {}, {PartItems, QStringLiteral("Rouge")}),
         Group(QStringLiteral("PackForm.Ts_Pack"), {}, {},
               Translated(PartItems, QStringLiteral("Taille totale\u00a0: %s"))),
         Group(QStringLiteral("packdlg.OK_BTN"),
               Translated(PartCaption, QStringLiteral("D\u2019accord"))),
         Group(QStringLiteral("PackForm.gone_btn"),
               Translated(PartCaption, QStringLiteral("Parti")))});
    pack.charset = 0;
    // Layout is set on the unflagged inner_lbl group. The alignment check below shows that layout
    // is applied even though that group's caption is not.
    pack.groups[0].layout = 1;
    // U+2019 is in Windows-1252 (0x92): the pack holds it as one byte.
    Write(0x040C, pack);
    // The list must be filled before an index can be chosen; index 0 is the only pack written.
    ASSERT_TRUE(list->DiscoverLanguages());
    list->setLanguageIndex(0);
    EXPECT_TRUE(list->IsLoaded());
    EXPECT_EQ(afterSwitches, 1);

    EXPECT_EQ(form->inner_lbl->text(), QStringLiteral("Inner")); // tag 1: not applied
    EXPECT_EQ(form->inner_lbl->alignment(), Qt::AlignRight | Qt::AlignTop);
    EXPECT_EQ(form->box_grp->title(), QStringLiteral("Bo\u00eete"));
    EXPECT_EQ(form->go_btn->text(), QStringLiteral("Aller"));
    EXPECT_EQ(form->go_btn->toolTip(), QStringLiteral("Va"));
    EXPECT_EQ(form->quit_act->text(), QStringLiteral("&Quitter"));
    EXPECT_EQ(form->quit_act->toolTip(), QStringLiteral("Ferme tout"));
    EXPECT_EQ(form->kind_cmb->itemText(0), QStringLiteral("Un"));
    EXPECT_EQ(form->kind_cmb->itemText(1), QStringLiteral("Deux"));
    // The pack has three item lines, but the combo keeps its two entries. Lines beyond the
    // existing items are dropped, and the current index stays 1.
    EXPECT_EQ(form->kind_cmb->count(), 2);
    EXPECT_EQ(form->kind_cmb->currentIndex(), 1);
    // choice_lst's items lack PartTranslated, so "Red" stays.
    EXPECT_EQ(form->choice_lst->item(0)->text(), QStringLiteral("Red"));
    // The storage matches its original lines regardless of case. The pack holds no second line, so
    // "Kb." comes back unchanged.
    EXPECT_EQ(form->Ts_Pack->Translate(QStringLiteral("TOTAL SIZE : %s")),
              QStringLiteral("Taille totale\u00a0: %s"));
    EXPECT_EQ(form->Ts_Pack->Translate(QStringLiteral("Kb.")), QStringLiteral("Kb."));
    // Matched even though the pack spells the group name in different case.
    EXPECT_EQ(form->Dlg->ok_btn->text(), QStringLiteral("D\u2019accord"));
    EXPECT_EQ(list->LanguageName(), QStringLiteral("Fran\u00e7ais"));
    EXPECT_EQ(list->LanguageTitle(), QStringLiteral("Fran\u00e7ais title"));
}

TEST_F(LangListTest, AnExcludedComponentKeepsItsTextsButNotWhatItHolds)
{
    Write(0x0407, Pack(0x0407, QStringLiteral("Deutsch"),
                       {Group(QStringLiteral("PackForm.box_grp"),
                              Translated(PartCaption, QStringLiteral("Kasten"))),
                        Group(QStringLiteral("PackForm.inner_lbl"),
                              Translated(PartCaption, QStringLiteral("Innen")))}));
    // Entries that differ only in case collapse into one, and the stored list comes back sorted.
    list->setExcludedComps(
        {QStringLiteral("box_grp"), QStringLiteral("Box_Grp"), QStringLiteral("a")});
    EXPECT_EQ(list->ExcludedComps(), (QStringList{QStringLiteral("a"), QStringLiteral("box_grp")}));
    list->DiscoverLanguages();
    list->setLanguageIndex(0);
    // box_grp keeps its own caption, while inner_lbl, which it holds, is translated.
    EXPECT_EQ(form->box_grp->title(), QStringLiteral("Box"));
    EXPECT_EQ(form->inner_lbl->text(), QStringLiteral("Innen"));
}

TEST_F(LangListTest, PacksAreFoundInTableOrderWithTheirVariants)
{
    // The user's packs are looked for in the data home of the moment; it comes back at the end.
    struct DataHome {
        // The destructor puts the old value back even when an ASSERT ends the test early.
        QByteArray value = qgetenv("XDG_DATA_HOME");
        ~DataHome() { qputenv("XDG_DATA_HOME", value); }
    } restore;
    const QString user = dir.mkdir(QStringLiteral("user"));
    qputenv("XDG_DATA_HOME", user.toUtf8());
    // User packs are looked for in fardello/languages under the data home.
    const QString userPacks = dir.mkdir(QStringLiteral("user/fardello/languages"));
    LanguagePack revision1 = Pack(0x040C, QStringLiteral("Fran\u00e7ais"));
    revision1.revision = 1;
    Write(0x0407, Pack(0x0407, QStringLiteral("Deutsch")));
    // Variant 1 sits in the high word of the code, so this file is FDL_0001040C.SPK.
    Write(0x0001040C, revision1);
    Write(0x040C, Pack(0x040C, QStringLiteral("Fran\u00e7ais")));
    Write(0x040B, Pack(0x040B, QStringLiteral("Suomi")));
    // Both folders hold this code; the user's copy wins, as the name "Suomi (oma)" in the list
    // shows.
    Write(0x040B, Pack(0x040B, QStringLiteral("Suomi (oma)")), userPacks);
    Write(0x0C0C, Pack(0x0C0C, QStringLiteral("Qu\u00e9bec")), userPacks);
    // Variant 1 without variant 0 is never looked for.
    Write(0x00010409, Pack(0x0409, QStringLiteral("English")));
    // A damaged variant 0 is passed over; variant 1 after it still counts.
    dir.write(QStringLiteral("prog/languages/FDL_00000410.SPK"), "QOR LANGUAGE FILE\x05");
    Write(0x00010410, Pack(0x0410, QStringLiteral("Italiano")));

    ASSERT_TRUE(list->DiscoverLanguages());
    // The order is not numeric: 0x040B comes first and 0x0407 near the end, each code followed by
    // its variants. 0x0C0C comes only from the user folder. 0x00010409 and the damaged 0x00000410
    // are absent.
    EXPECT_EQ(Codes(), (QList<quint32>{0x040B, 0x040C, 0x0001040C, 0x0C0C, 0x0407, 0x00010410}));
    QStringList names;
    for (const TLangList::Language& language : list->Languages())
        names << language.displayName;
    EXPECT_EQ(names,
              (QStringList{"Suomi (oma) [2.26.4.78] - Test", "Fran\u00e7ais [2.26.4.78] - Test",
                           "Fran\u00e7ais [2.26.4.78] - Test", "Qu\u00e9bec [2.26.4.78] - Test",
                           "Deutsch [2.26.4.78] - Test", "Italiano [2.26.4.78] - Test"}));
    EXPECT_EQ(list->LanguageCode(2), 0x0001040Cu);
    // An index outside the list gives code 0.
    EXPECT_EQ(list->LanguageCode(99), 0u);
    // A pack found only among the user's packs resolves to the user folder.
    EXPECT_EQ(list->PackFilePath(0x0C0C), userPacks + QStringLiteral("/FDL_00000C0C.SPK"));
}

TEST_F(LangListTest, SelectingFallsBackToTheLanguageThenToItsFamily)
{
    Write(0x040C, Pack(0x040C, QStringLiteral("Fran\u00e7ais")));
    Write(0x0407, Pack(0x0407, QStringLiteral("Deutsch")));
    list->DiscoverLanguages();
    const struct {
        quint32 code;
        int index;
    } cases[] = {{0x0407, 1}, {0x0001040C, 0}, {0x0C0C, 0}, {0x0807, 1}, {0x0419, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Each case starts from the other entry, so a match has to move the index. With two
        // entries, 1 - i swaps 0 and 1: an expected index of 1 starts from 0. The failing case
        // swaps whatever is current.
        list->setLanguageIndex(c.index < 0 ? 1 - list->LanguageIndex() : 1 - c.index);
        const int before = list->LanguageIndex();
        // SelectByCode reports whether any entry matched.
        EXPECT_EQ(list->SelectByCode(c.code), c.index >= 0);
        EXPECT_EQ(list->LanguageIndex(), c.index >= 0 ? c.index : before);
    }
}

TEST_F(LangListTest, ASwitchIsAskedForRememberedAndAnnounced)
{
    Write(0x040C, Pack(0x040C, QStringLiteral("Fran\u00e7ais")));
    Write(0x0407, Pack(0x0407, QStringLiteral("Deutsch")));
    list->DiscoverLanguages();
    std::vector<std::pair<quint32, quint32>> asked;
    bool allow = false;
    // The handler receives the codes of the current and the requested language, and can veto the
    // switch through its last argument.
    list->BeforeLanguageSwitch = [&](TLangList*, quint32 from, quint32 to, bool& may) {
        asked.emplace_back(from, to);
        may = allow;
    };
    // With allow false this switch is vetoed. The checks below show it leaves no trace: the index
    // is unchanged, nothing is loaded or announced, and nothing is written to the registry.
    list->setLanguageIndex(1);
    EXPECT_EQ(list->LanguageIndex(), 0);
    EXPECT_FALSE(list->IsLoaded());
    EXPECT_EQ(afterSwitches, 0);
    EXPECT_FALSE(Remembered().has_value());
    allow = true;
    list->setLanguageIndex(1);
    list->setLanguageIndex(7); // outside the list: nothing
    // Only two questions were asked: index 7 never reaches the handler.
    EXPECT_EQ(asked,
              (std::vector<std::pair<quint32, quint32>>{{0x040C, 0x0407}, {0x040C, 0x0407}}));
    EXPECT_EQ(list->LanguageIndex(), 1);
    EXPECT_EQ(afterSwitches, 1);
    EXPECT_EQ(Remembered(), 0x0407u);
    EXPECT_EQ(list->LanguageName(), QStringLiteral("Deutsch"));

    // A pack that went away: nothing applied, nothing announced, but the choice is kept.
    QFile::remove(packs + QStringLiteral("/FDL_0000040C.SPK"));
    // The entry outlives its file, because DiscoverLanguages is not run again.
    list->setLanguageIndex(0);
    EXPECT_FALSE(list->IsLoaded());
    EXPECT_EQ(list->LanguageName(), QString());
    EXPECT_EQ(afterSwitches, 1);
    EXPECT_EQ(Remembered(), 0x040Cu);
}

TEST_F(LangListTest, APackOfANewerRevisionIsRefused)
{
    Write(0x040C, Pack(0x040C, QStringLiteral("Fran\u00e7ais")));
    // Written straight through TStorefile. The first record carries revision 5 in its upper 16
    // bits and 0x0407 in its lower 16 bits, followed by five strings.
    TStorefile file;
    file.setSignature(QByteArray(LanguagePackSignature));
    file.setFilename(packs + QStringLiteral("/FDL_00000407.SPK"));
    file.Open();
    const qint32 header = 0x00050407;
    // The header value goes in as raw bytes in the machine's byte order.
    file.WriteData(0, reinterpret_cast<const char*>(&header), 4);
    for (const char* text : {"Deutsch", "", "", "", ""})
        file.WriteString(1, QByteArray(text));
    file.Close();
    list->DiscoverLanguages();
    ASSERT_EQ(Codes(), (QList<quint32>{0x040C, 0x0407}));
    // The pack is listed from its header alone: no version is shown and the suffix is empty, which
    // leaves the trailing " - ".
    EXPECT_EQ(list->Languages()[1].displayName, QStringLiteral("Deutsch - "));
    // French is applied first, so the checks can show that the refusal leaves it in place.
    list->setLanguageIndex(0);
    // The refusal surfaces from setLanguageIndex as an ELanguageError that carries the status
    // text.
    try {
        list->setLanguageIndex(1);
        FAIL() << "no refusal";
    } catch (const ELanguageError& e) {
        EXPECT_STREQ(e.what(), "Format not supported in this revision");
    }
    // The count is still one, the switch to French: the refused pack was never announced.
    EXPECT_EQ(afterSwitches, 1);
    EXPECT_EQ(list->LanguageName(), QStringLiteral("Fran\u00e7ais"));
}

TEST_F(LangListTest, TheOldestPacksApplyByKind)
{
    LanguagePack pack = Pack(0x040C, QStringLiteral("Ancien"));
    // Revision-0 groups carry a kind, and their parts are applied without PartTranslated.
    pack.revision = 0;
    PackGroup label = Group(QStringLiteral("PackForm.go_btn"),
                            {PartCaption, QStringLiteral("Aller")}, {PartHint, QString()});
    label.kind = 7;
    PackGroup combo = Group(QStringLiteral("PackForm.kind_cmb"), {PartCaption, QString()},
                            {PartHint, QStringLiteral("Genre")},
                            {PartItems, QStringLiteral("Un\r\nDeux\r\nTrois")});
    combo.kind = 11;
    PackGroup storage = Group(QStringLiteral("PackForm.Ts_Pack"), {}, {},
                              {PartItems, QStringLiteral("Taille : %s")});
    storage.kind = 12;
    PackGroup menu = Group(QStringLiteral("PackForm.quit_act"),
                           {PartCaption, QStringLiteral("&Quitter")}, {PartHint, QString()});
    menu.kind = 13;
    PackGroup skipped;
    skipped.name = QStringLiteral("PackForm.box_grp");
    // This group names box_grp but with this kind nothing of it is applied; the caption stays
    // "Box".
    skipped.kind = 40;
    pack.groups = {label, skipped, combo, storage, menu};
    Write(0x040C, pack);
    list->DiscoverLanguages();
    list->setLanguageIndex(0);
    ASSERT_TRUE(list->IsLoaded());
    // Current().Data holds the pack that was loaded.
    EXPECT_EQ(list->Current().Data.revision, 0);
    EXPECT_EQ(form->go_btn->text(), QStringLiteral("Aller"));
    EXPECT_EQ(form->go_btn->toolTip(), QStringLiteral("Goes")); // an empty hint is no hint
    EXPECT_EQ(form->kind_cmb->toolTip(), QStringLiteral("Genre"));
    EXPECT_EQ(form->kind_cmb->itemText(1), QStringLiteral("Deux"));
    EXPECT_EQ(form->Ts_Pack->Translate(QStringLiteral("Total size : %s")),
              QStringLiteral("Taille : %s"));
    EXPECT_EQ(form->quit_act->text(), QStringLiteral("&Quitter"));
    EXPECT_EQ(form->box_grp->title(), QStringLiteral("Box"));
}

TEST_F(LangListTest, StartRestoresTheRememberedChoiceAndWritesTheTemplateOnRequest)
{
    Write(0x040C, Pack(0x040C, QStringLiteral("Fran\u00e7ais")));
    Write(0x0407, Pack(0x0407, QStringLiteral("Deutsch")));
    // Stores Deutsch as a DWORD under the list's value, as an earlier switch would have done.
    Registry::WriteValue(RegRoot::CurrentUser, QString::fromLatin1(TestKey),
                         QStringLiteral("Langue"), RegValue::DWord(0x0407));
    // Start restores the remembered code. Because of "/CO" it also writes the template, this time
    // into the shipped pack folder, which exists here.
    list->Start({QStringLiteral("fardello"), QStringLiteral("project.pwp"), QStringLiteral("/CO")});
    EXPECT_EQ(list->LanguageIndex(), 1);
    EXPECT_EQ(list->LanguageName(), QStringLiteral("Deutsch"));
    LanguagePack templ;
    ASSERT_EQ(ReadLanguagePack(packs + QStringLiteral("/FDL_ORIGINAL.SPK"), templ), PackStatus::Ok);
    // The template header records charset 1 and the form's font family.
    EXPECT_EQ(templ.charset, 1);
    EXPECT_EQ(templ.fontName, form->font().family());
    EXPECT_FALSE(templ.groups.empty());
    // The template is written before the restored language reaches the forms.
    EXPECT_EQ(templ.groups.front().caption.text, QStringLiteral("Pack form"));
    // Once only.
    list->setLanguageIndex(0);
    // A second Start does not restore 0x0407 again, so the later switch to index 0 holds.
    list->Start({QStringLiteral("fardello")});
    EXPECT_EQ(list->LanguageIndex(), 0);
}

// Only the switch itself asks for the template: a project path that starts like it does not.
TEST_F(LangListTest, OnlyTheExactSwitchWritesTheTemplate)
{
    const struct {
        const char* argument;
        bool writes;
    } cases[] = {
        {"-co", true},          {"/CO", true},         {"-Co", true},
        {"/content/x.pwp", false}, {"/Config/list.pwp", false}, {"-colour", false},
        {"co", false},
    };
    const QString written = packs + QStringLiteral("/FDL_ORIGINAL.SPK");
    for (const auto& c : cases) {
        // Removed first, so the file's existence reflects this case alone.
        QFile::remove(written);
        // A new list for each case, since a list writes the template on its first Start only.
        TLangList fresh(form.get());
        fresh.FilePrefix = QStringLiteral("FDL_");
        fresh.RegKey = QString::fromLatin1(TestKey);
        fresh.SubDir = QStringLiteral("languages");
        fresh.setProgramDir(dir.file(QStringLiteral("prog")));
        fresh.Start({QStringLiteral("fardello"), QString::fromLatin1(c.argument)});
        EXPECT_EQ(QFile::exists(written), c.writes) << c.argument;
    }
}

TEST_F(LangListTest, FlagsAreThePicturesOfTheFirstVariant)
{
    QImage picture(42, 28, QImage::Format_RGB32);
    picture.fill(QColor(0, 85, 164));
    LanguagePack french = Pack(0x040C, QStringLiteral("Fran\u00e7ais"));
    french.flag = BmpOf(picture);
    Write(0x040C, french);
    LanguagePack german = Pack(0x0407, QStringLiteral("Deutsch"));
    // Starts like a BMP but is no picture, so decoding fails.
    german.flag = QByteArray("BM not really a picture");
    Write(0x0407, german);
    QImage flag;
    ASSERT_TRUE(list->LoadFlag(0x040C, flag));
    EXPECT_EQ(flag.size(), QSize(42, 28));
    EXPECT_EQ(flag.pixelColor(10, 10), QColor(0, 85, 164));
    // A flag that fails to decode gives false and leaves the image null. A code with no pack at
    // all also gives false.
    EXPECT_FALSE(list->LoadFlag(0x0407, flag));
    EXPECT_TRUE(flag.isNull());
    EXPECT_FALSE(list->LoadFlag(0x0419, flag));
}

TEST_F(LangListTest, AUserPackThatIsRefusedGivesWayToTheShippedOne)
{
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.file(QStringLiteral("data"))));
    const QString user = dir.mkdir(QStringLiteral("data/fardello/languages"));
    Write(0x040C, Pack(0x040C, QStringLiteral("Fran\u00e7ais")));
    QStringList refused;
    // Collects the path of each refused file; each case expects exactly the user's pack.
    list->PackRefused = [&](const QString& path) { refused << path; };
    const struct {
        const char* what;
        std::function<void(const QString& path)> make;
    } cases[] = {
        {"larger than a pack can be",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // Only the signature is written; everything after it is the gap that resize leaves.
             file.write(LanguagePackSignature);
             ASSERT_TRUE(file.resize(MaxPackFileSize + 1)); // sparse
         }},
        {"a caption longer than any",
         [this](const QString& path) {
             // A valid user pack first, under its own name, so the checks can tell by name which
             // pack was loaded.
             Write(0x040C, Pack(0x040C, QStringLiteral("Mon fran\u00e7ais")), QFileInfo(path).path());
             // One more group at the end, as another tool might have made it.
             TStorefile file;
             file.setSignature(QByteArray(LanguagePackSignature));
             file.setFilename(path);
             file.Open();
             ASSERT_TRUE(file.IsOpen());
             // Walks to the end so the new records go after the last existing one.
             while (!file.Eof())
                 file.Next();
             // One byte more than MaxPackTextSize allows.
             const QByteArray caption(MaxPackTextSize + 1, 'a');
             for (const QByteArray& data : {QByteArray("main"), QByteArray(4, '\0'), caption,
                                            QByteArray(), QByteArray()})
                 ASSERT_GT(file.WriteData(0x21, data.constData(), qint32(data.size())), 0);
             file.Close();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = user + QLatin1Char('/') + LanguagePackFileName(QStringLiteral("FDL_"), 0x040C);
        QFile::remove(path);
        c.make(path);
        refused.clear();
        list->DiscoverLanguages();
        // The refused user pack adds no entry: the code is listed once, taken from the shipped
        // pack.
        ASSERT_EQ(Codes(), QList<quint32>{0x040C});
        list->setLanguageIndex(0);
        EXPECT_TRUE(list->IsLoaded());
        // "Français" rather than "Mon français": the shipped pack is the one that was applied.
        EXPECT_EQ(list->LanguageName(), QStringLiteral("Fran\u00e7ais"));
        EXPECT_EQ(refused, QStringList{path});
    }
    // A null value means the variable was unset before the test, so it is unset again rather than
    // set to empty.
    if (dataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);
}
