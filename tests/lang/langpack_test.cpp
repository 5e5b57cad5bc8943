/*
 * Checks the language pack file format through WriteLanguagePack and ReadLanguagePack. Each
 * revision must read back what was written, and the reader must tell apart files that are missing,
 * are no pack, come from a newer revision, or are damaged. SamplePack fills only the fields a
 * given revision stores, and ExpectSamePack compares them after the round trip. WriteRecords and
 * Revision4Header build files record by record through TStorefile, for layouts the writer does not
 * make. The writer tests check that a refused write leaves the earlier file readable and leaves no
 * other file behind.
 */
#include "lang/langpack.h"
#include "lang/storefile.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace fardello;

namespace {

// Fields are gated by revision: version, input method and font from 1, flag byte and extra texts
// from 2, layout from 3, and minimum font size at 4 only. Fields a revision lacks stay at their
// defaults on both sides of the round trip.
LanguagePack SamplePack(quint16 revision)
{
    LanguagePack pack;
    pack.revision = revision;
    pack.langId = 0x040C;
    pack.listName = QStringLiteral("Fran\u00e7ais");
    pack.title = QStringLiteral("Interface en fran\u00e7ais");
    pack.suffix = QStringLiteral("France");
    pack.notes = {QStringLiteral("Premi\u00e8re ligne"), QStringLiteral("Seconde ligne")};
    pack.flag = QByteArray("BM\x01\x02", 4);
    pack.charset = 0;
    if (revision >= 1) {
        pack.version = 2 << 24 | 26 << 16 | 4 << 10 | 78;
        pack.inputMethod = QStringLiteral("fr_FR");
        pack.fontName = QStringLiteral("Tahoma");
    }
    if (revision >= 2) {
        pack.flagByte = 7;
        pack.extraText1 = QStringLiteral("un");
        pack.extraText2 = QStringLiteral("deux");
    }
    if (revision == 4)
        pack.minFontSize = 9;
    PackGroup button;
    button.name = QStringLiteral("main.addfiles_btn");
    button.caption = {PartCaption | PartTranslated, QStringLiteral("Ajouter des fichiers")};
    button.hint = {PartHint | PartShowHint | PartTranslated,
                   QStringLiteral("\u00ab\u00a0Aide\u00a0\u00bb")};
    PackGroup storage;
    storage.name = QStringLiteral("main.Ts_Main");
    storage.items = {PartItems | PartTranslated, QStringLiteral("Taille totale\u00a0: %s\r\nKo")};
    // Revision-0 groups carry a kind, and their tags lack PartTranslated.
    if (revision == 0) {
        button.kind = 6;
        storage.kind = 12;
        button.caption.tag = PartCaption;
        button.hint.tag = PartHint;
        storage.items.tag = PartItems;
    }
    if (revision >= 3)
        button.layout = 2;
    pack.groups = {button, storage};
    return pack;
}

// Parts are compared by text and by Present() only, so tag bits beyond presence go unchecked.
void ExpectSamePack(const LanguagePack& read, const LanguagePack& written)
{
    EXPECT_EQ(read.revision, written.revision);
    EXPECT_EQ(read.langId, written.langId);
    EXPECT_EQ(read.listName, written.listName);
    EXPECT_EQ(read.title, written.title);
    EXPECT_EQ(read.suffix, written.suffix);
    EXPECT_EQ(read.notes, written.notes);
    EXPECT_EQ(read.flag, written.flag);
    EXPECT_EQ(read.version, written.version);
    EXPECT_EQ(read.flagByte, written.flagByte);
    EXPECT_EQ(read.extraText1, written.extraText1);
    EXPECT_EQ(read.extraText2, written.extraText2);
    EXPECT_EQ(read.inputMethod, written.inputMethod);
    EXPECT_EQ(read.fontName, written.fontName);
    EXPECT_EQ(read.minFontSize, written.minFontSize);
    ASSERT_EQ(read.groups.size(), written.groups.size());
    for (size_t i = 0; i < read.groups.size(); ++i) {
        const PackGroup& r = read.groups[i];
        const PackGroup& w = written.groups[i];
        EXPECT_EQ(r.name, w.name);
        EXPECT_EQ(r.kind, w.kind);
        EXPECT_EQ(r.layout, w.layout);
        for (const auto& [rp, wp] :
             {std::pair{&r.caption, &w.caption}, {&r.hint, &w.hint}, {&r.items, &w.items}}) {
            EXPECT_EQ(rp->text, wp->text);
            EXPECT_EQ(rp->Present(), wp->Present());
        }
    }
}

// A pack file made record by record, for layouts the writer never makes.
void WriteRecords(const QString& path, const std::vector<std::pair<qint32, QByteArray>>& records)
{
    TStorefile file;
    file.setSignature(QByteArray(LanguagePackSignature));
    file.setFilename(path);
    file.Open();
    ASSERT_TRUE(file.IsOpen());
    for (const auto& [tag, data] : records)
        file.WriteData(tag, data.constData(), qint32(data.size()));
    file.Close();
}

// The value's four bytes in the machine's byte order, used as a record body.
QByteArray Int32(qint32 value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), 4);
}

