/*
 * Tests the text form of a language pack and the tool built on it. ParsePackSource reads "key:
 * value" header lines, then bracketed entries with "en:" and "tr:" texts. FormatPackSource writes
 * a source back out, and BuildPackFromSource turns its entries into PackGroups with part tags.
 * SourceFromPack and CarryTranslations make a new source from a pack used as a template, keeping
 * earlier translations whose English still matches. The PackTool tests run fardello-langpack from
 * FARDELLO_BUILD_DIR; they check that it builds a .SPK, turns a pack back into a source, and on
 * bad text, a full disk or oversized text exits with 1 and leaves no output behind.
 */
#include "lang/langpack.h"
#include "lang/packsource.h"
#include "support/smalldisk.h"
#include "support/tempdir.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace fardello;

namespace {

// This source uses every header key, a repeated note, an empty font, a hint with no translation,
// and the escapes \s, \\, \t, \n and \r. It also gives the Ts_Main items out of order (0, 2, 1),
// with item 1 untranslated.
const QByteArray Source = "# a comment\n"
                          "language: 040C\n"
                          "revision: 4\n"
                          "charset: 0\n"
                          "name: Fran\xC3\xA7"
                          "ais\n"
                          "title: Fran\xC3\xA7"
                          "ais\n"
                          "suffix: France\n"
                          "version: 2.26.4.78\n"
                          "font:\n"
                          "min-font-size: 9\n"
                          "flag: flags/fr.bmp\n"
                          "note: one\n"
                          "note: two\n"
                          "\n"
                          "[main.addfiles_btn caption]\n"
                          "en: Add Files\n"
                          "tr: Ajouter des fichiers\n"
                          "\n"
                          "[main.addfiles_btn hint]\n"
                          "en: Adds files\n"
                          "\n"
                          "[main.Ts_Main item 0]\n"
                          "en: Total size : %s\n"
                          "tr: Taille totale\xC2\xA0: %s\n"
                          "\n"
                          "[main.Ts_Main item 2]\n"
                          "en: Kb.\n"
                          "tr: Ko\n"
                          "\n"
                          "[main.Ts_Main item 1]\n"
                          "en: b.\n"
                          "\n"
                          "[main.odd_lbl caption]\n"
                          "en: \\sspaced \\\\ out\\s\n"
                          "tr: \\s\\tline\\none\\r\\s\n";

// A parse failure is reported as a test failure carrying the parser's message, but the helper
// still returns whatever the source held.
PackSource Parsed(const QByteArray& text = Source)
{
    PackSource source;
    QString error;
    EXPECT_TRUE(ParsePackSource(text, source, &error)) << error.toStdString();
    return source;
}

} // namespace

TEST(PackSourceFile, ReadsTheHeaderAndTheEntries)
{
    const PackSource source = Parsed();
    EXPECT_EQ(source.header.langId, 0x040C);
    EXPECT_EQ(source.header.listName, QStringLiteral("Fran\u00e7ais"));
    EXPECT_EQ(source.header.version, 2 << 24 | 26 << 16 | 4 << 10 | 78);
    EXPECT_EQ(source.header.fontName, QString());
    EXPECT_EQ(source.header.minFontSize, 9);
    EXPECT_EQ(source.header.notes, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(source.flagFile, QStringLiteral("flags/fr.bmp"));
    // Entries stay in file order, so entries[3] is item 2, which the file gives before item 1.
    ASSERT_EQ(source.entries.size(), 6u);
    EXPECT_EQ(source.entries[1].part, PartHint);
    EXPECT_FALSE(source.entries[1].translation.has_value());
    EXPECT_EQ(source.entries[3].item, 2);
    EXPECT_EQ(*source.entries[5].english, QStringLiteral(" spaced \\ out "));
    EXPECT_EQ(*source.entries[5].translation, QStringLiteral(" \tline\none\r "));
    // Written out and read again, nothing changes.
    const PackSource again = Parsed(FormatPackSource(source));
    EXPECT_EQ(FormatPackSource(again), FormatPackSource(source));
    EXPECT_EQ(*again.entries[5].translation, *source.entries[5].translation);
}

TEST(PackSourceFile, MistakesAreNamedWithTheirLine)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"colour: blue\n", "line 1: unknown key \"colour\""},
        {"language: 40C9A\n", "line 1: the language is a LANGID"},
        {"revision: 5\n", "line 1: the revision is 0 to 4"},
        {"\n[main.x title]\n", "line 2: an entry starts with"},
        {"[main.x caption]\nfr: Bonjour\n", "line 2: an entry holds"},
        {"[main.x caption]\ntr: a\ntr: b\n", "line 3: \"tr:\" given twice"},
        {"[main.x caption]\n[main.x caption]\n", "line 2: the same text as on line 1"},
        {"[main.x caption]\ntr: a\\q\n", "line 2: a backslash starts"},
        {"name Fran\xC3\xA7"
         "ais\n",
         "line 1: expected \"key: value\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PackSource source;
        QString error;
        EXPECT_FALSE(ParsePackSource(QByteArray(c.text), source, &error));
        EXPECT_TRUE(error.startsWith(QLatin1String(c.message))) << error.toStdString();
    }
}

