/*
 * Tests the registry layer, which keeps each root as a text hive file in a registry folder and
 * reads and writes keys and values in it. The RegistryTest fixture points that folder into a
 * temporary directory before each test. The tests drive the Registry calls and then check the file
 * text, or they load a RegistryHive directly. They cover value encodings, case-blind names, key
 * trees, damaged and foreign input, size and depth limits, failed writes and removal of an emptied
 * hive. Some tests run without the fixture and change XDG_CONFIG_HOME or HOME, restoring them at
 * the end.
 */
#include "support/tempdir.h"
#include "util/registry.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace fardello;

namespace {

// Returns an empty array when the file cannot be opened, so a missing hive compares unequal to
// expected text instead of stopping the test.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets its own registry folder under a fresh TestDir. TearDown clears the override so a
// later test never writes into a folder that has already been removed.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        SetRegistryFolderOverride(dir.file(QStringLiteral("config/Tarnwell")));
    }
    void TearDown() override { SetRegistryFolderOverride({}); }

    // The current-user hive is one file named after its root, directly inside the overridden
    // folder.
    QString HivePath() const
    {
        return dir.file(QStringLiteral("config/Tarnwell/HKEY_CURRENT_USER.reg"));
    }
    // Puts raw bytes at the hive path, bypassing the writer, so the reader can be fed any text.
    void WriteHive(const QByteArray& text) const
    {
        dir.write(QStringLiteral("config/Tarnwell/HKEY_CURRENT_USER.reg"), text);
    }

    TestDir dir;
};

} // namespace

// Every value kind is written through the interface, then checked twice: once as exact lines in
// the file and once by reading it back. The "Path" value is stored as hex(2) in UTF-16LE with a
// terminating zero: the 8 characters of %HOME%/x plus the terminator give 9 units, or 18 bytes.
// The empty name is written as the default value "@".
TEST_F(RegistryTest, EveryValueTypeSurvivesTheHiveFile)
{
    const QString key = QStringLiteral("SOFTWARE\\Tarnwell\\Fardello");
    const std::vector<std::pair<QString, RegValue>> values = {
        {QStringLiteral("Plain"), RegValue::String(QStringLiteral("C:\\dir\\ \"quoted\" ünï"))},
        {QStringLiteral("Empty"), RegValue::String({})},
        {QStringLiteral("Lines"), RegValue::String(QStringLiteral("one\r\ntwo"))},
        {QStringLiteral("Count"), RegValue::DWord(0xfffffffe)},
        {QStringLiteral("Path"), RegValue::ExpandString(QStringLiteral("%HOME%/x"))},
        {QStringLiteral("Blob"), RegValue::Binary(QByteArray("\x00\x01\xff", 3))},
        {QStringLiteral("NoBytes"), RegValue::Binary({})},
        {QStringLiteral("odd \"name\" \\ here"), RegValue::String(QStringLiteral("v"))},
        {QString(), RegValue::String(QStringLiteral("default"))},
    };
    // ASSERT stops at the first refused write, and the streamed name shows which entry it was.
    for (const auto& [name, value] : values)
        ASSERT_TRUE(Registry::WriteValue(RegRoot::CurrentUser, key, name, value))
            << name.toStdString();

    const QByteArray text = ReadAll(HivePath());
    // The header line comes first and lines end in a bare LF.
    EXPECT_TRUE(text.startsWith("Windows Registry Editor Version 5.00\n"));
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwell\\Fardello]\n"));
    // Backslashes and quotes are escaped with a backslash, and non-ASCII characters appear as
    // their UTF-8 bytes.
    EXPECT_TRUE(text.contains("\"Plain\"=\"C:\\\\dir\\\\ \\\"quoted\\\" \xc3\xbc"
                              "n\xc3\xaf\"\n"));
    // A DWORD is written as exactly eight lowercase hex digits.
    EXPECT_TRUE(text.contains("\"Count\"=dword:fffffffe\n"));
    EXPECT_TRUE(text.contains("\"Blob\"=hex:00,01,ff\n"));
    EXPECT_TRUE(
        text.contains("\"Path\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,2f,00,78,00,00,00\n"));
    EXPECT_TRUE(text.contains("@=\"default\"\n"));

    // Reading back must give equal values, including the empty string, the empty binary, the CRLF
    // string and the name that holds quotes and a backslash.
    for (const auto& [name, value] : values) {
        const auto read = Registry::ReadValue(RegRoot::CurrentUser, key, name);
        ASSERT_TRUE(read.has_value()) << name.toStdString();
        EXPECT_EQ(*read, value) << name.toStdString();
    }
    // Names come back in creation order.
    QStringList names;
    for (const auto& entry : values)
        names += entry.first;
    // ValueNames returns an optional, so the list is compared against a present value.
    EXPECT_EQ(Registry::ValueNames(RegRoot::CurrentUser, key), names);
}

