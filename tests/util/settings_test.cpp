/*
 * Tests the settings layer over the registry. Program settings are stored as strings under the
 * program key, and company values sit in the key above it. They can be exported to and imported
 * from a settings INI file, using a [Settings] section for strings and [Settings_DWORD] for
 * numbers. The SettingsTest fixture points the registry folder into a temporary directory, and
 * Value reads a raw value from the program key. The tests also cover IniFile's line handling, a
 * full disk, two writer processes, changes made outside the process and files over the size limit.
 */
#include "support/smalldisk.h"
#include "support/tempdir.h"
#include "util/fileops.h"
#include "util/inifile.h"
#include "util/registry.h"
#include "util/settings.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace fardello;

namespace {

// Gives an empty array for a file that cannot be opened.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The key paths come from the library's own constants, so the tests follow any change to them.
const QString Program = QLatin1String(ProgramKeyPath);
const QString Company = QLatin1String(CompanyKeyPath);

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override { SetRegistryFolderOverride(dir.file(QStringLiteral("config"))); }
    void TearDown() override { SetRegistryFolderOverride({}); }

    // Reads the stored value with its type, which ReadSetting would hide.
    static std::optional<RegValue> Value(const QString& name)
    {
        return Registry::ReadValue(RegRoot::CurrentUser, Program, name);
    }

    TestDir dir;
};

} // namespace

// Reading a missing setting gives an empty string and still creates the program key.
TEST_F(SettingsTest, ValuesAreStoredAsStrings)
{
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QString());
    // Reading opens the key, creating it.
    EXPECT_TRUE(Registry::KeyExists(RegRoot::CurrentUser, Program));

    EXPECT_TRUE(WriteSetting(QStringLiteral("Langue"), QStringLiteral("Français")));
    // Integers and booleans are stored as REG_SZ text: -700 becomes "-700", true "1" and false
    // "0".
    EXPECT_TRUE(WriteSettingInt(QStringLiteral("CustomSize"), -700));
    EXPECT_TRUE(WriteSettingBool(QStringLiteral("AutoUpdate"), true));
    EXPECT_TRUE(WriteSettingBool(QStringLiteral("Other"), false));

    // The lookup name's letters need not match the stored name.
    EXPECT_EQ(ReadSetting(QStringLiteral("langue")), QStringLiteral("Français"));
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QStringLiteral("-700"));
    EXPECT_EQ(ReadSetting(QStringLiteral("AutoUpdate")), QStringLiteral("1"));
    EXPECT_EQ(ReadSetting(QStringLiteral("Other")), QStringLiteral("0"));
    EXPECT_EQ(Value(QStringLiteral("CustomSize"))->type, REG_SZ);
    EXPECT_TRUE(ReadAll(HiveFilePath(RegRoot::CurrentUser))
                    .contains("[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwell\\Fardello]"));

    // A value of another type is not converted.
    ASSERT_TRUE(Registry::WriteValue(RegRoot::CurrentUser, Program, QStringLiteral("Number"),
                                     RegValue::DWord(5)));
    // A DWORD under the program key reads as an empty string, not as "5".
    EXPECT_EQ(ReadSetting(QStringLiteral("Number")), QString());
}

TEST_F(SettingsTest, WriteFailsWhenTheKeyCannotBeCreated)
{
    // A plain file occupies the folder path, so the key cannot be created and every write fails.
    dir.write(QStringLiteral("blocked"), "a file where the registry folder should be");
    SetRegistryFolderOverride(dir.file(QStringLiteral("blocked")));
    EXPECT_FALSE(WriteSetting(QStringLiteral("A"), QStringLiteral("b")));
    EXPECT_FALSE(WriteSettingInt(QStringLiteral("A"), 1));
    EXPECT_EQ(ReadSetting(QStringLiteral("A")), QString());
}