TEST(PackSourceFile, TranslatedPartsAreFlaggedAndItemGapsTakeTheEnglish)
{
    LanguagePack pack;
    QString error;
    ASSERT_TRUE(BuildPackFromSource(Parsed(), pack, &error)) << error.toStdString();
    ASSERT_EQ(pack.groups.size(), 3u);
    const PackGroup& button = pack.groups[0];
    EXPECT_EQ(button.name, QStringLiteral("main.addfiles_btn"));
    EXPECT_EQ(button.caption.tag, 0x21);
    EXPECT_EQ(button.caption.text, QStringLiteral("Ajouter des fichiers"));
    // Untranslated: written as a template has it, not applied.
    EXPECT_EQ(button.hint.tag, 0x12);
    EXPECT_FALSE(button.hint.Applies());
    EXPECT_FALSE(button.items.Present());
    const PackGroup& storage = pack.groups[1];
    EXPECT_EQ(storage.items.tag, 0x23);
    // Items are joined in item order with CRLF. Item 1 has no translation, so its English "b."
    // fills the gap between item 0 and item 2.
    EXPECT_EQ(storage.items.text, QStringLiteral("Taille totale\u00a0: %s\r\nb.\r\nKo"));

    // An item line with neither text cannot be made up.
    ASSERT_FALSE(BuildPackFromSource(Parsed("[main.Ts_Main item 1]\ntr: Ko\n"), pack, &error));
    EXPECT_EQ(error, QStringLiteral("main.Ts_Main: item 0 has no text"));

    // The oldest revision marks its groups by kind.
    ASSERT_TRUE(BuildPackFromSource(Parsed("revision: 0\n[a.b caption]\ntr: x\n[a.c item 0]\n"
                                           "tr: y\n[a.d hint]\ntr: z\n[a.d item 0]\ntr: w\n"),
                                    pack, &error));
    ASSERT_EQ(pack.groups.size(), 3u);
    EXPECT_EQ(pack.groups[0].kind, 6);
    EXPECT_EQ(pack.groups[1].kind, 12);
    EXPECT_EQ(pack.groups[2].kind, 11);
}

TEST(PackSourceFile, ATemplateBecomesASourceThatKeepsEarlierTranslations)
{
    LanguagePack templ;
    templ.langId = 0;
    PackGroup label;
    label.name = QStringLiteral("main.top_lbl");
    label.caption = {PartCaption, QStringLiteral("Prepare optimization")};
    PackGroup storage;
    storage.name = QStringLiteral("main.Ts_Main");
    storage.items = {PartItems, QStringLiteral("Total size : %s\r\nb.\r\nKb.")};
    PackGroup button;
    button.name = QStringLiteral("main.addfiles_btn");
    // The source spells this "Add Files", so the English no longer matches and the old translation
    // must not carry over.
    button.caption = {PartCaption, QStringLiteral("Add files")}; // its English changed
    templ.groups = {label, storage, button};

    PackSource source = SourceFromPack(templ);
    // The five entries are top_lbl's caption, Ts_Main items 0, 1 and 2, and addfiles_btn's
    // caption. entries[3] is therefore item 2.
    ASSERT_EQ(source.entries.size(), 5u);
    EXPECT_EQ(*source.entries[3].english, QStringLiteral("Kb."));
    EXPECT_FALSE(source.entries[3].translation.has_value());

    // Besides the two matched items, the template's header language and flag file are taken from
    // the earlier source.
    const int carried = CarryTranslations(source, Parsed());
    EXPECT_EQ(carried, 2); // item 0 and item 2 of Ts_Main
    EXPECT_EQ(source.header.langId, 0x040C);
    EXPECT_EQ(source.flagFile, QStringLiteral("flags/fr.bmp"));
    EXPECT_EQ(*source.entries[1].translation, QStringLiteral("Taille totale\u00a0: %s"));
    EXPECT_FALSE(source.entries[4].translation.has_value());
}