// The header records of a revision-4 pack with a list name and nothing else.
std::vector<std::pair<qint32, QByteArray>> Revision4Header(quint16 langId, const QByteArray& name)
{
    // The first record holds revision 4 in its upper 16 bits and the language id in its lower 16
    // bits.
    return {{0, Int32(0x00040000 | langId)}, {1, name}, {2, ""}, {3, ""}, {4, ""}, {5, ""},
            {512, Int32(0)}, {516, Int32(0)}, {517, ""}, {518, ""}, {513, ""}, {514, ""},
            {515, Int32(0)}, {516, Int32(8)}};
}

} // namespace

TEST(LanguagePackFile, EveryRevisionReadsBackWhatWasWritten)
{
    TestDir dir;
    // Every revision up to LatestPackRevision is checked, each in its own file.
    for (quint16 revision = 0; revision <= LatestPackRevision; ++revision) {
        SCOPED_TRACE(revision);
        const LanguagePack written = SamplePack(revision);
        const QString path = dir.file(QStringLiteral("FDL_%1.SPK").arg(revision));
        QString error;
        ASSERT_TRUE(WriteLanguagePack(path, written, &error)) << error.toStdString();
        LanguagePack read;
        ASSERT_EQ(ReadLanguagePack(path, read), PackStatus::Ok);
        ExpectSamePack(read, written);
        // The texts are stored in Windows-1252 bytes (revision 0 knows no other).
        QFile raw(path);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        // Split into two literals so the escape \xE7 does not swallow the following "a", which is
        // a hex digit.
        EXPECT_TRUE(raw.readAll().contains("Fran\xE7"
                                           "ais"));
    }
}

TEST(LanguagePackFile, AHeaderOnlyReadLeavesTheGroups)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("FDL_0000040C.SPK"));
    ASSERT_TRUE(WriteLanguagePack(path, SamplePack(4)));
    LanguagePack read;
    // Header scope stops before the groups but still reads revision-4 header fields such as
    // minFontSize.
    ASSERT_EQ(ReadLanguagePack(path, read, PackScope::Header), PackStatus::Ok);
    EXPECT_EQ(read.listName, QStringLiteral("Fran\u00e7ais"));
    EXPECT_EQ(read.minFontSize, 9);
    EXPECT_TRUE(read.groups.empty());
}

TEST(LanguagePackFile, DisplayNamesShowTheVersionFromRevisionOne)
{
    EXPECT_EQ(VersionNumberText(2 << 24 | 26 << 16 | 4 << 10 | 78), QStringLiteral("2.26.4.78"));
    // All bits set shows the field widths: 8, 8, 6 and 10 bits. That is why 2 << 24 | 26 << 16 | 4
    // << 10 | 78 reads as 2.26.4.78.
    EXPECT_EQ(VersionNumberText(-1), QStringLiteral("255.255.63.1023"));
    EXPECT_EQ(LanguageDisplayName(SamplePack(1)),
              QStringLiteral("Fran\u00e7ais [2.26.4.78] - France"));
    // Revision 0 stores no version, so the brackets are left out.
    EXPECT_EQ(LanguageDisplayName(SamplePack(0)), QStringLiteral("Fran\u00e7ais - France"));
    // The prefix, then the code in eight uppercase hex digits, variant included, then ".SPK".
    EXPECT_EQ(LanguagePackFileName(QStringLiteral("FDL_"), 0x0001040C),
              QStringLiteral("FDL_0001040C.SPK"));
}