// Export keeps every existing line, changes "Langue" in place and adds new strings after the last
// filled line of [Settings]. DWORDs go into a [Settings_DWORD] section added at the end. Values
// with outer spaces, or with quotes at both ends, get an extra pair of quotes so a reader that
// strips one pair gets them back. 0xFFFFFFFF is written as signed, -1. Expand strings and binary
// values are not exported.
TEST_F(SettingsTest, RoundTripThroughSettingsIni)
{
    const QString ini = dir.write(QStringLiteral("prog/settings.ini"), "; kept\n"
                                                                       "[Settings]\n"
                                                                       "OnlyInFile=stays\n"
                                                                       "Langue=old\n"
                                                                       "\n"
                                                                       "[Other]\n"
                                                                       "x=1\n");
    const std::vector<std::pair<QString, RegValue>> values = {
        {QStringLiteral("Langue"), RegValue::String(QStringLiteral("Deutsch"))},
        {QStringLiteral("Folder"), RegValue::String(QStringLiteral("/home/ü/my disc = \"one\""))},
        {QStringLiteral("Padded"), RegValue::String(QStringLiteral("  two spaces  "))},
        {QStringLiteral("Quoted"), RegValue::String(QStringLiteral("\"q\""))},
        {QStringLiteral("Empty"), RegValue::String(QString())},
        {QStringLiteral("CustomSize"), RegValue::DWord(700)},
        {QStringLiteral("AllBits"), RegValue::DWord(0xFFFFFFFF)},
        {QStringLiteral("Expand"), RegValue::ExpandString(QStringLiteral("%HOME%"))},
        {QStringLiteral("Raw"), RegValue::Binary("\x01\x02")},
    };
    for (const auto& [name, value] : values)
        ASSERT_TRUE(Registry::WriteValue(RegRoot::CurrentUser, Program, name, value));

    ASSERT_TRUE(ExportSettingsToIni(QStringLiteral("Fardello"), ini));
    const QByteArray text = ReadAll(ini);
    EXPECT_EQ(text, "; kept\n"
                    "[Settings]\n"
                    "OnlyInFile=stays\n"
                    "Langue=Deutsch\n"
                    "Folder=/home/\xc3\xbc/my disc = \"one\"\n"
                    "Padded=\"  two spaces  \"\n"
                    "Quoted=\"\"q\"\"\n"
                    "Empty=\n"
                    "\n"
                    "[Other]\n"
                    "x=1\n"
                    "\n"
                    "[Settings_DWORD]\n"
                    "CustomSize=700\n"
                    "AllBits=-1\n");

    // A portable copy on another machine: nothing in the registry yet.
    DeleteProgramKey(QStringLiteral("Fardello"));
    ASSERT_FALSE(Registry::KeyExists(RegRoot::CurrentUser, Program));
    // Import brings back the REG_SZ and REG_DWORD values exactly, including -1 back to 0xFFFFFFFF.
    // Names found only in the file are imported as strings too.
    ImportSettingsFromIni(QStringLiteral("Fardello"), ini);
    for (const auto& [name, value] : values) {
        if (value.type == REG_SZ || value.type == REG_DWORD)
            EXPECT_EQ(Value(name), value) << name.toStdString();
        else
            EXPECT_FALSE(Value(name).has_value())
                << "a " << value.type << " value is not carried: " << name.toStdString();
    }
    EXPECT_EQ(Value(QStringLiteral("OnlyInFile")), RegValue::String(QStringLiteral("stays")));
}

// Section names match in other letters and CRLF endings are read. A DWORD entry that is not a
// whole number in range becomes 0. Negative numbers wrap: -5 gives 0xFFFFFFFB. "0x" and "$" mark
// hex, so 0x10 gives 16 and $ff gives 255. Spaces around a string value are trimmed.
TEST_F(SettingsTest, ImportReadsIntegersLikeTheIniReaderDoes)
{
    const QString ini = dir.write(QStringLiteral("settings.ini"), "[settings_dword]\r\n"
                                                                  "Word=not a number\r\n"
                                                                  "Negative = -5 \r\n"
                                                                  "Hex=0x10\r\n"
                                                                  "Dollar=$ff\r\n"
                                                                  "TooBig=4294967296\r\n"
                                                                  "Trailing=12abc\r\n"
                                                                  "Blank=\r\n"
                                                                  "[Settings]\r\n"
                                                                  "Name = spaced \r\n");
    ASSERT_TRUE(Registry::WriteValue(RegRoot::CurrentUser, Program, QStringLiteral("Untouched"),
                                     RegValue::String(QStringLiteral("v"))));
    ImportSettingsFromIni(QStringLiteral("Fardello"), ini);

    const std::vector<std::pair<const char*, quint32>> dwords = {
        {"Word", 0},   {"Negative", 0xFFFFFFFB}, {"Hex", 16}, {"Dollar", 255},
        {"TooBig", 0}, {"Trailing", 0},          {"Blank", 0}};
    for (const auto& [name, expected] : dwords)
        EXPECT_EQ(Value(QLatin1String(name)), RegValue::DWord(expected)) << name;
    EXPECT_EQ(Value(QStringLiteral("Name")), RegValue::String(QStringLiteral("spaced")));
    EXPECT_EQ(Value(QStringLiteral("Untouched")), RegValue::String(QStringLiteral("v")));
    // Seven DWORDs, Name and the earlier "Untouched" make 9. Import adds values and does not clear
    // existing ones.
    EXPECT_EQ(Registry::ValueNames(RegRoot::CurrentUser, Program)->size(), 9);

    // A missing file writes nothing.
    ImportSettingsFromIni(QStringLiteral("Fardello"), dir.file(QStringLiteral("absent.ini")));
    EXPECT_EQ(Registry::ValueNames(RegRoot::CurrentUser, Program)->size(), 9);
}

