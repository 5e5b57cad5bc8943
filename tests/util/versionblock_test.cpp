/*
 * Tests reading the version block that builds place in an ELF section, from finding the raw
 * section through parsing the block to the version text and the query calls. ElfImage::Build makes
 * small images of either class and byte order that carry a given section. Damage lambdas then edit
 * one header or section-table field to probe each bounds check. TestDir gives each test a scratch
 * folder for the images, and real built programs are checked against the project version padded to
 * four numbers.
 */
#include "lang/elfimage.h"
#include "support/tempdir.h"
#include "util/versionblock.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

using namespace fardello;

namespace {

// The version the build gave the programs, in the four-number form of the fixed block.
QString BuildVersion()
{
    QStringList parts = QStringLiteral(FARDELLO_PROJECT_VERSION).split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    return parts.join(QLatin1Char('.'));
}

// The build folder: CTest names it; run by hand, the test program lies two levels below it.
QString BuildDir()
{
    // An unset or empty variable falls back to the folder two levels above the running test
    // program.
    const QString named = qEnvironmentVariable("FARDELLO_BUILD_DIR");
    return named.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../..")
                           : named;
}

QString BuiltProgram(const char* relative)
{
    return BuildDir() + QLatin1Char('/') + QLatin1String(relative);
}

// Builds a block with the header line, every fixed key, one translation and one string entry;
// tests pass a broken file version to see only the fixed part fail.
QByteArray Block(const QByteArray& fileVersion = "2.26.4.78")
{
    return "FARDELLO-VERSION-BLOCK 1\n"
           "Fixed.FileVersion=" +
           fileVersion +
           "\n"
           "Fixed.ProductVersion=2.26.0.0\n"
           "Fixed.FileFlagsMask=0x3F\n"
           "Fixed.FileFlags=0x0\n"
           "Fixed.FileOS=0x0\n"
           "Fixed.FileType=0x1\n"
           "Fixed.FileSubtype=0x0\n"
           "Fixed.FileDateMS=0x0\n"
           "Fixed.FileDateLS=0x0\n"
           "VarFileInfo\\Translation=0409:04E4\n"
           "StringFileInfo\\040904E4\\CompanyName=Tarnwell\n";
}

} // namespace

TEST(FileVersionText, BuiltProgramsCarryTheProjectVersion)
{
    // Asserting first stops the test when the build lacks the program, instead of reporting a
    // version mismatch.
    ASSERT_TRUE(QFile::exists(BuiltProgram("src/app/ui/fardello")));
    EXPECT_EQ(FileVersionText(BuiltProgram("src/app/ui/fardello")), BuildVersion());
    EXPECT_EQ(FileVersionText(BuiltProgram("src/cli/fardello-pack")), BuildVersion());
}

TEST(FileVersionText, FilesWithoutTheSectionOrMissing)
{
    TestDir dir;
    // This test program is an ELF file without the section.
    EXPECT_EQ(FileVersionText(QCoreApplication::applicationFilePath()), QString());
    // Plain text and an empty file exist but hold no version, so the result is empty text rather
    // than the not-found message.
    EXPECT_EQ(FileVersionText(dir.write("notes.txt", "just text\n")), QString());
    EXPECT_EQ(FileVersionText(dir.write("empty", QByteArray())), QString());
    // A missing path and a folder both give the not-found text.
    EXPECT_EQ(FileVersionText(dir.file("missing.exe")), QStringLiteral("File not found"));
    EXPECT_EQ(FileVersionText(dir.mkdir("folder")), QStringLiteral("File not found"));
}

TEST(FileVersionText, TruncatedCopyOfTheProgramHasNoVersion)
{
    // Section headers sit at the end of a linked program: cutting the file loses them.
    QFile program(BuiltProgram("src/app/ui/fardello"));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    const QByteArray whole = program.readAll();
    TestDir dir;
    // The whole copy still yields the version, so moving the file does not lose it; only cutting
    // it does.
    EXPECT_EQ(FileVersionText(dir.write("whole", whole)), BuildVersion());
    EXPECT_EQ(FileVersionText(dir.write("half", whole.left(whole.size() / 2))), QString());
    // Dropping even the last byte loses the version.
    EXPECT_EQ(FileVersionText(dir.write("nearly", whole.left(whole.size() - 1))), QString());
}