// The second write uses other letters for the key path and the value name, yet it lands on the
// same value: the text becomes "b". The listed names keep the spelling of the first write,
// "Tarnwell" and "Fardello".
TEST_F(RegistryTest, NamesCompareWithoutCase)
{
    ASSERT_TRUE(Registry::WriteValue(RegRoot::CurrentUser, QStringLiteral("Software\\Tarnwell"),
                                     QStringLiteral("Fardello"),
                                     RegValue::String(QStringLiteral("a"))));
    ASSERT_TRUE(Registry::WriteValue(RegRoot::CurrentUser, QStringLiteral("SOFTWARE\\TARNWELL"),
                                     QStringLiteral("FARDELLO"),
                                     RegValue::String(QStringLiteral("b"))));
    EXPECT_EQ(Registry::SubKeyNames(RegRoot::CurrentUser, QStringLiteral("software")),
              QStringList{QStringLiteral("Tarnwell")});
    EXPECT_EQ(Registry::ValueNames(RegRoot::CurrentUser, QStringLiteral("software\\tarnwell")),
              QStringList{QStringLiteral("Fardello")});
    EXPECT_EQ(Registry::ReadValue(RegRoot::CurrentUser, QStringLiteral("SOFTWARE\\Tarnwell"),
                                  QStringLiteral("fardello"))
                  ->text,
              QStringLiteral("b"));
}

// CreateKey makes the missing parent levels: "A" and "A\zeta" exist after the first call.
TEST_F(RegistryTest, KeysAreCreatedEnumeratedAndDeletedAsTrees)
{
    ASSERT_TRUE(Registry::CreateKey(RegRoot::CurrentUser, QStringLiteral("A\\zeta\\deep")));
    ASSERT_TRUE(Registry::CreateKey(RegRoot::CurrentUser, QStringLiteral("A\\Alpha")));
    ASSERT_TRUE(Registry::WriteValue(RegRoot::CurrentUser, QStringLiteral("A\\zeta\\deep"),
                                     QStringLiteral("v"), RegValue::DWord(1)));
    // Empty keys survive the file too.
    EXPECT_TRUE(Registry::KeyExists(RegRoot::CurrentUser, QStringLiteral("A\\Alpha")));
    // Subkeys were created zeta first, but they are listed as Alpha then zeta, so subkey lists are
    // not in creation order the way value lists are.
    EXPECT_EQ(Registry::SubKeyNames(RegRoot::CurrentUser, QStringLiteral("A")),
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("zeta")}));

    // The path in other letters still matches. The whole subtree goes, "deep" and its value
    // included, and the sibling stays.
    EXPECT_TRUE(Registry::DeleteKeyTree(RegRoot::CurrentUser, QStringLiteral("a\\ZETA")));
    EXPECT_FALSE(Registry::KeyExists(RegRoot::CurrentUser, QStringLiteral("A\\zeta\\deep")));
    EXPECT_TRUE(Registry::KeyExists(RegRoot::CurrentUser, QStringLiteral("A\\Alpha")));
    // A second delete of the same tree finds nothing and returns false.
    EXPECT_FALSE(Registry::DeleteKeyTree(RegRoot::CurrentUser, QStringLiteral("A\\zeta")));

    // The trailing false stops WriteValue from creating the key, so a write to a missing key fails
    // and leaves no key behind.
    EXPECT_FALSE(Registry::WriteValue(RegRoot::CurrentUser, QStringLiteral("Missing"),
                                      QStringLiteral("v"), RegValue::DWord(1), false));
    EXPECT_FALSE(Registry::KeyExists(RegRoot::CurrentUser, QStringLiteral("Missing")));
    // A missing key gives no list at all, which tells it apart from a key that has no values.
    EXPECT_FALSE(Registry::ValueNames(RegRoot::CurrentUser, QStringLiteral("Missing")).has_value());
    // Deleting a value that is not there reports false.
    EXPECT_FALSE(Registry::DeleteValue(RegRoot::CurrentUser, QStringLiteral("A\\Alpha"),
                                       QStringLiteral("absent")));
}

