/*
 * Tests the version-text helpers and TVersionInfo, which reads a version block out of a program
 * file. ProgramWith builds each synthetic program as an ELF image whose version section holds a
 * text block: Fixed.* fields, a translation list, then the StringFileInfo strings the test
 * supplies. Because of this, each test decides exactly which fields exist. One test reads the real
 * built program found through BuildDir and checks it against the project version macro. The rest
 * cover packing text into an integer, reading it as a float, taking strings from the first
 * translation only, files that load nothing, and how setFileName keeps or clears earlier data.
 */
#include "lang/elfimage.h"
#include "lang/versioninfo.h"
#include "support/tempdir.h"
#include "util/versionblock.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace fardello;

namespace {

// The build folder: CTest names it; run by hand, the test program lies two levels below it.
QString BuildDir()
{
    // An unset or empty variable falls back to the executable's folder followed by "/../..", so
    // the result is not canonical and still holds the ".." parts.
    const QString named = qEnvironmentVariable("FARDELLO_BUILD_DIR");
    return named.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../..")
                           : named;
}

QString BuiltProgram()
{
    // Tests that use this path need the main program to have been built first.
    return BuildDir() + QStringLiteral("/src/app/ui/fardello");
}

// A program file whose version block holds the given string values of 0409/04E4.
QString ProgramWith(const TestDir& dir, const QString& name, const QByteArray& strings,
                    const QByteArray& translation = "0409:04E4",
                    const QByteArray& fixedVersion = "2.26.4.78")
{
    const QByteArray block = "FARDELLO-VERSION-BLOCK 1\n"
                             "Fixed.FileVersion=" +
                             fixedVersion +
                             "\n"
                             "Fixed.ProductVersion=3.0.0.1\n"
                             "Fixed.FileFlagsMask=0x3F\nFixed.FileFlags=0x1\nFixed.FileOS=0x40004\n"
                             "Fixed.FileType=0x2\nFixed.FileSubtype=0x3\n"
                             "Fixed.FileDateMS=0x00051234\nFixed.FileDateLS=0x00065678\n"
                             "VarFileInfo\\Translation=" +
                             translation + "\n" + strings;
    // The block is written into the section named VersionSectionName. The file goes under dir, and
    // the returned path is what setFileName receives.
    return dir.write(name, ElfImage::Build(true, false, VersionSectionName, block).bytes);
}

} // namespace

// Fields pack as 8, 8, 6 and 10 bits, each reduced to its width. For "300.1.70.2000": 300 becomes
// 44 (mod 256), 70 becomes 6 (mod 64) and 2000 becomes 976 (mod 1024). Fields past the fourth are
// ignored, missing fields count as zero, commas separate like dots, and leading letters are
// skipped.
TEST(VersionText, PacksIntoOneInteger)
{
    const struct {
        const char* text;
        quint32 packed;
    } cases[] = {
        {"2.26.4.78", 2u << 24 | 26u << 16 | 4u << 10 | 78u},
        {"300.1.70.2000", 44u << 24 | 1u << 16 | 6u << 10 | 976u},
        {"1.2", 1u << 24 | 2u << 16},
        {"1.2.3.4.5", 1u << 24 | 2u << 16 | 3u << 10 | 4u},
        {"1.2.3.4.5.6", 1u << 24 | 2u << 16 | 3u << 10 | 4u},
        {"1,2,3,4", 1u << 24 | 2u << 16 | 3u << 10 | 4u},
        {"1..3", 1u << 24 | 3u << 10},
        {"v2.1 beta", 2u << 24 | 1u << 16},
        {"255.255.63.1023", 0xFFFFFFFFu},
        {"7", 7u << 24},
        {"", 0},
        // Only the first 24 digits of a number count: 10^23 mod 256 = 0, mod 1024 = 0.
        {"1.100000000000000000000000999", 1u << 24},
    };
    // The streamed text names the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(quint32(PackVersionText(QString::fromLatin1(c.text))), c.packed) << c.text;
}