TEST(ReadElfSection, AllClassesAndByteOrders)
{
    TestDir dir;
    // Each of the four class and byte-order pairs is built, written and read back byte for byte.
    for (const bool is64 : {false, true}) {
        for (const bool bigEndian : {false, true}) {
            SCOPED_TRACE(testing::Message() << "64-bit " << is64 << " big-endian " << bigEndian);
            const ElfImage image = ElfImage::Build(is64, bigEndian, VersionSectionName, Block());
            const QString path = dir.write("prog", image.bytes);
            const auto section = ReadElfSection(path, VersionSectionName, MaxVersionBlockSize);
            ASSERT_TRUE(section.has_value());
            EXPECT_EQ(*section, Block());
            // The text is the Fixed.FileVersion value of the block.
            EXPECT_EQ(FileVersionText(path), QStringLiteral("2.26.4.78"));
            // Another section name is simply absent; a prefix of the name is not a match.
            EXPECT_FALSE(ReadElfSection(path, ".other", MaxVersionBlockSize).has_value());
            EXPECT_FALSE(ReadElfSection(path, ".fardello", MaxVersionBlockSize).has_value());
        }
    }
}

TEST(ReadElfSection, DamagedFilesHaveNoVersionResource)
{
    using F = ElfImage;
    // Pairs a label for the trace message with an edit made in place on a freshly built image.
    struct Damage {
        const char* what;
        void (*apply)(ElfImage&);
    };
    // Each entry breaks one bound the reader must check: the identity bytes, the header fields
    // that place the section table, the extended count and name index kept in section 0, the name
    // table in section 2, and the version section in section 1.
    const Damage damages[] = {
        {"not ELF", [](F& e) { e.bytes[0] = 'M'; }},
        {"unknown class", [](F& e) { e.bytes[4] = 3; }},
        {"unknown byte order", [](F& e) { e.bytes[5] = 0; }},
        {"no section table", [](F& e) { e.SetHeader(F::ShOff, 0); }},
        {"table past the end", [](F& e) { e.SetHeader(F::ShOff, quint64(e.bytes.size()) + 16); }},
        {"table offset overflows",
         [](F& e) { e.SetHeader(F::ShOff, e.is64 ? ~quint64(0) - 8 : 0xFFFFFFF0u); }},
        {"entry size too small", [](F& e) { e.SetHeader(F::ShEntSize, 8); }},
        {"more sections than fit", [](F& e) { e.SetHeader(F::ShNum, 0xFEFF); }},
        {"name table index out of range", [](F& e) { e.SetHeader(F::ShStrNdx, 9); }},
        {"extended count huge",
         [](F& e) {
             // A zero count in the header sends the reader to section 0's size for the real count,
             // here far more entries than the file holds.
             e.SetHeader(F::ShNum, 0);
             e.SetSection(0, F::Size, 0xFFFFFFFFu);
         }},
        {"extended name index out of range",
         [](F& e) {
             // An index of 0xFFFF means the real name-table index sits in section 0's link field,
             // here 70000, which lies beyond the table.
             e.SetHeader(F::ShStrNdx, 0xFFFF);
             e.SetSection(0, F::Link, 70000);
         }},
        {"name table past the end",
         [](F& e) { e.SetSection(2, F::Size, quint64(e.bytes.size())); }},
        {"name offset past the table", [](F& e) { e.SetSection(1, F::Name, 0x7FFFFFF0u); }},
        {"section past the end",
         [](F& e) { e.SetSection(1, F::Offset, quint64(e.bytes.size()) - 4); }},
        {"section size huge",
         [](F& e) { e.SetSection(1, F::Size, e.is64 ? ~quint64(0) : 0xFFFFFFFFu); }},
        {"section larger than the cap",
         [](F& e) { e.SetSection(1, F::Size, quint64(MaxVersionBlockSize) + 1); }},
        {"section without bytes", [](F& e) { e.SetSection(1, F::Type, 8); }},
        {"empty section", [](F& e) { e.SetSection(1, F::Size, 0); }},
    };
    TestDir dir;
    for (const bool is64 : {false, true}) {
        for (const auto& damage : damages) {
            SCOPED_TRACE(testing::Message() << damage.what << (is64 ? " (64-bit)" : " (32-bit)"));
            // A fresh image for each damage keeps one edit from carrying into the next.
            ElfImage image = ElfImage::Build(is64, false, VersionSectionName, Block());
            damage.apply(image);
            const QString path = dir.write("damaged", image.bytes);
            EXPECT_FALSE(ReadElfSection(path, VersionSectionName, MaxVersionBlockSize).has_value());
            // The handle starts at 1 so the check below shows that a failing size call also clears
            // it, besides returning zero.
            quint32 handle = 1;
            EXPECT_EQ(WideFileVersionInfoSize(path, handle), 0u);
            EXPECT_EQ(handle, 0u);
            EXPECT_EQ(FileVersionText(path), QString());
        }
    }
}