// A LocalMachine write goes to its own file under its own section prefix and is not visible
// through CurrentUser.
TEST_F(RegistryTest, RootsHaveTheirOwnFiles)
{
    ASSERT_TRUE(Registry::WriteValue(RegRoot::LocalMachine, QStringLiteral("SOFTWARE\\X"),
                                     QStringLiteral("v"), RegValue::String(QStringLiteral("m"))));
    EXPECT_FALSE(Registry::KeyExists(RegRoot::CurrentUser, QStringLiteral("SOFTWARE\\X")));
    EXPECT_TRUE(ReadAll(dir.file(QStringLiteral("config/Tarnwell/HKEY_LOCAL_MACHINE.reg")))
                    .contains("[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]"));
}

TEST_F(RegistryTest, ReadsExportsWrittenByOtherTools)
{
    // UTF-16 with a byte-order mark, CRLF, continuation lines, deletions, comments.
    const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                        "; exported from C:\\\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\Keep]\r\n"
                                        "\"Multi\"=hex(7):61,00,00,00,62,00,\\\r\n"
                                        "  00,00,00,00\r\n"
                                        "\"Word\" = dword:0000000a\r\n"
                                        "\"Gone\"=\"x\"\r\n"
                                        "\"Gone\"=-\r\n"
                                        "\"Four\"=hex(4):0a,00,00,01\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\Dropped]\r\n"
                                        "[-HKEY_CURRENT_USER\\Software\\Dropped]\r\n");
    // A UTF-16LE file is built by hand: the byte-order mark FF FE, then each character as its low
    // byte followed by its high byte. The source text is all ASCII, so one unit per character is
    // enough.
    QByteArray bytes("\xff\xfe");
    for (const QChar c : text) {
        bytes += static_cast<char>(c.unicode() & 0xff);
        bytes += static_cast<char>(c.unicode() >> 8);
    }
    WriteHive(bytes);

    // The reader accepts the CRLF endings, the comment line, the "\" continuation and the spaces
    // around "=". None of these count as damage.
    RegistryHive hive = RegistryHive::Load(RegRoot::CurrentUser);
    EXPECT_FALSE(hive.Damaged());
    const RegKey* key = hive.FindKey(QStringLiteral("SOFTWARE\\KEEP"));
    ASSERT_NE(key, nullptr);
    // "Gone" is set and then removed by "=-", so it is absent and leaves no gap in the order.
    EXPECT_EQ(key->ValueNames(), (QStringList{QStringLiteral("Multi"), QStringLiteral("Word"),
                                              QStringLiteral("Four")}));
    EXPECT_EQ(key->Value(QStringLiteral("Multi"))->type, REG_MULTI_SZ);
    // The continuation joins both lines into one 10-byte hex(7) payload.
    EXPECT_EQ(key->Value(QStringLiteral("Multi"))->data, QByteArray("a\0\0\0b\0\0\0\0\0", 10));
    EXPECT_EQ(key->Value(QStringLiteral("Word"))->dword, 10u);
    // hex(4) is read as a little-endian DWORD: the bytes 0a,00,00,01 give 0x0100000a.
    EXPECT_EQ(key->Value(QStringLiteral("Four"))->dword, 0x0100000au);
    // The "[-...]" section removes the key created two lines earlier.
    EXPECT_EQ(hive.FindKey(QStringLiteral("Software\\Dropped")), nullptr);

    // A type this layer does not interpret goes back out unchanged.
    EXPECT_TRUE(hive.ToText().contains("\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"));
}