TEST(LanguagePackFile, FilesThatAreNoPacksAreToldApart)
{
    TestDir dir;
    LanguagePack pack;
    EXPECT_EQ(ReadLanguagePack(dir.file(QStringLiteral("none.SPK")), pack), PackStatus::Missing);
    // Plain text without the signature.
    EXPECT_EQ(ReadLanguagePack(dir.write(QStringLiteral("text.SPK"), "just some text"), pack),
              PackStatus::NotAPack);
    EXPECT_EQ(ReadLanguagePack(dir.mkdir(QStringLiteral("folder.SPK")), pack),
              PackStatus::NotAPack);
    const QString shortPack = dir.file(QStringLiteral("short.SPK"));
    // The header records stop after tag 4. The header is incomplete, and the file counts as no
    // pack.
    WriteRecords(shortPack, {{0, Int32(0x0004040C)}, {1, "a"}, {2, "b"}, {3, "c"}, {4, ""}});
    EXPECT_EQ(ReadLanguagePack(shortPack, pack), PackStatus::NotAPack);
}

TEST(LanguagePackFile, ANewerRevisionIsToldWithItsHeader)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("FDL_00000407.SPK"));
    // Revision 5 sits in the upper half of the first record. The tag-999 record stands in for
    // content this reader does not know.
    WriteRecords(path, {{0, Int32(0x00050407)},
                        {1, "Deutsch"},
                        {2, "Titel"},
                        {3, "DE"},
                        {4, ""},
                        {5, ""},
                        {999, "what revision 5 holds"}});
    LanguagePack pack;
    // The header is still filled in, so the pack can be listed by name; the groups stay empty.
    EXPECT_EQ(ReadLanguagePack(path, pack), PackStatus::NewerRevision);
    EXPECT_EQ(pack.revision, 5);
    EXPECT_EQ(pack.langId, 0x0407);
    EXPECT_EQ(LanguageDisplayName(pack), QStringLiteral("Deutsch - DE"));
    EXPECT_TRUE(pack.groups.empty());
}

TEST(LanguagePackFile, ADamagedTailKeepsTheGroupsBeforeIt)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("FDL_0000040C.SPK"));
    ASSERT_TRUE(WriteLanguagePack(path, SamplePack(4)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Cut into the last record (the text storage's item lines): its group is dropped.
    ASSERT_TRUE(file.resize(file.size() - 6));
    file.close();
    LanguagePack read;
    // Still Ok: the damaged tail ends the reading without failing the pack.
    ASSERT_EQ(ReadLanguagePack(path, read), PackStatus::Ok);
    ASSERT_EQ(read.groups.size(), 1u);
    EXPECT_EQ(read.groups[0].name, QStringLiteral("main.addfiles_btn"));
    EXPECT_EQ(read.groups[0].caption.text, QStringLiteral("Ajouter des fichiers"));

    // A record that claims more than the file holds ends the walk as well.
    const QString lying = dir.file(QStringLiteral("FDL_00000407.SPK"));
    auto records = Revision4Header(0x0407, "Deutsch");
    records.insert(records.end(), {{530, "main.remove_btn"}, {768, Int32(0)}, {0x21, "Entfernen"}});
    WriteRecords(lying, records);
    QFile raw(lying);
    ASSERT_TRUE(raw.open(QIODevice::ReadWrite));
    const QByteArray bytes = raw.readAll();
    // The four bytes that start eight bytes before the text are overwritten with a huge value, so
    // this record claims more than the file holds.
    const qsizetype at = bytes.lastIndexOf("Entfernen") - 8;
    raw.seek(at);
    raw.write(Int32(0x7FFFFFF0));
    raw.close();
    ASSERT_EQ(ReadLanguagePack(lying, read), PackStatus::Ok);
    // The group is dropped whole, while the header before it still reads Ok.
    EXPECT_TRUE(read.groups.empty());
}

TEST(LanguagePackFile, ATextOutsideTheCodePageWritesNothing)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("FDL_0000040C.SPK"));
    ASSERT_TRUE(WriteLanguagePack(path, SamplePack(4)));
    LanguagePack pack = SamplePack(4);
    // Two characters that Windows-1252 cannot hold.
    pack.groups[0].caption.text = QStringLiteral("\u65e5\u672c");
    QString error;
    EXPECT_FALSE(WriteLanguagePack(path, pack, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("CP1252"))) << error.toStdString();
    LanguagePack read;
    // The earlier file is unchanged, and no other file is left in the folder.
    ASSERT_EQ(ReadLanguagePack(path, read), PackStatus::Ok);
    EXPECT_EQ(read.groups[0].caption.text, QStringLiteral("Ajouter des fichiers"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("FDL_0000040C.SPK")});
}

