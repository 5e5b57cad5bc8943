/*
 * Tests installed-entry detection and the uninstall listing against fake XDG data folders in a
 * temporary tree. The fixture redirects XDG_DATA_HOME and XDG_DATA_DIRS before each test and
 * restores the saved environment afterwards, so IsInstalled and ListUninstallEntries see only the
 * files each test writes. The cases cover Name parsing inside the [Desktop Entry] group, the
 * fallbacks to the file name and to the default folders, and which unreadable places are reported
 * as errors.
 */
#include "support/tempdir.h"
#include "util/installstate.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace fardello;

namespace {

// Points the desktop-entry folders at a temporary tree, and puts the environment back after.
class DesktopEntries : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // HOME is saved too because one test changes it; nullopt records an unset variable, so
        // TearDown unsets it instead of setting it to empty.
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "HOME"})
            saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                                     : std::nullopt);
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.file(QStringLiteral("home"))));
        // The local folder is listed but never created, so the listing reports it as "Unable to
        // open".
        qputenv("XDG_DATA_DIRS",
                QFile::encodeName(dir.file(QStringLiteral("local")) + QLatin1Char(':') +
                                  dir.file(QStringLiteral("system"))));
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved)
            value ? qputenv(name, *value) : qunsetenv(name);
    }

    // Writes folder/applications/file, the layout the lookups search.
    void Entry(const QString& folder, const QString& file, const QByteArray& text) const
    {
        dir.write(folder + QStringLiteral("/applications/") + file, text);
    }

    TestDir dir;
    // Each saved entry holds a variable's name and its earlier value, or nullopt when it was
    // unset.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
};

} // namespace

TEST_F(DesktopEntries, InstalledWhenAnEntryNameStartsWithThePrefix)
{
    struct Case {
        const char* file;
        QByteArray text;
        bool installed;
    };
    // Matching ignores case and spaces around '=' and allows trailing text such as a version;
    // Name[de] and Name keys in other groups do not count, and "\s" decodes to a space.
    const Case cases[] = {
        {"fardello.desktop", "[Desktop Entry]\nType=Application\nName=Tarnwell Fardello\n", true},
        {"f.desktop", "[Desktop Entry]\nName = tarnwell fardello 1.2\n", true},
        {"f.desktop", "[Desktop Entry]\nName=Fardello\n", false},
        {"f.desktop", "[Desktop Entry]\nName[de]=Tarnwell Fardello\nName=Other\n", false},
        {"f.desktop", "[Desktop Action x]\nName=Tarnwell Fardello\n[Desktop Entry]\nName=Other\n",
         false},
        {"f.desktop", "[Desktop Entry]\nName=Tarnwell\\sFardello\n", true},
        // Without a name, the file name stands in.
        {"Tarnwell Fardello.desktop", "[Desktop Entry]\nType=Application\n", true},
        {"Tarnwell Fardello.txt", "[Desktop Entry]\nType=Application\n", false},
        {"f.desktop", "", false},
    };
    for (const Case& c : cases) {
        TestDir fresh;
        // Each case gets a fresh data dir so that files from earlier cases cannot answer for it;
        // XDG_DATA_HOME still points at the fixture's home folder, which holds no entries here.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(fresh.path()));
        fresh.write(QStringLiteral("applications/") + QLatin1String(c.file), c.text);
        EXPECT_EQ(IsInstalled(QStringLiteral("Tarnwell Fardello")), c.installed)
            << c.file << ": " << c.text.constData();
    }
}