TEST_F(SettingsTest, ExportFailureLeavesTheFileAsItWas)
{
    ASSERT_TRUE(WriteSetting(QStringLiteral("A"), QStringLiteral("1")));
    // A settings file that cannot be written.
    dir.mkdir(QStringLiteral("folder.ini"));
    EXPECT_FALSE(
        ExportSettingsToIni(QStringLiteral("Fardello"), dir.file(QStringLiteral("folder.ini"))));
    dir.write(QStringLiteral("file"), "x");
    EXPECT_FALSE(ExportSettingsToIni(QStringLiteral("Fardello"),
                                     dir.file(QStringLiteral("file/settings.ini"))));

    // A value one line cannot hold would come back as other values: the export refuses it.
    const QByteArray before = "[Settings]\nA=0\n";
    const QString ini = dir.write(QStringLiteral("settings.ini"), before);
    ASSERT_TRUE(
        WriteSetting(QStringLiteral("B"), QStringLiteral("line\n[Settings_DWORD]\nEvil=1")));
    EXPECT_FALSE(ExportSettingsToIni(QStringLiteral("Fardello"), ini));
    EXPECT_EQ(ReadAll(ini), before);
    // An empty program name is refused too.
    EXPECT_FALSE(ExportSettingsToIni(QString(), ini));
}

TEST_F(SettingsTest, CompanyValuesAndKeys)
{
    WriteCompanyValue(QStringLiteral("Fardello"), QStringLiteral("/opt/fardello/fardello"));
    WriteCompanyValue(QStringLiteral("Other"), QStringLiteral("/opt/other"));
    ASSERT_TRUE(WriteSetting(QStringLiteral("A"), QStringLiteral("1")));
    EXPECT_EQ(Registry::ReadValue(RegRoot::CurrentUser, Company, QStringLiteral("Fardello"))->text,
              QStringLiteral("/opt/fardello/fardello"));

    // An empty or nested name never reaches the company key itself.
    DeleteProgramKey(QString());
    DeleteProgramKey(QStringLiteral("Fardello\\..\\"));
    EXPECT_TRUE(Registry::KeyExists(RegRoot::CurrentUser, Program));

    // The value name is matched without case. The company key stays while another value is in it.
    DeleteCompanyValue(QStringLiteral("fardello"));
    DeleteCompanyKeyIfEmpty();
    EXPECT_EQ(Registry::ValueNames(RegRoot::CurrentUser, Company),
              QStringList{QStringLiteral("Other")});

    DeleteCompanyValue(QStringLiteral("Other"));
    // The key has no values left, but the program key below it keeps it alive.
    DeleteCompanyKeyIfEmpty(); // the program key is still below it
    EXPECT_TRUE(Registry::KeyExists(RegRoot::CurrentUser, Company));

    DeleteProgramKey(QStringLiteral("Fardello"));
    EXPECT_FALSE(Registry::KeyExists(RegRoot::CurrentUser, Program));
    // SOFTWARE\Other keeps SOFTWARE alive after the company key is removed.
    ASSERT_TRUE(Registry::CreateKey(RegRoot::CurrentUser, QStringLiteral("SOFTWARE\\Other")));
    DeleteCompanyKeyIfEmpty();
    EXPECT_FALSE(Registry::KeyExists(RegRoot::CurrentUser, Company));
    // SOFTWARE goes with the company key only when nothing else is in it.
    EXPECT_TRUE(Registry::KeyExists(RegRoot::CurrentUser, QStringLiteral("SOFTWARE\\Other")));
    ASSERT_TRUE(Registry::DeleteKeyTree(RegRoot::CurrentUser, QStringLiteral("SOFTWARE\\Other")));
    // With SOFTWARE otherwise empty, removing the empty company key also removes SOFTWARE, which
    // empties the hive and removes its file.
    ASSERT_TRUE(Registry::CreateKey(RegRoot::CurrentUser, Company));
    DeleteCompanyKeyIfEmpty();
    EXPECT_FALSE(Registry::KeyExists(RegRoot::CurrentUser, QStringLiteral("SOFTWARE")));
    EXPECT_FALSE(QFile::exists(HiveFilePath(RegRoot::CurrentUser)));
    // Without a company key there is nothing to delete, and nothing is created.
    DeleteCompanyKeyIfEmpty();
    EXPECT_FALSE(Registry::KeyExists(RegRoot::CurrentUser, Company));
}