// Each defect listed here is expected to be skipped on its own. Only "ok" survives in Good. The
// value after the unclosed section header is expected to be lost as well, and so is the section
// for another root.
TEST_F(RegistryTest, DamagedHiveKeepsWhatItCanAndIsBackedUpBeforeRewrite)
{
    const QByteArray damaged = "garbage first line\n"
                               "\"orphan\"=\"no section\"\n"
                               "[HKEY_CURRENT_USER\\Good]\n"
                               "\"ok\"=\"fine\"\n"
                               "\"unterminated=\"x\n"
                               "\"badhex\"=hex:0g,1\n"
                               "\"oddutf16\"=hex(2):41\n"
                               "\"longdword\"=dword:123456789\n"
                               "\"nodata\"\n"
                               "[HKEY_CLASSES_ROOT\\Elsewhere]\n"
                               "\"foreign\"=\"x\"\n"
                               "[HKEY_CURRENT_USER\\Broken\n"
                               "\"after\"=dword:00000001\n"
                               "\"trailing\"=\"v\" junk\n"
                               "\"cont\"=hex:01,\\";
    WriteHive(damaged);

    RegistryHive hive = RegistryHive::Load(RegRoot::CurrentUser);
    EXPECT_TRUE(hive.Damaged());
    const RegKey* good = hive.FindKey(QStringLiteral("Good"));
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->ValueNames(), QStringList{QStringLiteral("ok")});
    EXPECT_EQ(hive.FindKey(QStringLiteral("Elsewhere")), nullptr);

    // A write to a damaged hive first copies the file byte for byte to ".damaged", then rewrites
    // the hive from what was kept. The reloaded file is no longer damaged.
    ASSERT_TRUE(Registry::WriteValue(RegRoot::CurrentUser, QStringLiteral("Good"),
                                     QStringLiteral("new"), RegValue::DWord(2)));
    EXPECT_EQ(ReadAll(HivePath() + QStringLiteral(".damaged")), damaged);
    EXPECT_EQ(Registry::ValueNames(RegRoot::CurrentUser, QStringLiteral("Good")),
              (QStringList{QStringLiteral("ok"), QStringLiteral("new")}));
    EXPECT_FALSE(RegistryHive::Load(RegRoot::CurrentUser).Damaged());

    // Random bytes never crash the reader.
    QByteArray noise;
    // A fixed formula instead of a random source gives the same 4096 bytes on every run, so a
    // failure can be repeated.
    for (int i = 0; i < 4096; ++i)
        noise += static_cast<char>((i * 7919 + 13) % 251);
    // A valid header and section come first, so the reader reaches the noise inside a section
    // rather than stopping at the start.
    WriteHive("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\N]\n" + noise);
    EXPECT_TRUE(RegistryHive::Load(RegRoot::CurrentUser).Damaged());
}

TEST_F(RegistryTest, AFailedWriteLeavesTheOldHive)
{
    ASSERT_TRUE(Registry::WriteValue(RegRoot::CurrentUser, QStringLiteral("K"), QStringLiteral("v"),
                                     RegValue::DWord(1)));
    // The bytes are kept to prove that the failed writes below never touch this file.
    const QByteArray before = ReadAll(HivePath());

    // A hive that is a folder cannot be read, and is never replaced.
    SetRegistryFolderOverride(dir.file(QStringLiteral("other")));
    // A directory sits where the hive file should be. The write must fail and leave the directory
    // in place.
    dir.mkdir(QStringLiteral("other/HKEY_CURRENT_USER.reg"));
    EXPECT_FALSE(Registry::WriteValue(RegRoot::CurrentUser, QStringLiteral("K"),
                                      QStringLiteral("v"), RegValue::DWord(2)));
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("other/HKEY_CURRENT_USER.reg"))).isDir());

    // A registry folder below a plain file cannot be created.
    dir.write(QStringLiteral("plain"), "x");
    // The registry folder would have to be created below the plain file "plain", so key creation
    // fails.
    SetRegistryFolderOverride(dir.file(QStringLiteral("plain/Tarnwell")));
    EXPECT_FALSE(Registry::CreateKey(RegRoot::CurrentUser, QStringLiteral("K")));

    // The original folder is restored and must still hold the same bytes and the value 1.
    SetRegistryFolderOverride(dir.file(QStringLiteral("config/Tarnwell")));
    EXPECT_EQ(ReadAll(HivePath()), before);
    EXPECT_EQ(
        Registry::ReadValue(RegRoot::CurrentUser, QStringLiteral("K"), QStringLiteral("v"))->dword,
        1u);
}