TEST_F(DesktopEntries, ListsHeadersNamesAndErrors)
{
    Entry(QStringLiteral("home"), QStringLiteral("b.desktop"), "[Desktop Entry]\nName=Beta\n");
    Entry(QStringLiteral("home"), QStringLiteral("A.desktop"), "[Desktop Entry]\nName=Alpha\n");
    Entry(QStringLiteral("home"), QStringLiteral("nameless.desktop"), "[Desktop Entry]\nExec=x\n");
    Entry(QStringLiteral("home"), QStringLiteral("readme.txt"), "not an entry");
    dir.mkdir(QStringLiteral("home/applications/sub.desktop"));
    QFile::link(dir.file(QStringLiteral("nowhere")),
                dir.file(QStringLiteral("home/applications/dangling.desktop")));
    Entry(QStringLiteral("system"), QStringLiteral("s.desktop"), "[Desktop Entry]\nName=System\n");

    QStringList names;
    QStringList errors;
    ListUninstallEntries(names, errors);
    const QString home = dir.file(QStringLiteral("home/applications/"));
    // Names come grouped per folder: the folder path as a header, then the entry names sorted,
    // with a nameless entry listed by its file name. readme.txt, the sub.desktop folder and the
    // dangling link add no names.
    EXPECT_EQ(names, (QStringList{home, QStringLiteral("Alpha"), QStringLiteral("Beta"),
                                  QStringLiteral("nameless.desktop"),
                                  dir.file(QStringLiteral("system/applications/")),
                                  QStringLiteral("System")}));
    // The missing folder of the data dirs and the entry that cannot be read are errors.
    EXPECT_EQ(errors, (QStringList{QStringLiteral("Unable to open ") + home +
                                       QStringLiteral("dangling.desktop"),
                                   QStringLiteral("Unable to open ") +
                                       dir.file(QStringLiteral("local/applications/"))}));
    EXPECT_FALSE(IsInstalled(QStringLiteral("Tarnwell Fardello")));
    // Header lines take part in the answer.
    EXPECT_TRUE(IsInstalled(dir.file(QStringLiteral("system"))));
}

TEST_F(DesktopEntries, MissingUserFolderIsNoError)
{
    Entry(QStringLiteral("system"), QStringLiteral("fardello.desktop"),
          "[Desktop Entry]\nName=Tarnwell Fardello\n");
    // With only the system folder in the data dirs and no user folder on disk, nothing is reported
    // as an error.
    qputenv("XDG_DATA_DIRS", QFile::encodeName(dir.file(QStringLiteral("system"))));
    QStringList names;
    QStringList errors;
    ListUninstallEntries(names, errors);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    // The two names are the folder header and the one entry.
    EXPECT_EQ(names.size(), 2);
    EXPECT_TRUE(IsInstalled(QStringLiteral("Tarnwell Fardello")));

    // Unset variables fall back to the home folder and the standard system folders.
    qunsetenv("XDG_DATA_HOME");
    qputenv("HOME", QFile::encodeName(dir.file(QStringLiteral("user"))));
    Entry(QStringLiteral("user/.local/share"), QStringLiteral("fardello.desktop"),
          "[Desktop Entry]\nName=Tarnwell Fardello\n");
    qunsetenv("XDG_DATA_DIRS");
    names.clear();
    ListUninstallEntries(names, errors);
    // The $HOME/.local/share fallback comes first.
    EXPECT_EQ(names.value(0), dir.file(QStringLiteral("user/.local/share/applications/")));
    // /usr/share/applications is the machine's real folder, so either outcome is accepted.
    EXPECT_TRUE(names.contains(QStringLiteral("/usr/share/applications/")) ||
                errors.contains(QStringLiteral("Unable to open /usr/share/applications/")));
    EXPECT_TRUE(IsInstalled(QStringLiteral("Tarnwell Fardello")));
}

TEST(DesktopEntryName, ReadsTheEntryGroupOnly)
{
    EXPECT_EQ(DesktopEntryName("[Desktop Entry]\r\nName=A\\tB\\\\C\\n\r\n"),
              QStringLiteral("A\tB\\C\n"));
    EXPECT_EQ(DesktopEntryName("Name=outside any group\n"), QString());
    // Comment lines and keys that merely start with Name are ignored.
    EXPECT_EQ(DesktopEntryName("[Desktop Entry]\n# Name=comment\nNameX=no\n"), QString());
}

TEST(IsWow64, MatchesTheProcessWidth)
{
    // A 64-bit build is never a 32-bit process on a 64-bit kernel.
    if (sizeof(void*) == 8)
        EXPECT_FALSE(IsWow64());
    else
        GTEST_SKIP() << "32-bit build: the answer depends on the kernel";
}