// IniFile keeps the UTF-8 BOM, CRLF endings, comments and blank lines, and it writes lines with
// the file's own ending. Section lookup ignores case. Writing an unchanged value leaves Modified
// false. A new key goes after the section's last filled line, before the blank line.
TEST(IniFile, KeepsLineFormsAndEndings)
{
    TestDir dir;
    const QString path =
        dir.write(QStringLiteral("a.ini"),
                  "\xEF\xBB\xBF[Settings]\r\n; note\r\nA=1\r\n\r\n[Next]\r\nB=2\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadSection(QStringLiteral("SETTINGS")), QStringList{QStringLiteral("A")});
    EXPECT_TRUE(
        ini.WriteString(QStringLiteral("Settings"), QStringLiteral("A"), QStringLiteral("1")));
    EXPECT_FALSE(ini.Modified());
    EXPECT_TRUE(
        ini.WriteString(QStringLiteral("Settings"), QStringLiteral("C"), QStringLiteral("3")));
    // The existing "B=2" is matched without case, and the rewritten line takes the name as passed,
    // "b=4".
    EXPECT_TRUE(ini.WriteInteger(QStringLiteral("next"), QStringLiteral("b"), 4));
    // Key names that are empty, start with a space, "[" or ";", or contain "=" or a line break
    // would change how the line is read back, so they are refused.
    for (const char* bad : {"", " lead", "a=b", "[x", ";x", "two\nlines"})
        EXPECT_FALSE(ini.WriteString(QStringLiteral("Settings"), QString::fromUtf8(bad),
                                     QStringLiteral("v")))
            << bad;
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadAll(path),
              "\xEF\xBB\xBF[Settings]\r\n; note\r\nA=1\r\nC=3\r\n\r\n[Next]\r\nb=4\r\n");
    EXPECT_EQ(IniFile(path).ReadInteger(QStringLiteral("Next"), QStringLiteral("B"), -1), 4);
}