// The hive path is worked out again at each call, so changing XDG_CONFIG_HOME moves the registry
// at once. The key made under "one" is not found under "two".
TEST(RegistryFolder, FollowsXdgConfigHomeAtEveryAccess)
{
    TestDir dir;
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.file(QStringLiteral("one"))));
    EXPECT_EQ(HiveFilePath(RegRoot::CurrentUser),
              dir.file(QStringLiteral("one/Tarnwell/HKEY_CURRENT_USER.reg")));
    ASSERT_TRUE(Registry::CreateKey(RegRoot::CurrentUser, QStringLiteral("K")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.file(QStringLiteral("two"))));
    EXPECT_FALSE(Registry::KeyExists(RegRoot::CurrentUser, QStringLiteral("K")));
    qunsetenv("XDG_CONFIG_HOME");
    // With XDG_CONFIG_HOME unset, the folder falls back to HOME/.config.
    qputenv("HOME", QFile::encodeName(dir.path()));
    EXPECT_EQ(RegistryFolder(), dir.file(QStringLiteral(".config/Tarnwell")));
    qputenv("XDG_CONFIG_HOME", oldXdg);
    qputenv("HOME", oldHome);
    // qputenv with an empty value leaves the variable set but empty, so a variable that was absent
    // before is removed again.
    if (oldXdg.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
}

// Each round mutates the seed export a little and parses it. The writer's output must then parse
// with no errors and write back to the same text, so the writer never emits something the reader
// rejects or changes. The first parse may report errors, and its return value is ignored.
TEST(RegistryText, WhateverIsReadIsWrittenBackFaithfully)
{
    // Mutated exports: whatever the reader keeps, the writer must put back so that it reads
    // the same and nothing is skipped.
    const QByteArray seed = "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_CURRENT_USER\\Software\\A b]\n"
                            "\"s\"=\"x \\\"y\\\" \\\\z\"\n"
                            "@=\"d\"\n"
                            "\"w\"=dword:0000ffff\n"
                            "\"e\"=hex(2):41,00,0a,00,00,00\n"
                            "\"m\"=hex(1):41,00,0d,00,0a,00,42,00,00,00\n"
                            "\"b\"=hex:00,ff,\\\n  10\n"
                            "\"q\"=hex(b):01,02,03,04,05,06,07,08\n"
                            "[HKEY_CURRENT_USER\\Software\\A b\\[sub]]\n"
                            "\"n\"=\"\xc3\xa9\"\n";
    // Mostly characters that mean something in the format, so the mutations tend to hit quoting,
    // escapes, sections and hex forms.
    const char alphabet[] = "\"\\[]@=:,-\n\r ;0af9xhex(2)dword";
    quint32 state = 12345;
    // A linear congruential step from a fixed seed, so the 3000 rounds are the same on every run.
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int round = 0; round < 3000; ++round) {
        QByteArray text = seed;
        // 1 to 4 edits per round. The seed is long enough that 4 removals never empty it, so the
        // modulo below never divides by zero.
        const int edits = 1 + next() % 4;
        for (int i = 0; i < edits; ++i) {
            const int at = static_cast<int>(next() % text.size());
            // One pick in three is an arbitrary byte, and the rest come from the alphabet. sizeof
            // minus 1 drops the string's terminating zero.
            const char c = (next() % 3 == 0) ? static_cast<char>(next() & 0xff)
                                             : alphabet[next() % (sizeof alphabet - 1)];
            switch (next() % 3) {
            case 0:
                text[at] = c;
                break;
            case 1:
                text.insert(at, c);
                break;
            default:
                text.remove(at, 1);
                break;
            }
        }
        RegistryHive first(RegRoot::CurrentUser);
        first.ParseText(text);
        const QByteArray written = first.ToText();
        RegistryHive second(RegRoot::CurrentUser);
        // The failing input and the writer's output are printed together to show which edit broke
        // the round trip.
        ASSERT_EQ(second.ParseText(written), 0) << text.toStdString() << "\n---\n"
                                                << written.toStdString();
        ASSERT_EQ(second.ToText().toStdString(), written.toStdString()) << text.toStdString();
    }
}