TEST(VersionText, ReadsAsFloat)
{
    // German writes a decimal comma, yet every case here gives the same value under both locales.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const struct {
        const char* text;
        const QLocale& locale;
        double value;
    } cases[] = {
        {"2.26.4.78", english, 2.26478},
        {"2.26.4.78", german, 2.26478},
        {"3,1", english, 3.1},
        {"3,1", german, 3.1},
        {"5.", english, 5.0},
        {"2 beta", english, 2.0},
        {"2.1", german, 2.1},
        {"-1.5e2", english, -150.0},
        {"", english, 0.0},
        {"beta", english, 0.0},
        {"1-2", english, 0.0},
        // Letters dropped before the first dot shift the kept position: the dot is dropped too.
        {"v2.26.4.78", english, 226478.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(VersionTextToFloat(QString::fromLatin1(c.text), c.locale), c.value)
            << c.text << " in " << c.locale.name().toStdString();
}

// The expectations tie the built program's block to the project version macro, one translation,
// file type 1 and flag mask 0x3F.
TEST(TVersionInfo, ReadsTheBuiltProgram)
{
    TVersionInfo info;
    info.setFileName(BuiltProgram());
    ASSERT_EQ(info.FileName(), BuiltProgram());
    EXPECT_TRUE(info.InfoLoaded());
    EXPECT_EQ(info.ProductName(), QStringLiteral("Fardello"));
    EXPECT_EQ(info.CompanyName(), QStringLiteral("Tarnwell"));
    EXPECT_EQ(info.FileVersion(), QStringLiteral(FARDELLO_PROJECT_VERSION));
    EXPECT_EQ(info.ProductVersion(), QStringLiteral(FARDELLO_PROJECT_VERSION));
    // The integer is the packing of the string FileVersion, not of the fixed block.
    EXPECT_EQ(info.FileVersionInt(), PackVersionText(QStringLiteral(FARDELLO_PROJECT_VERSION)));
    EXPECT_EQ(info.OriginalFilename(), QStringLiteral("fardello"));
    EXPECT_EQ(info.InternalName(), QStringLiteral("fardello"));
    EXPECT_EQ(quint32(info.TranslationValue()), 0x04E40409u);
    EXPECT_EQ(info.LanguageCount(), 1);
    EXPECT_EQ(info.LanguageName(), QStringLiteral("English (United States)"));
    EXPECT_EQ(info.FileType(), 1);
    EXPECT_EQ(info.FileFlagsMask(), 0x3F);
    // The fixed block agrees with the text.
    const QString fixed = QStringLiteral("%1.%2.%3.%4")
                              .arg(info.FileMajorVersion() >> 16)
                              .arg(info.FileMajorVersion() & 0xFFFF)
                              .arg(info.FileMinorVersion() >> 16)
                              .arg(info.FileMinorVersion() & 0xFFFF);
    EXPECT_EQ(fixed, FileVersionText(BuiltProgram()));
}

// Two translations are listed here, so LanguageCount is 2 while LanguageName comes from the first
// entry.
TEST(TVersionInfo, AllPropertiesOfABlock)
{
    TestDir dir;
    TVersionInfo info;
    info.setFileName(ProgramWith(dir, "prog",
                                 "StringFileInfo\\040904E4\\Comments=Built here\n"
                                 "StringFileInfo\\040904E4\\CompanyName=Tarnwell\n"
                                 "StringFileInfo\\040904E4\\FileDescription=Test program\n"
                                 "StringFileInfo\\040904E4\\FileVersion=(2.1)\n"
                                 "StringFileInfo\\040904E4\\InternalName=prog\n"
                                 "StringFileInfo\\040904E4\\LegalCopyright=(C) Tarnwell\n"
                                 "StringFileInfo\\040904E4\\LegalTrademarks=TW\n"
                                 "StringFileInfo\\040904E4\\OriginalFilename=prog.bin\n"
                                 "StringFileInfo\\040904E4\\ProductName=Fardello\n"
                                 "StringFileInfo\\040904E4\\ProductVersion=2.26.4.78 (beta)\n",
                                 "0409:04E4 040C:04E4"));
    ASSERT_TRUE(info.InfoLoaded());
    EXPECT_EQ(info.Comments(), QStringLiteral("Built here"));
    EXPECT_EQ(info.FileDescription(), QStringLiteral("Test program"));
    // "(2.1)" loses its parentheses and then drives the float and the packed integer. That yields
    // 2 << 24 | 1 << 16, even though the fixed block holds 2.26.4.78.
    EXPECT_EQ(info.FileVersion(), QStringLiteral("2.1"));
    EXPECT_DOUBLE_EQ(info.FileVersionFloat(), 2.1);
    EXPECT_EQ(info.FileVersionInt(), 2 << 24 | 1 << 16);
    // Only the two version texts lose their parentheses.
    EXPECT_EQ(info.LegalCopyright(), QStringLiteral("(C) Tarnwell"));
    EXPECT_EQ(info.LegalTrademark(), QStringLiteral("TW"));
    EXPECT_EQ(info.OriginalFilename(), QStringLiteral("prog.bin"));
    // Only the parentheses go; the space before "beta" stays.
    EXPECT_EQ(info.ProductVersion(), QStringLiteral("2.26.4.78 beta"));
    EXPECT_EQ(info.FileMajorVersion(), 2 << 16 | 26);
    EXPECT_EQ(info.FileMinorVersion(), 4 << 16 | 78);
    EXPECT_EQ(info.ProductMajorVersion(), 3 << 16);
    EXPECT_EQ(info.ProductMinorVersion(), 1);
    EXPECT_EQ(info.FileFlags(), 1);
    EXPECT_EQ(info.FileOS(), 0x40004);
    EXPECT_EQ(info.FileType(), 2);
    EXPECT_EQ(info.FileSubtype(), 3);
    // Low half from the low 16 bits of the most significant date word, high half from the other.
    EXPECT_DOUBLE_EQ(info.FileDate(), double(0x56781234u));
    EXPECT_EQ(info.LanguageCount(), 2);
    EXPECT_EQ(info.LanguageName(), QStringLiteral("English (United States)"));
}

// The translation list names 040C first, so only the 040C04E4 strings are read, although an
// English table is present.
TEST(TVersionInfo, StringsOfTheFirstTranslationOnly)
{
    TestDir dir;
    TVersionInfo info;
    info.setFileName(ProgramWith(dir, "fr",
                                 "StringFileInfo\\040904E4\\ProductName=English name\n"
                                 "StringFileInfo\\040C04E4\\ProductName=Nom\n"
                                 "StringFileInfo\\040C04E4\\CompanyName=\n",
                                 "040C:04E4 0409:04E4"));
    EXPECT_TRUE(info.InfoLoaded());
    EXPECT_EQ(info.ProductName(), QStringLiteral("Nom"));
    // A key with an empty value reads as an empty string.
    EXPECT_EQ(info.CompanyName(), QString());
    EXPECT_EQ(info.LanguageName(), QStringLiteral("French (France)"));
    // With no FileVersion string, the integer and float are 0, even though the fixed block carries
    // 2.26.4.78.
    EXPECT_EQ(info.FileVersionInt(), 0);
    EXPECT_DOUBLE_EQ(info.FileVersionFloat(), 0.0);
}

// The four cases are plain text, an ELF file with no version section, an unreadable translation
// list, and a fixed version with only two parts.
TEST(TVersionInfo, NothingLoadsWithoutAResource)
{
    TestDir dir;
    const QString files[] = {
        dir.write("notes.txt", "text"),
        QCoreApplication::applicationFilePath(), // an ELF file without the block
        ProgramWith(dir, "no-translation", "StringFileInfo\\040904E4\\ProductName=X\n", "bad"),
        ProgramWith(dir, "no-fixed", "StringFileInfo\\040904E4\\ProductName=X\n", "0409:04E4",
                    "1.2"),
    };
    for (const QString& file : files) {
        // Labels each failure with the file being checked.
        SCOPED_TRACE(file.toStdString());
        TVersionInfo info;
        info.setFileName(file);
        // The name is recorded even when nothing loads.
        EXPECT_EQ(info.FileName(), file);
        EXPECT_FALSE(info.InfoLoaded());
        EXPECT_EQ(info.ProductName(), QString());
        EXPECT_EQ(info.FileVersion(), QString());
        EXPECT_EQ(info.FileVersionInt(), 0);
        EXPECT_EQ(info.FileMajorVersion(), 0);
        EXPECT_DOUBLE_EQ(info.FileDate(), 0.0);
    }
}

TEST(TVersionInfo, FileNameRules)
{
    TestDir dir;
    TVersionInfo info;
    EXPECT_EQ(info.FileName(), QString());
    EXPECT_FALSE(info.InfoLoaded());

    info.setFileName(BuiltProgram());
    ASSERT_EQ(info.ProductName(), QStringLiteral("Fardello"));
    // A missing file keeps the name and the data before it; so does a folder.
    info.setFileName(dir.file("missing"));
    info.setFileName(dir.path());
    EXPECT_EQ(info.FileName(), BuiltProgram());
    EXPECT_EQ(info.ProductName(), QStringLiteral("Fardello"));

    // An existing file clears the data.
    const QString text = dir.write("plain", "x");
    // An existing file that is not a program still replaces the name and drops the data read
    // before.
    info.setFileName(text);
    EXPECT_EQ(info.FileName(), text);
    EXPECT_EQ(info.ProductName(), QString());

    // Canonical paths are compared because LoadFromModule may report the executable under a
    // different path form. The test executable has no block, so nothing loads.
    info.LoadFromModule();
    EXPECT_EQ(QFileInfo(info.FileName()).canonicalFilePath(),
              QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_FALSE(info.InfoLoaded());
}