TEST(LanguagePackFile, LinesSplitAtEveryKindOfBreak)
{
    EXPECT_EQ(SplitPackLines(QStringLiteral("a\r\nb\rc\nd")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                           QStringLiteral("d")}));
    // An empty line between two breaks is kept; a trailing break adds no line.
    EXPECT_EQ(SplitPackLines(QStringLiteral("a\r\n\r\nb\r\n")),
              (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
    EXPECT_EQ(SplitPackLines(QString()), QStringList());
}

TEST(LanguagePackFile, ATextLongerThanAnyCaptionRefusesThePack)
{
    TestDir dir;
    // MaxPackTextSize itself is accepted; one byte more refuses the whole pack.
    const struct {
        const char* what;
        qint64 length;
        PackStatus status;
    } cases[] = {
        {"at the limit", MaxPackTextSize, PackStatus::Ok},
        {"one past it", MaxPackTextSize + 1, PackStatus::NotAPack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir.file(QStringLiteral("FDL_0000040C.SPK"));
        QFile::remove(path);
        // Written record by record, as a tool of someone else's might.
        auto records = Revision4Header(0x040C, "Fran\xe7" "ais");
        records.insert(records.end(), {{528, "main.addfiles_btn"},
                                       {768, Int32(0)},
                                       {0x21, QByteArray(c.length, 'a')},
                                       {0, ""},
                                       {0, ""}});
        WriteRecords(path, records);
        LanguagePack read;
        EXPECT_EQ(ReadLanguagePack(path, read), c.status);
        // The header alone is still read: the pack is listed, then refused when applied.
        EXPECT_EQ(ReadLanguagePack(path, read, PackScope::Header), PackStatus::Ok);
        // Nor does the writer make such a pack.
        LanguagePack pack = SamplePack(4);
        // The writer refuses the same length, so writer and reader agree on the limit.
        pack.groups[0].caption.text = QString(c.length, QLatin1Char('a'));
        EXPECT_EQ(WriteLanguagePack(dir.file(QStringLiteral("again.SPK")), pack), c.status == PackStatus::Ok);
    }
}

TEST(LanguagePackFile, APackLargerThanTheProgramReadsIsNotWritten)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("FDL_0000040C.SPK"));
    ASSERT_TRUE(WriteLanguagePack(path, SamplePack(4)));
    // Short texts, but so many groups that their records pass the limit of a pack file.
    LanguagePack pack = SamplePack(4);
    const PackGroup group = pack.groups[0];
    // With the 16777216 named in the error: 16777216 / (5 * 12 + 20) = 209715 (remainder dropped),
    // plus one, gives 209716 copies of the button group.
    pack.groups.assign(size_t(MaxPackFileSize / (5 * 12 + 20)) + 1, group);
    QString error;
    EXPECT_FALSE(WriteLanguagePack(path, pack, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("more than the 16777216 the program reads")))
        << error.toStdString();
    // The earlier pack stays, and nothing else is left.
    LanguagePack read;
    ASSERT_EQ(ReadLanguagePack(path, read), PackStatus::Ok);
    EXPECT_EQ(read.groups.size(), SamplePack(4).groups.size());
    // The refused write leaves the earlier pack readable and no other file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("FDL_0000040C.SPK")});
}