namespace {


// A key path of the given depth below the root, every level named by the same name.
QByteArray ChainLine(int depth, const QByteArray& name = "a")
{
    // For example, depth 2 gives "[HKEY_CURRENT_USER\a\a]\n", two bytes per level, which is how
    // 60,000 levels take 120 KB.
    QByteArray line = "[HKEY_CURRENT_USER";
    for (int i = 0; i < depth; ++i)
        line += '\\' + name;
    return line + "]\n";
}

// The same chain as ChainLine, without the root, in the form FindKey and CreateKey take. Depth 2
// gives "a\a".
QString ChainPath(int depth, const QString& name = QStringLiteral("a"))
{
    QStringList names;
    for (int i = 0; i < depth; ++i)
        names += name;
    return names.join(QLatin1Char('\\'));
}

// Collects what the registry reports while it lives.
struct Reports {
    Reports()
    {
        SetRegistryReportHandler([](const QString&) {}); // what earlier tests left waiting
        SetRegistryReportHandler([this](const QString& line) { lines += line; });
    }
    // The handler captures this, so it is cleared before the object is gone.
    ~Reports() { SetRegistryReportHandler({}); }
    QStringList lines;
};

} // namespace

// The over-deep key is dropped along with its value and any levels it would have created. The keys
// before and after it are still read.
TEST_F(RegistryTest, KeysPastTheLimitsAreLeftOutAndTheRestIsKept)
{
    // 60,000 levels in 120 KB: the key and its values are left out, nothing of it is created,
    // and what comes before and after stays.
    const QByteArray damaged = "Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_CURRENT_USER\\Good]\n\"ok\"=\"fine\"\n" +
                               ChainLine(60000) + "\"lost\"=\"x\"\n" +
                               "[HKEY_CURRENT_USER\\After]\n\"k\"=dword:00000001\n";
    WriteHive(damaged);
    Reports reports;
    RegistryHive hive = RegistryHive::Load(RegRoot::CurrentUser);
    EXPECT_TRUE(hive.Damaged());
    // The root holds only the two good keys, listed sorted, and no leftover "a".
    EXPECT_EQ(hive.RootKey().SubKeyNames(),
              (QStringList{QStringLiteral("After"), QStringLiteral("Good")}));
    EXPECT_EQ(hive.FindKey(QStringLiteral("Good"))->Value(QStringLiteral("ok"))->text, "fine");
    // Key and value lookups match names in other letters.
    EXPECT_EQ(hive.FindKey(QStringLiteral("after"))->Value(QStringLiteral("K"))->dword, 1u);

    // The damage is reported once, however often the file is read.
    RegistryHive::Load(RegRoot::CurrentUser);
    // Two loads of the same damaged file produce one report, and that report names the hive path.
    ASSERT_EQ(reports.lines.size(), 1) << reports.lines.join('\n').toStdString();
    EXPECT_TRUE(reports.lines.first().contains(HivePath())) << reports.lines.first().toStdString();

    // A write keeps the damaged file aside and writes a small, readable hive.
    ASSERT_TRUE(Registry::WriteValue(RegRoot::CurrentUser, QStringLiteral("Good"),
                                     QStringLiteral("new"), RegValue::DWord(2)));
    EXPECT_EQ(ReadAll(HivePath() + QStringLiteral(".damaged")), damaged);
    // The rewritten hive holds only the few kept keys, so it stays small.
    EXPECT_LT(QFileInfo(HivePath()).size(), 200);
    EXPECT_FALSE(RegistryHive::Load(RegRoot::CurrentUser).Damaged());

    // The limits themselves: 512 levels and names of 255 characters are the most there is.
    struct Case {
        int depth;
        int nameLength;
        bool kept;
    };
    // The first three cases test depth at, past and far past 512. The last two test a name of 255
    // characters at one level and of 256 characters at the second level.
    for (const Case& c : {Case{512, 1, true}, Case{513, 1, false}, Case{10000, 1, false},
                          Case{1, 255, true}, Case{2, 256, false}}) {
        const QByteArray name(c.nameLength, 'n');
        WriteHive("Windows Registry Editor Version 5.00\n\n" + ChainLine(c.depth, name) +
                  "\"v\"=\"x\"\n");
        const RegistryHive read = RegistryHive::Load(RegRoot::CurrentUser);
        const RegKey* key = read.FindKey(ChainPath(c.depth, QString::fromLatin1(name)));
        EXPECT_EQ(key != nullptr, c.kept) << c.depth << " " << c.nameLength;
        EXPECT_EQ(read.Damaged(), !c.kept);
        // When the key is dropped, the root has no subkeys at all, so none of its shorter parent
        // levels were made.
        EXPECT_EQ(read.RootKey().HasSubKeys(), c.kept);
        // What is kept is written back and reads the same.
        RegistryHive again(RegRoot::CurrentUser);
        // What the reader kept must survive a write and reread with no errors and the same text.
        EXPECT_EQ(again.ParseText(read.ToText()), 0);
        EXPECT_EQ(again.ToText(), read.ToText());
    }
    // Keys made through the interface obey the same limits.
    RegistryHive made(RegRoot::CurrentUser);
    EXPECT_NE(made.CreateKey(ChainPath(512)), nullptr);
    // A subkey under a depth-512 key would be level 513 and is refused with null.
    EXPECT_EQ(made.FindKey(ChainPath(512))->CreateSubKey(QStringLiteral("b")), nullptr);
    EXPECT_EQ(made.CreateKey(QStringLiteral("x\\") + QString(256, QLatin1Char('n'))), nullptr);
    // Creating "x\<256 n>" fails as a whole: the valid first level "x" is not left behind.
    EXPECT_EQ(made.FindKey(QStringLiteral("x")), nullptr);
}