// The import must take the first "S5" and ignore the later "s5=later", and it must skip the second
// [SETTINGS] section. Export must then change lines in place, add each new name after the last
// filled line of its own section and leave the blank lines and the ignored section where they
// were.
TEST_F(SettingsTest, LargeSettingsFileGoesBothWaysInOnePass)
{
    // 20,000 entries, with the cases a search from the top decides: a name given twice (the
    // first counts), a section given twice (the second is not read), blank lines at the end.
    QByteArray text = "[Settings]\n";
    for (int i = 0; i < 10000; ++i)
        text += "S" + QByteArray::number(i) + "=v" + QByteArray::number(i) + '\n';
    text += "s5=later\n\n[Settings_DWORD]\n";
    for (int i = 0; i < 10000; ++i)
        text += "D" + QByteArray::number(i) + '=' + QByteArray::number(i) + '\n';
    text += "\n[SETTINGS]\nHidden=x\n\n";
    const QString ini = dir.write(QStringLiteral("settings.ini"), text);

    ImportSettingsFromIni(QStringLiteral("Fardello"), ini);
    const QStringList names = *Registry::ValueNames(RegRoot::CurrentUser, Program);
    // 10,000 strings then 10,000 DWORDs, in file order.
    ASSERT_EQ(names.size(), 20000);
    EXPECT_EQ(names.first(), "S0");
    EXPECT_EQ(names.last(), "D9999");
    EXPECT_EQ(Value(QStringLiteral("s5")), RegValue::String(QStringLiteral("v5")));
    EXPECT_EQ(Value(QStringLiteral("D9999")), RegValue::DWord(9999));
    EXPECT_FALSE(Value(QStringLiteral("Hidden")).has_value());

    // Back out with one changed and one new value of each kind: each lands in its section,
    // after the last filled line, and nothing else moves.
    ASSERT_TRUE(WriteSetting(QStringLiteral("S9999"), QStringLiteral("changed")));
    ASSERT_TRUE(WriteSetting(QStringLiteral("New"), QStringLiteral("n")));
    ASSERT_TRUE(Registry::WriteValue(RegRoot::CurrentUser, Program, QStringLiteral("d0"),
                                     RegValue::DWord(7)));
    ASSERT_TRUE(Registry::WriteValue(RegRoot::CurrentUser, Program, QStringLiteral("NewD"),
                                     RegValue::DWord(8)));
    ASSERT_TRUE(ExportSettingsToIni(QStringLiteral("Fardello"), ini));
    QByteArray expected = text;
    expected.replace("S9999=v9999\n", "S9999=changed\n");
    expected.replace("s5=later\n\n", "s5=later\nNew=n\n\n");
    expected.replace("\nD0=0\n", "\nD0=7\n"); // the stored name keeps its letters
    expected.replace("D9999=9999\n", "D9999=9999\nNewD=8\n");
    EXPECT_EQ(ReadAll(ini), expected);
}

// SmallDisk is a 256 KiB volume that Fill then fills up. Writes must fail without touching the
// hive, both settings must keep their old values and the failure handler must be called once for
// two failures. The report state is reset first and last, so earlier and later tests do not change
// what is told.
TEST_F(SettingsTest, AFullDiskKeepsEverySettingAndIsToldOnce)
{
    SmallDisk disk(256 * 1024);
    ASSERT_TRUE(disk.Ok()) << disk.error().toStdString();
    SetRegistryFolderOverride(disk.file(QStringLiteral("config")));
    ResetSettingsFailureReport();
    QStringList told;
    SetSettingsFailureHandler([&](const QString& reason) { told << reason; });
    ASSERT_TRUE(WriteSetting(QStringLiteral("CustomSize"), QStringLiteral("700")));
    ASSERT_TRUE(WriteSetting(QStringLiteral("AutoUpdate"), QStringLiteral("1")));
    const QString ini = disk.file(QStringLiteral("settings.ini"));
    ASSERT_TRUE(ExportSettingsToIni(QStringLiteral("Fardello"), ini));
    const QByteArray hive = ReadAll(HiveFilePath(RegRoot::CurrentUser));
    const QByteArray exported = ReadAll(ini);
    disk.Fill();

    EXPECT_FALSE(WriteSetting(QStringLiteral("Geometry"), QString(100, QLatin1Char('g'))));
    EXPECT_FALSE(WriteSetting(QStringLiteral("CustomSize"), QStringLiteral("800")));
    EXPECT_EQ(told, QStringList{QStringLiteral("No space left on device")});
    EXPECT_EQ(ReadAll(HiveFilePath(RegRoot::CurrentUser)), hive);
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QStringLiteral("700"));
    EXPECT_EQ(ReadSetting(QStringLiteral("AutoUpdate")), QStringLiteral("1"));

    // The portable export on a full stick: the file stays whole and the registry copy is not
    // to be deleted (the close sequence deletes it only after a successful export).
    SetRegistryFolderOverride(dir.file(QStringLiteral("config")));
    ASSERT_TRUE(WriteSetting(QStringLiteral("Another"), QStringLiteral("value")));
    EXPECT_FALSE(ExportSettingsToIni(QStringLiteral("Fardello"), ini));
    EXPECT_EQ(ReadAll(ini), exported);
    SetSettingsFailureHandler({});
    ResetSettingsFailureReport();
}