TEST(ReadElfSection, EveryTruncationIsHandled)
{
    TestDir dir;
    for (const bool is64 : {false, true}) {
        // Each length from one byte short down to zero is written over the same file.
        const ElfImage image = ElfImage::Build(is64, true, VersionSectionName, Block());
        const QString path = dir.write("cut", image.bytes);
        // The section table is last in the image: any cut loses part of it.
        for (qsizetype length = image.bytes.size() - 1; length >= 0; --length) {
            // QFile::resize cuts the existing file in place, so the image need not be written
            // again for each length.
            ASSERT_TRUE(QFile::resize(path, length));
            EXPECT_FALSE(ReadElfSection(path, VersionSectionName, MaxVersionBlockSize).has_value())
                << length << (is64 ? " (64-bit)" : " (32-bit)");
        }
    }
}

TEST(WideFileVersionInfo, CopiesNoMoreThanAsked)
{
    TestDir dir;
    const QString path =
        dir.write("prog", ElfImage::Build(true, false, VersionSectionName, Block()).bytes);
    quint32 handle = 0;
    // The size is the whole block, which is exactly the section's bytes.
    const quint32 size = WideFileVersionInfoSize(path, handle);
    ASSERT_EQ(size, quint32(Block().size()));

    // The '#' filler shows any byte written past the ten requested.
    QByteArray buffer(40, '#');
    ASSERT_TRUE(WideFileVersionInfo(path, handle, 10, buffer.data()));
    EXPECT_EQ(buffer.left(10), Block().left(10));
    EXPECT_EQ(buffer.mid(10), QByteArray(30, '#'));

    // A file without the section fails.
    EXPECT_FALSE(WideFileVersionInfo(dir.write("plain", "text"), 0, 10, buffer.data()));
    // Asking for zero bytes fails even on a valid file.
    EXPECT_FALSE(WideFileVersionInfo(path, 0, 0, buffer.data()));
}

TEST(VersionResource, ParsesAndQueriesLikeTheSystem)
{
    // The explicit length keeps the embedded NUL, so the block ends there and the text after it is
    // ignored.
    const auto r = VersionResource::Parse(Block() + QByteArray("\0ignored after the end", 22));
    ASSERT_TRUE(r.has_value());
    FixedFileInfo fixed;
    ASSERT_TRUE(r->QueryFixed(fixed));
    // The block has no signature key, so the parser supplies this value itself.
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    // Each 32-bit half holds two 16-bit numbers, the higher one first: 2.26 gives 0x0002001A.
    EXPECT_EQ(fixed.dwFileVersionMS, (2u << 16) | 26u);
    EXPECT_EQ(fixed.dwFileVersionLS, (4u << 16) | 78u);
    EXPECT_EQ(fixed.dwProductVersionMS, (2u << 16) | 26u);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.dwFileType, 1u);

    QList<quint32> translations;
    ASSERT_TRUE(r->QueryTranslations(translations));
    // The pair 0409:04E4 becomes one value with the language in the low 16 bits and the code page
    // in the high 16 bits: 0x04E40409.
    EXPECT_EQ(translations, QList<quint32>{0x04E40409u});

    QString value;
    // Paths match regardless of case, with or without the leading backslash.
    EXPECT_TRUE(r->QueryString(QStringLiteral("\\StringFileInfo\\040904e4\\CompanyName"), value));
    EXPECT_EQ(value, QStringLiteral("Tarnwell"));
    EXPECT_TRUE(r->QueryString(QStringLiteral("StringFileInfo\\040904E4\\companyname"), value));
    EXPECT_FALSE(r->QueryString(QStringLiteral("StringFileInfo\\040704E4\\CompanyName"), value));
    // Fixed keys cannot be reached as strings.
    EXPECT_FALSE(r->QueryString(QStringLiteral("Fixed.FileVersion"), value));
}

TEST(VersionResource, IncompleteBlocks)
{
    // An empty block or one with a different first line does not parse at all.
    EXPECT_FALSE(VersionResource::Parse("").has_value());
    EXPECT_FALSE(VersionResource::Parse("SOMETHING ELSE\nFixed.FileVersion=1.2.3.4\n").has_value());

    FixedFileInfo fixed;
    QList<quint32> translations;
    for (const QByteArray& bad :
         {QByteArray("1.2.3"), QByteArray("1.2.3.70000"), QByteArray("a.b.c.d")}) {
        const auto r = VersionResource::Parse(Block(bad));
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(r->QueryFixed(fixed)) << bad.constData();
        EXPECT_TRUE(r->QueryTranslations(translations));
    }
    const auto noTranslation =
        VersionResource::Parse(QByteArray(Block()).replace("0409:04E4", "0409"));
    ASSERT_TRUE(noTranslation.has_value());
    EXPECT_FALSE(noTranslation->QueryTranslations(translations));

    TestDir dir;
    const QString path =
        dir.write("prog", ElfImage::Build(false, false, VersionSectionName, Block("1.2.3")).bytes);
    // FileVersionText needs the fixed part, so a bad file version gives empty text even though the
    // section is found.
    EXPECT_EQ(FileVersionText(path), QString());
}