// 80,000 sibling keys and 80,000 values in one key, of which the even-numbered ones are then
// deleted.
TEST_F(RegistryTest, ThousandsOfSiblingsReadAndWriteInOnePass)
{
    // 80,000 sibling keys and 80,000 values in one key.
    QByteArray text = "Windows Registry Editor Version 5.00\n\n";
    for (int i = 0; i < 80000; ++i)
        text += "[HKEY_CURRENT_USER\\Many\\k" + QByteArray::number(i) + "]\n";
    text += "[HKEY_CURRENT_USER\\Values]\n";
    for (int i = 0; i < 80000; ++i)
        text += "\"v" + QByteArray::number(i) + "\"=dword:" +
                QByteArray::number(i, 16).rightJustified(8, '0') + '\n';
    // Deleting every other value again, by a name in other letters.
    for (int i = 0; i < 80000; i += 2)
        text += "\"V" + QByteArray::number(i) + "\"=-\n";
    WriteHive(text);

    const RegistryHive hive = RegistryHive::Load(RegRoot::CurrentUser);
    EXPECT_FALSE(hive.Damaged());
    const RegKey* many = hive.FindKey(QStringLiteral("many"));
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->SubKeyNames().size(), 80000);
    EXPECT_NE(many->SubKey(QStringLiteral("K79999")), nullptr);
    const RegKey* values = hive.FindKey(QStringLiteral("Values"));
    ASSERT_NE(values, nullptr);
    const QStringList names = values->ValueNames();
    ASSERT_EQ(names.size(), 40000);
    EXPECT_EQ(names.first(), "v1");
    EXPECT_EQ(names.last(), "v79999");
    // The hex text 00003039 written for i = 12345 is read back as 12345 through a name in other
    // letters.
    EXPECT_EQ(values->Value(QStringLiteral("V12345"))->dword, 12345u);
    EXPECT_EQ(values->Value(QStringLiteral("v12344")), nullptr);

    // v0 was deleted by the file, so writing it again adds it at the end of the value order.
    ASSERT_TRUE(Registry::WriteValue(RegRoot::CurrentUser, QStringLiteral("Values"),
                                     QStringLiteral("v0"), RegValue::DWord(7)));
    const RegistryHive again = RegistryHive::Load(RegRoot::CurrentUser);
    EXPECT_EQ(again.FindKey(QStringLiteral("Many"))->SubKeyNames().size(), 80000);
    EXPECT_EQ(again.FindKey(QStringLiteral("Values"))->ValueNames().last(), "v0");
}