TEST_F(SettingsTest, TwoProcessesWritingAtOnceKeepEveryValue)
{
    ASSERT_TRUE(WriteSetting(QStringLiteral("Before"), QStringLiteral("kept")));
    constexpr int PerWriter = 150;
    // Each writer stores its own names as fast as it can, while the other one does the same.
    const auto writer = [](char prefix) {
        const pid_t pid = ::fork();
        if (pid != 0)
            return pid;
        bool ok = true;
        for (int i = 0; i < PerWriter; ++i)
            ok = WriteSetting(QLatin1Char(prefix) + QString::number(i), QString::number(i)) && ok;
        ::_exit(ok ? 0 : 1);
    };
    const pid_t a = writer('A');
    const pid_t b = writer('B');
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    for (const pid_t pid : {a, b}) {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write was refused";
    }
    // Any name whose value is missing or different after both writers end is lost, and the names
    // are listed in the failure.
    QStringList lost;
    for (const char prefix : {'A', 'B'})
        for (int i = 0; i < PerWriter; ++i)
            if (ReadSetting(QLatin1Char(prefix) + QString::number(i)) != QString::number(i))
                lost << QLatin1Char(prefix) + QString::number(i);
    EXPECT_TRUE(lost.isEmpty()) << lost.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(ReadSetting(QStringLiteral("Before")), QStringLiteral("kept"));
    // The lock file goes with the hive.
    DeleteProgramKey(QStringLiteral("Fardello"));
    DeleteCompanyKeyIfEmpty();
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("config"))));
}

// ReadSetting must see a hive changed outside this process. The change is tested once through a
// replaced file and once through an edit in place that keeps the length, "700" becoming "900".
TEST_F(SettingsTest, AChangeByAnotherWriterIsSeenAtTheNextRead)
{
    ASSERT_TRUE(WriteSetting(QStringLiteral("CustomSize"), QStringLiteral("700")));
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QStringLiteral("700"));
    const QString hive = HiveFilePath(RegRoot::CurrentUser);
    const QByteArray text = ReadAll(hive);
    // Replaced through a new file, as any careful writer does, and edited in place with the
    // same length, as an editor may.
    const struct {
        const char* what;
        bool inPlace;
        const char* value;
    } changes[] = {{"replaced", false, "800"}, {"edited in place", true, "900"}};
    // Both changes start from the original text, because only "700" is replaced.
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        QByteArray changed = text;
        changed.replace("\"700\"", QByteArray("\"") + c.value + '"');
        if (c.inPlace) {
            QFile f(hive);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.write(changed);
            f.close();
            // Even within the same clock tick of the file system.
            struct timespec times[2] = {{0, UTIME_OMIT}, {1, 0}};
            ::utimensat(AT_FDCWD, QFile::encodeName(hive).constData(), times, 0);
        } else {
            ASSERT_TRUE(WriteWholeFile(hive, changed));
        }
        EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QString::fromLatin1(c.value));
    }
}

// The INI is made one byte over MaxHiveSize by resizing, without writing data. Import refuses it,
// imports nothing and reports once with the exact text and path. Export refuses it too and leaves
// its size and its first lines untouched.
TEST_F(SettingsTest, ASettingsFileOverTheLimitIsLeftAloneAndReported)
{
    QStringList reports;
    SetRegistryReportHandler([&](const QString& line) { reports << line; });
    const QString ini = dir.write(QStringLiteral("settings.ini"), "[Settings]\nCustomSize=700\n");
    // Sparse: the size is there, the disk space is not.
    ASSERT_TRUE(QFile::resize(ini, MaxHiveSize + 1));
    EXPECT_FALSE(ImportSettingsFromIni(QStringLiteral("Fardello"), ini));
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QString());
    EXPECT_EQ(reports, QStringList{"Settings file cannot be read, settings are not saved : " + ini});
    ASSERT_TRUE(WriteSetting(QStringLiteral("CustomSize"), QStringLiteral("800")));
    EXPECT_FALSE(ExportSettingsToIni(QStringLiteral("Fardello"), ini));
    EXPECT_EQ(QFileInfo(ini).size(), MaxHiveSize + 1);
    EXPECT_TRUE(ReadAll(ini).startsWith("[Settings]\nCustomSize=700\n"));
    SetRegistryReportHandler({});
}