TEST(PackTool, BuildsAPackAndTurnsATemplateIntoASource)
{
    TestDir dir;
    const QString tool = qEnvironmentVariable("FARDELLO_BUILD_DIR") +
                         QStringLiteral("/src/lang/tools/fardello-langpack");
    dir.write(QStringLiteral("fr.txt"), Source);
    // A 62-byte flag file starting with "BM". The pack's flag is expected to be exactly these 62
    // bytes.
    dir.write(QStringLiteral("flags/fr.bmp"), QByteArray("BM") + QByteArray(60, '\0'));
    QProcess run;
    run.start(tool, {QStringLiteral("build"), dir.file(QStringLiteral("fr.txt")),
                     dir.file(QStringLiteral("FDL_0000040C.SPK")),
                     QStringLiteral("--program-version"), QStringLiteral("1.2.3.4")});
    ASSERT_TRUE(run.waitForFinished(20000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
    LanguagePack pack;
    ASSERT_EQ(ReadLanguagePack(dir.file(QStringLiteral("FDL_0000040C.SPK")), pack), PackStatus::Ok);
    // --program-version sets the version shown in the display name, in place of the source's own
    // 2.26.4.78.
    EXPECT_EQ(LanguageDisplayName(pack), QStringLiteral("Fran\u00e7ais [1.2.3.4] - France"));
    EXPECT_EQ(pack.flag.size(), 62);
    EXPECT_EQ(pack.groups[0].caption.text, QStringLiteral("Ajouter des fichiers"));

    // The pack as a template again: English where nothing was translated, and the earlier
    // source's translations carried over.
    run.start(tool, {QStringLiteral("source"), dir.file(QStringLiteral("FDL_0000040C.SPK")),
                     dir.file(QStringLiteral("new.txt")), QStringLiteral("--merge"),
                     dir.file(QStringLiteral("fr.txt"))});
    ASSERT_TRUE(run.waitForFinished(20000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().constData();
    QFile written(dir.file(QStringLiteral("new.txt")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    // The untranslated hint comes out with its English text and no "tr:" line.
    EXPECT_TRUE(text.contains("[main.addfiles_btn hint]\nen: Adds files\n")) << text.constData();
    EXPECT_TRUE(text.contains("flag: flags/fr.bmp\n"));

    // Mistakes end with a message and a failure, and leave no pack behind.
    dir.write(QStringLiteral("bad.txt"), "[main.x caption]\ntr: \xE6\x97\xA5\n");
    run.start(tool, {QStringLiteral("build"), dir.file(QStringLiteral("bad.txt")),
                     dir.file(QStringLiteral("bad.SPK"))});
    ASSERT_TRUE(run.waitForFinished(20000));
    EXPECT_EQ(run.exitCode(), 1);
    EXPECT_TRUE(run.readAllStandardError().contains("code page CP1252"));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("bad.SPK"))));
}

namespace {

// Returns -1 if the tool does not finish within 60 seconds or ends other than normally, and
// otherwise its exit code. Standard error is collected only when err is given.
int RunTool(const QStringList& args, QByteArray* err = nullptr)
{
    QProcess run;
    run.start(qEnvironmentVariable("FARDELLO_BUILD_DIR") + QStringLiteral("/src/lang/tools/fardello-langpack"),
              args);
    if (!run.waitForFinished(60000))
        return -1;
    if (err)
        *err = run.readAllStandardError();
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
}

} // namespace

TEST(PackTool, AFullDiskFailsAndKeepsTheEarlierSource)
{
    // A 512 KiB disk for the test. The pack is built in an ordinary folder first; only the source
    // copy lives on the small disk.
    SmallDisk disk(512 * 1024);
    ASSERT_TRUE(disk.Ok()) << disk.error().toStdString();
    TestDir dir;
    dir.write(QStringLiteral("flags/fr.bmp"), QByteArray("BM") + QByteArray(60, '\0'));
    const QString pack = dir.file(QStringLiteral("FDL_0000040C.SPK"));
    ASSERT_EQ(RunTool({QStringLiteral("build"), dir.write(QStringLiteral("fr.txt"), Source), pack}), 0);
    const QString earlier = disk.file(QStringLiteral("fr.txt"));
    QFile(dir.file(QStringLiteral("fr.txt"))).copy(earlier);
    disk.Fill();
    QByteArray err;
    // The tool is asked to write the new source over the very file it merges from, on a full disk.
    // The earlier file must come through byte for byte.
    EXPECT_EQ(RunTool({QStringLiteral("source"), pack, earlier, QStringLiteral("--merge"), earlier}, &err), 1);
    EXPECT_TRUE(err.contains("No space left on device")) << err.constData();
    QFile kept(earlier);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), Source);
}

TEST(PackTool, APackTheProgramWouldRefuseIsNotWritten)
{
    TestDir dir;
    dir.write(QStringLiteral("flags/fr.bmp"), QByteArray("BM") + QByteArray(60, '\0'));
    QByteArray longCaption = Source;
    // The caption becomes one byte longer than MaxPackTextSize.
    longCaption.replace("tr: Ajouter des fichiers", "tr: " + QByteArray(MaxPackTextSize + 1, 'a'));
    const QString pack = dir.file(QStringLiteral("FDL_0000040C.SPK"));
    QByteArray err;
    EXPECT_EQ(RunTool({QStringLiteral("build"), dir.write(QStringLiteral("fr.txt"), longCaption), pack}, &err), 1);
    EXPECT_TRUE(err.contains("longer than the 65536 bytes")) << err.constData();
    EXPECT_FALSE(QFile::exists(pack));
}