// The hive is saved from memory after one oversized value is added. Save must refuse, keep the old
// file and report once.
TEST_F(RegistryTest, AHiveThatWouldPassTheSizeLimitIsNotWritten)
{
    ASSERT_TRUE(Registry::WriteValue(RegRoot::CurrentUser, QStringLiteral("K"), QStringLiteral("v"),
                                     RegValue::DWord(1)));
    const QByteArray before = ReadAll(HivePath());
    Reports reports;
    RegistryHive hive = RegistryHive::Load(RegRoot::CurrentUser);
    // Three characters of text per byte: this value alone passes the limit once written.
    hive.CreateKey(QStringLiteral("K"))
        ->SetValue(QStringLiteral("big"), RegValue::Binary(QByteArray(MaxHiveSize / 3 + 16, 'x')));
    EXPECT_FALSE(hive.Save());
    EXPECT_EQ(ReadAll(HivePath()), before);
    ASSERT_EQ(reports.lines.size(), 1);
    EXPECT_TRUE(reports.lines.first().startsWith(QStringLiteral("Settings not saved")));
    EXPECT_EQ(
        Registry::ReadValue(RegRoot::CurrentUser, QStringLiteral("K"), QStringLiteral("v"))->dword,
        1u);
}

// The hive file stays while any key is left, even an empty SOFTWARE. Deleting the last key removes
// the file, and the registry folder goes too when it is left empty.
TEST_F(RegistryTest, AnEmptiedHiveLeavesNoFileBehind)
{
    ASSERT_TRUE(Registry::WriteValue(RegRoot::CurrentUser, QStringLiteral("SOFTWARE\\Tarnwell"),
                                     QStringLiteral("v"), RegValue::DWord(1)));
    ASSERT_TRUE(QFileInfo::exists(HivePath()));
    EXPECT_TRUE(
        Registry::DeleteKeyTree(RegRoot::CurrentUser, QStringLiteral("SOFTWARE\\Tarnwell")));
    EXPECT_TRUE(QFileInfo::exists(HivePath())) << "an empty SOFTWARE key is still a key";
    EXPECT_TRUE(Registry::DeleteKeyTree(RegRoot::CurrentUser, QStringLiteral("SOFTWARE")));
    EXPECT_FALSE(QFileInfo::exists(HivePath()));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("config/Tarnwell"))));
    EXPECT_FALSE(Registry::KeyExists(RegRoot::CurrentUser, QStringLiteral("SOFTWARE")));

    // The folder stays while it holds anything else.
    ASSERT_TRUE(Registry::CreateKey(RegRoot::LocalMachine, QStringLiteral("X")));
    ASSERT_TRUE(Registry::CreateKey(RegRoot::CurrentUser, QStringLiteral("Y")));
    EXPECT_TRUE(Registry::DeleteKeyTree(RegRoot::CurrentUser, QStringLiteral("Y")));
    EXPECT_FALSE(QFileInfo::exists(HivePath()));
    EXPECT_TRUE(Registry::KeyExists(RegRoot::LocalMachine, QStringLiteral("X")));
}
