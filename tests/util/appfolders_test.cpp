/*
 * Tests for the folder helpers: where the per-user data folder is placed, how folder deletion
 * treats links, name masks and other mounts, how the mirror of the program folder under the state
 * folder is cleaned, and what the close sequence does for portable and installed copies. Before
 * each test the Folders fixture points HOME and the XDG variables into a temporary tree and
 * redirects the registry into it. Afterwards it restores the saved variables and clears the
 * redirect, so no test touches the real user's folders. Tests that write a desktop entry under the
 * system data folder expect installed behaviour; all others expect portable behaviour. DeleteHook
 * and BindMount undo themselves in their destructors, so a failed assertion leaves nothing in
 * place.
 */
#include "support/tempdir.h"
#include "util/appfolders.h"
#include "util/log.h"
#include "util/registry.h"
#include "util/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

using namespace fardello;

namespace {

// QFileInfo::exists follows links and reports false for a link whose target is gone, so the
// isSymLink check makes a dangling link count as present too.
bool Exists(const QString& path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// A file that can't be opened yields an empty array, which compares unequal to any expected
// non-empty content.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A user with a home, data, state and registry folder of their own inside a temporary tree,
// and a portable copy of the program in "prog".
class Folders : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // nullopt marks a variable that was unset rather than set to empty, so TearDown can unset
        // it again instead of leaving an empty value behind.
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_DATA_DIRS"})
            saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                                     : std::nullopt);
        Set("HOME", QStringLiteral("home"));
        Set("XDG_DATA_HOME", QStringLiteral("data"));
        Set("XDG_STATE_HOME", QStringLiteral("state"));
        Set("XDG_DATA_DIRS", QStringLiteral("system"));
        // Registry reads and writes in these tests land in the temporary "config" folder.
        SetRegistryFolderOverride(dir.file(QStringLiteral("config")));
        // The program file holds "ELF" so tests can check by content that the close sequence left
        // the executable alone; English.SPK beside it stands for the program's own language pack.
        program = dir.write(QStringLiteral("prog/fardello"), "ELF");
        dir.write(QStringLiteral("prog/English.SPK"), "pack");
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: first the registry redirect, then each saved
        // variable.
        SetRegistryFolderOverride({});
        for (const auto& [name, value] : saved)
            value ? qputenv(name, *value) : qunsetenv(name);
    }

    // Stores an absolute path; the first test shows that a relative XDG_DATA_HOME is ignored, so
    // relative values would not test anything.
    void Set(const char* name, const QString& relative)
    {
        qputenv(name, QFile::encodeName(dir.file(relative)));
    }
    // The trailing slash matters because DataFolder returns folders ending in a slash and the
    // comparisons are textual.
    QString ProgFolder() const { return dir.file(QStringLiteral("prog/")); }
    // The whole absolute program path is appended to the VirtualStore folder; for a tree at /t
    // this gives /t/state/VirtualStore/t/prog/.
    QString Mirror() const { return dir.file(QStringLiteral("state/VirtualStore")) + ProgFolder(); }

    TestDir dir;
    QString program;
    // Names with their earlier values, filled by SetUp and replayed by TearDown.
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved;
};

} // namespace

TEST_F(Folders, DataFolderIsMadeInTheRoamingFolder)
{
    // Not even the roaming folder exists yet.
    ASSERT_FALSE(Exists(dir.file(QStringLiteral("data"))));
    // The folder is built as data home, then company folder, then title, and every missing level
    // is created; a second call returns the same path.
    const QString folder = DataFolder(program, QStringLiteral("Fardello"));
    EXPECT_EQ(folder, dir.file(QStringLiteral("data/Tarnwell/Fardello/")));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(DataFolder(program, QStringLiteral("Fardello")), folder);

    // Without XDG_DATA_HOME the home folder decides.
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(DataFolder(program, QStringLiteral("Fardello")),
              dir.file(QStringLiteral("home/.local/share/Tarnwell/Fardello/")));
    // A relative XDG_DATA_HOME counts as unset, so the folder under HOME/.local/share is used
    // again.
    qputenv("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(DataFolder(program, QStringLiteral("Fardello")),
              dir.file(QStringLiteral("home/.local/share/Tarnwell/Fardello/")));
}

TEST_F(Folders, DataFolderFallsBackToTheProgramFolder)
{
    // No roaming folder can be found.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("HOME");
    // With neither variable set there is no roaming folder, so the folder holding the program file
    // is used.
    EXPECT_EQ(DataFolder(program, QStringLiteral("Fardello")), ProgFolder());
    // It cannot be created.
    dir.write(QStringLiteral("plain"), "x");
    // XDG_DATA_HOME names a plain file, so the folder can't be created beneath it and the program
    // folder is used again.
    Set("XDG_DATA_HOME", QStringLiteral("plain"));
    EXPECT_EQ(DataFolder(program, QStringLiteral("Fardello")), ProgFolder());
    // A title that is not one folder name.
    Set("XDG_DATA_HOME", QStringLiteral("data"));
    // An empty title, ".." or a title with a slash would not name exactly one folder under the
    // company folder, so each falls back.
    for (const char* title : {"", "..", "a/b"})
        EXPECT_EQ(DataFolder(program, QLatin1String(title)), ProgFolder()) << title;
}

TEST_F(Folders, DeleteFolderNeverFollowsLinks)
{
    const QString outsideFile = dir.write(QStringLiteral("outside/keep.txt"), "mine");
    const QString outsideDeep = dir.write(QStringLiteral("outside/sub/deep.txt"), "mine");
    const QString data = dir.mkdir(QStringLiteral("data/Tarnwell/Fardello"));
    dir.write(QStringLiteral("data/Tarnwell/Fardello/Fardello.log"), "log");
    dir.write(QStringLiteral("data/Tarnwell/Fardello/.hidden"), "h");
    dir.write(QStringLiteral("data/Tarnwell/Fardello/sub/fdlout_0.pwp"), "p");
    const QString readOnly = dir.write(QStringLiteral("data/Tarnwell/Fardello/readonly.ini"), "r");
    // The tree holds a hidden file, a read-only file, a folder whose owner may only read and enter
    // it, links to a folder, a file and nowhere, and a link nested in a subfolder; all must go
    // while every target keeps its content.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup);
    dir.write(QStringLiteral("data/Tarnwell/Fardello/locked/inside.txt"), "l");
    QFile::setPermissions(data + QStringLiteral("/locked"), QFile::ReadOwner | QFile::ExeOwner);
    ASSERT_TRUE(
        QFile::link(dir.file(QStringLiteral("outside")), data + QStringLiteral("/folderlink")));
    ASSERT_TRUE(QFile::link(outsideFile, data + QStringLiteral("/filelink")));
    ASSERT_TRUE(
        QFile::link(dir.file(QStringLiteral("nowhere")), data + QStringLiteral("/dangling")));
    ASSERT_TRUE(
        QFile::link(dir.file(QStringLiteral("outside")), data + QStringLiteral("/sub/nested")));

    // A data folder that is itself a link is left alone.
    const QString linkedRoot = dir.file(QStringLiteral("linkedroot"));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("outside")), linkedRoot));
    // A root that is itself a link counts as done: the call returns true and the link stays in
    // place.
    EXPECT_TRUE(DeleteFolder(linkedRoot + QLatin1Char('/'), QStringLiteral("*")));
    EXPECT_TRUE(QFileInfo(linkedRoot).isSymLink());

    EXPECT_TRUE(DeleteFolder(data + QLatin1Char('/'), QStringLiteral("*")));
    EXPECT_FALSE(Exists(data));
    EXPECT_EQ(ReadAll(outsideFile), "mine");
    EXPECT_EQ(ReadAll(outsideDeep), "mine");
    // Only the data folder goes; its parent company folder is left for RemoveCompanyDataFolder.
    EXPECT_TRUE(Exists(dir.file(QStringLiteral("data/Tarnwell"))));
    // Given without a trailing slash and no longer present, the call still returns true.
    EXPECT_TRUE(DeleteFolder(data, QStringLiteral("*"))); // a missing folder is no failure
}

TEST_F(Folders, DeleteFolderWithAMaskTakesOnlyMatchingNames)
{
    const QString folder = dir.mkdir(QStringLiteral("f"));
    for (const char* name :
         {"a.spk", "B.SPK", "keep.txt", "x.SPK/c.spk", "x.SPK/d.txt", "y/e.spk", "z.SPK/f.spk"})
        dir.write(QStringLiteral("f/") + QLatin1String(name), "x");
    // As the checks below show, the mask takes names ending in .spk in any letter case. A folder
    // whose name matches is entered, and it goes only once it is empty: z.SPK goes, while x.SPK
    // keeps d.txt and stays. A folder whose name doesn't match, such as y, is left untouched.
    EXPECT_TRUE(DeleteFolder(folder, QStringLiteral("SPK")));
    for (const char* gone : {"a.spk", "B.SPK", "x.SPK/c.spk", "z.SPK"})
        EXPECT_FALSE(Exists(dir.file(QStringLiteral("f/") + QLatin1String(gone)))) << gone;
    for (const char* kept : {"keep.txt", "x.SPK/d.txt", "y/e.spk"})
        EXPECT_TRUE(Exists(dir.file(QStringLiteral("f/") + QLatin1String(kept)))) << kept;
}

TEST_F(Folders, CleanVirtualStoreRemovesLanguagePacksFromTheMirror)
{
    // No mirror exists yet, so nothing is cleaned and an empty path comes back.
    EXPECT_EQ(CleanVirtualStore(ProgFolder()), QString());

    struct Case {
        QList<const char*> files;
        bool mirrorStays;
    };
    // An empty mirror and a mirror holding only packs both go entirely; a mirror with any other
    // file loses its packs but stays.
    const Case cases[] = {{{}, false},
                          {{"English.SPK", "Deutsch.spk"}, false},
                          {{"English.SPK", "settings.ini"}, true}};
    for (const Case& c : cases) {
        dir.mkdir(QStringLiteral("state/VirtualStore") + ProgFolder());
        for (const char* file : c.files)
            QFile(Mirror() + QLatin1String(file)).open(QIODevice::WriteOnly);
        // The mirror path is returned whenever a mirror was there, whether or not the folder
        // itself was removed.
        EXPECT_EQ(CleanVirtualStore(ProgFolder()), Mirror());
        EXPECT_FALSE(Exists(Mirror() + QStringLiteral("English.SPK")));
        EXPECT_EQ(Exists(Mirror()), c.mirrorStays);
        // The state folder is cleared between cases so each case starts from a fresh mirror.
        QDir(dir.file(QStringLiteral("state"))).removeRecursively();
    }
    // The program's own packs are not touched.
    EXPECT_TRUE(Exists(ProgFolder() + QStringLiteral("English.SPK")));
    // A program folder text that climbs out of the mirror is refused.
    dir.mkdir(QStringLiteral("state/VirtualStore/x"));
    dir.write(QStringLiteral("state/lang.SPK"), "x");
    // Appended to the VirtualStore path, "/x/../../" would climb to the state folder itself; the
    // call refuses it and returns empty, so state/lang.SPK survives.
    EXPECT_EQ(CleanVirtualStore(QStringLiteral("/x/../../")), QString());
    EXPECT_TRUE(Exists(dir.file(QStringLiteral("state/lang.SPK"))));
}

TEST_F(Folders, CompanyDataFolderGoesOnlyWhenNothingIsInIt)
{
    const QString company = dir.file(QStringLiteral("data/Tarnwell"));
    dir.mkdir(QStringLiteral("data/Tarnwell/Other"));
    // A subfolder, and below a plain file, each keep the company folder; it is removed only once
    // it is empty.
    RemoveCompanyDataFolder();
    EXPECT_TRUE(Exists(company));
    QDir(company).rmdir(QStringLiteral("Other"));
    dir.write(QStringLiteral("data/Tarnwell/note.txt"), "x");
    RemoveCompanyDataFolder();
    EXPECT_TRUE(Exists(company + QStringLiteral("/note.txt")));
    QFile::remove(company + QStringLiteral("/note.txt"));
    RemoveCompanyDataFolder();
    EXPECT_FALSE(Exists(company));

    // A company folder that is a link stays, and so does its target.
    dir.mkdir(QStringLiteral("elsewhere"));
    QFile::link(dir.file(QStringLiteral("elsewhere")), company);
    // A company folder that is a link is neither removed nor followed.
    RemoveCompanyDataFolder();
    EXPECT_TRUE(QFileInfo(company).isSymLink());
}

TEST_F(Folders, ListSubfoldersGivesFullPaths)
{
    dir.mkdir(QStringLiteral("l/a"));
    dir.mkdir(QStringLiteral("l/b.d"));
    dir.write(QStringLiteral("l/file"), "x");
    QStringList list{QStringLiteral("kept")};
    // Full paths of folders only are appended after the entries already in the list; plain files
    // are skipped. Their order isn't fixed, so the test sorts everything after the first entry.
    ListSubfolders(dir.file(QStringLiteral("l")), list);
    std::sort(list.begin() + 1, list.end());
    EXPECT_EQ(list, (QStringList{QStringLiteral("kept"), dir.file(QStringLiteral("l/a")),
                                 dir.file(QStringLiteral("l/b.d"))}));
}

TEST_F(Folders, CloseSequenceInPortableUseLeavesNoTrace)
{
    // Portable close: the settings go into settings.ini beside the program, with strings under
    // [Settings] and DWORDs under [Settings_DWORD]. The company key is removed and the company
    // data folder is deleted without following the "music" link. The mirror is cleaned, and the
    // first log line names it.
    WriteCompanyValue(QStringLiteral("Fardello"), program);
    ASSERT_TRUE(WriteSetting(QStringLiteral("CustomSize"), QStringLiteral("700")));
    ASSERT_TRUE(Registry::WriteValue(RegRoot::CurrentUser, QLatin1String(ProgramKeyPath),
                                     QStringLiteral("Count"), RegValue::DWord(3)));
    const QString data = DataFolder(program, QStringLiteral("Fardello"));
    dir.write(QStringLiteral("data/Tarnwell/Fardello/Fardello.log"), "log");
    dir.write(QStringLiteral("data/Tarnwell/Fardello/fdlout_0.pwp"), "project");
    const QString readOnly =
        dir.write(QStringLiteral("data/Tarnwell/Fardello/fardello.ini"), "links");
    QFile::setPermissions(readOnly, QFile::ReadOwner);
    const QString outside = dir.write(QStringLiteral("music/track.wav"), "RIFF");
    // The data path ends in a slash, so the link lands inside the data folder.
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("music")), data + QStringLiteral("music")));
    dir.write(QStringLiteral("state/VirtualStore") + ProgFolder() + QStringLiteral("Old.SPK"),
              "stale");

    TKLog log(dir.file(QStringLiteral("close.log")), true, 100, false);
    RunCloseSequence(program, &log);

    EXPECT_FALSE(Exists(dir.file(QStringLiteral("data/Tarnwell"))));
    EXPECT_EQ(ReadAll(outside), "RIFF");
    EXPECT_EQ(ReadAll(program), "ELF");
    EXPECT_TRUE(Exists(ProgFolder() + QStringLiteral("English.SPK")));
    EXPECT_FALSE(Exists(Mirror()));
    // The whole file is compared, so key order, section names and blank lines are part of the
    // expected format.
    EXPECT_EQ(ReadAll(ProgFolder() + QStringLiteral("settings.ini")),
              "[Settings]\nCustomSize=700\n\n[Settings_DWORD]\nCount=3\n");
    EXPECT_FALSE(Registry::KeyExists(RegRoot::CurrentUser, QLatin1String(CompanyKeyPath)));
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_TRUE(log.Lines().front().endsWith("Cleaning VirtualStore : " + Mirror().toUtf8()))
        << log.Lines().front().constData();

    // The next start imports what the last close exported.
    ImportSettingsIfPortable(program);
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QStringLiteral("700"));
}

TEST_F(Folders, CloseSequenceKeepsTheProgramFolderWhenItIsTheDataFolder)
{
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("HOME");
    dir.write(QStringLiteral("prog/settings.ini"), "[Settings]\nCustomSize=650\n");
    ASSERT_TRUE(WriteSetting(QStringLiteral("CustomSize"), QStringLiteral("800")));
    // With no roaming folder the data folder is the program folder. The close sequence must then
    // keep the program and its packs, overwrite the older settings.ini (650) with the current
    // value (800) and still remove the program key.
    ASSERT_EQ(DataFolder(program, QStringLiteral("Fardello")), ProgFolder());

    RunCloseSequence(program, nullptr);
    EXPECT_EQ(ReadAll(program), "ELF");
    EXPECT_TRUE(Exists(ProgFolder() + QStringLiteral("English.SPK")));
    EXPECT_EQ(ReadAll(ProgFolder() + QStringLiteral("settings.ini")),
              "[Settings]\nCustomSize=800\n");
    EXPECT_FALSE(Registry::KeyExists(RegRoot::CurrentUser, QLatin1String(ProgramKeyPath)));
}

TEST_F(Folders, CloseSequenceKeepsAProgramLivingInsideTheDataFolder)
{
    const QString inside = dir.write(QStringLiteral("data/Tarnwell/Fardello/bin/fardello"), "ELF");
    // The program lies under the data folder that the close sequence deletes, yet its file must
    // survive.
    RunCloseSequence(inside, nullptr);
    EXPECT_EQ(ReadAll(inside), "ELF");
}

TEST_F(Folders, CloseSequenceKeepsTheRegistryWhenTheExportFails)
{
    WriteCompanyValue(QStringLiteral("Fardello"), program);
    ASSERT_TRUE(WriteSetting(QStringLiteral("CustomSize"), QStringLiteral("700")));
    // A folder named settings.ini makes the export fail. The registry then stays intact, with both
    // the setting and the company value, while the data folder is still deleted and the log counts
    // no error.
    dir.mkdir(QStringLiteral("prog/settings.ini")); // cannot be written as a file
    dir.write(QStringLiteral("data/Tarnwell/Fardello/Fardello.log"), "log");

    TKLog log(dir.file(QStringLiteral("close.log")), false, 100, false);
    RunCloseSequence(program, &log);
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QStringLiteral("700"));
    EXPECT_EQ(Registry::ReadValue(RegRoot::CurrentUser, QLatin1String(CompanyKeyPath),
                                  QStringLiteral("Fardello"))
                  ->text,
              program);
    EXPECT_FALSE(Exists(dir.file(QStringLiteral("data/Tarnwell/Fardello"))));
    EXPECT_EQ(log.ErrorCount(), 0);
}

TEST_F(Folders, CloseSequenceInInstalledUseOnlyCleansTheMirror)
{
    // The desktop entry marks the copy as installed: only the mirror is cleaned, while the log,
    // the registry values and the absence of settings.ini all stay as they were.
    dir.write(QStringLiteral("system/applications/fardello.desktop"),
              "[Desktop Entry]\nName=Tarnwell Fardello\n");
    WriteCompanyValue(QStringLiteral("Fardello"), program);
    ASSERT_TRUE(WriteSetting(QStringLiteral("CustomSize"), QStringLiteral("700")));
    const QString log = dir.write(QStringLiteral("data/Tarnwell/Fardello/Fardello.log"), "log");
    dir.write(QStringLiteral("state/VirtualStore") + ProgFolder() + QStringLiteral("Old.SPK"),
              "stale");

    RunCloseSequence(program, nullptr);
    EXPECT_FALSE(Exists(Mirror()));
    EXPECT_EQ(ReadAll(log), "log");
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QStringLiteral("700"));
    EXPECT_FALSE(Exists(ProgFolder() + QStringLiteral("settings.ini")));

    // Nor does an installed program read a settings file lying beside it.
    dir.write(QStringLiteral("prog/settings.ini"), "[Settings]\nCustomSize=1\n");
    // The file beside an installed program is ignored, so the value read is still 700.
    ImportSettingsIfPortable(program);
    EXPECT_EQ(ReadSetting(QStringLiteral("CustomSize")), QStringLiteral("700"));
}

namespace {

// Removes the hook however the test ends.
struct DeleteHook {
    explicit DeleteHook(std::function<void(const QString&)> hook)
    {
        // DeleteFolder calls the hook with each entry's path after it has looked at that entry,
        // which lets a test change the tree at that moment.
        SetDeleteFolderHookForTests(std::move(hook));
    }
    // An empty function clears the hook, so later tests delete without it.
    ~DeleteHook() { SetDeleteFolderHookForTests({}); }
};

// A bind mount that is undone however the test ends.
struct BindMount {
    BindMount(const QString& from, const QString& to)
    {
        // A bind mount needs privileges, so failure is recorded rather than asserted and the test
        // skips.
        mounted = ::mount(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(),
                          nullptr, MS_BIND, nullptr) == 0;
        // errno is read right after mount so the skip message shows the mount's own error; it only
        // matters when mounted is false.
        error = errno;
        target = to;
    }
    ~BindMount()
    {
        // MNT_DETACH unmounts lazily, so the mount goes even while something still uses it.
        if (mounted)
            ::umount2(QFile::encodeName(target).constData(), MNT_DETACH);
    }
    bool mounted = false;
    int error = 0;
    QString target;
};

} // namespace

TEST_F(Folders, EntriesSwappedForLinksMidDeletionAreNotFollowed)
{
    const QString outsideFile = dir.write(QStringLiteral("outside/keep.txt"), "mine");
    const QString data = DataFolder(program, QStringLiteral("Fardello"));
    dir.write(QStringLiteral("data/Tarnwell/Fardello/victim/inside.txt"), "ours");
    dir.write(QStringLiteral("data/Tarnwell/Fardello/file.txt"), "ours");

    // Each entry is swapped for a link to the outside right after it was looked at: a folder
    // for a link to a folder, a file for a link to a file.
    QStringList swapped;
    // The hook moves "victim" and "file.txt" aside and puts links to the outside under their
    // names. The checks then expect the outside folder to hold only keep.txt with its content
    // unchanged: nothing was deleted through the links or left in the outside folder.
    DeleteHook hook([&](const QString& entry) {
        const QString name = QFileInfo(entry).fileName();
        if (name != QLatin1String("victim") && name != QLatin1String("file.txt"))
            return;
        // Renaming frees the name for the link while the original entry still exists under
        // ".moved".
        QDir().rename(entry, entry + QStringLiteral(".moved"));
        QFile::link(name == QLatin1String("victim") ? dir.file(QStringLiteral("outside"))
                                                    : outsideFile,
                    entry);
        swapped += name;
    });
    EXPECT_TRUE(DeleteFolder(data, QStringLiteral("*")));
    EXPECT_EQ(swapped.size(), 2);
    EXPECT_EQ(ReadAll(outsideFile), "mine");
    EXPECT_EQ(QDir(dir.file(QStringLiteral("outside")))
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("keep.txt")});
}

TEST_F(Folders, DataFolderSwappedForALinkMidDeletionStaysOurs)
{
    const QString outsideFile = dir.write(QStringLiteral("outside/Fardello.log"), "theirs");
    const QString data = DataFolder(program, QStringLiteral("Fardello"));
    dir.write(QStringLiteral("data/Tarnwell/Fardello/a/b.txt"), "ours");
    const QString company = dir.file(QStringLiteral("data/Tarnwell"));
    bool swapped = false;
    DeleteHook hook([&](const QString&) {
        // std::exchange returns the old value, so only the first call swaps the folders.
        if (std::exchange(swapped, true))
            return;
        // The whole company folder moves away and a link to the outside takes its name.
        QDir().rename(company, company + QStringLiteral(".moved"));
        QFile::link(dir.file(QStringLiteral("outside")), company);
        QFile::link(dir.file(QStringLiteral("outside")), company + QStringLiteral("/Fardello"));
    });
    EXPECT_TRUE(DeleteFolder(data, QStringLiteral("*")));
    EXPECT_TRUE(swapped);
    EXPECT_EQ(ReadAll(outsideFile), "theirs");
    // What was ours went, in the place it was moved to.
    EXPECT_FALSE(Exists(company + QStringLiteral(".moved/Fardello/a/b.txt")));

    // The next deletion does not even start through the link.
    EXPECT_TRUE(DeleteFolder(data, QStringLiteral("*")));
    EXPECT_EQ(ReadAll(outsideFile), "theirs");
}

TEST_F(Folders, LinkedFoldersOnTheWayToTheDataFolderAreRefused)
{
    const QString outsideFile = dir.write(QStringLiteral("outside/Fardello/Fardello.log"), "x");
    // With no data home, and with a real data home holding no links, DataFolderLink returns empty.
    EXPECT_EQ(DataFolderLink(), QString());
    dir.mkdir(QStringLiteral("data"));
    EXPECT_EQ(DataFolderLink(), QString());

    struct Case {
        const char* link;   // made in the data home
        const char* target; // inside "outside"
    };
    // First the company folder is a link, then the title folder under a real company folder; each
    // time DataFolderLink reports that link.
    for (const Case& c : {Case{"Tarnwell", ""}, Case{"Tarnwell/Fardello", "Fardello"}}) {
        QDir(dir.file(QStringLiteral("data"))).removeRecursively();
        // When the link is the title folder, its real company folder has to exist first.
        dir.mkdir(QByteArray(c.link).contains('/') ? QStringLiteral("data/Tarnwell")
                                                   : QStringLiteral("data"));
        const QString link = dir.file(QStringLiteral("data/") + QLatin1String(c.link));
        ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("outside/") + QLatin1String(c.target)),
                                link));
        EXPECT_EQ(DataFolderLink(), link) << c.link;

        TKLog log(dir.file(QStringLiteral("close.log")), false, 100, false);
        // The close sequence refuses to delete through the link, logs exactly one error ending
        // with the link's path, and leaves both the link and its target.
        RunCloseSequence(program, &log);
        EXPECT_EQ(ReadAll(outsideFile), "x") << c.link;
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(log.ErrorCount(), 1);
        ASSERT_FALSE(log.Lines().empty());
        EXPECT_TRUE(log.Lines().front().endsWith("reached through a link : " + link.toUtf8()));
        // Deleting the data folder by its path is refused the same way.
        DeleteFolder(dir.file(QStringLiteral("data/Tarnwell/Fardello")), QStringLiteral("*"));
        EXPECT_EQ(ReadAll(outsideFile), "x") << c.link;
    }
}

TEST_F(Folders, DeletionStopsAtAnotherMount)
{
    const QString outsideFile = dir.write(QStringLiteral("outside/keep.txt"), "mine");
    dir.write(QStringLiteral("data/Tarnwell/Fardello/Fardello.log"), "log");
    const QString mountPoint = dir.mkdir(QStringLiteral("data/Tarnwell/Fardello/mnt"));
    // With the outside folder bound onto "mnt" inside the data folder, the close sequence removes
    // the log but stops at the mount, so keep.txt stays reachable through it and unchanged
    // outside.
    BindMount bind(dir.file(QStringLiteral("outside")), mountPoint);
    if (!bind.mounted)
        GTEST_SKIP() << "a bind mount is refused here (" << std::strerror(bind.error)
                     << "); it needs root with CAP_SYS_ADMIN";
    ASSERT_EQ(ReadAll(mountPoint + QStringLiteral("/keep.txt")), "mine");

    RunCloseSequence(program, nullptr);
    EXPECT_EQ(ReadAll(outsideFile), "mine");
    EXPECT_FALSE(Exists(dir.file(QStringLiteral("data/Tarnwell/Fardello/Fardello.log"))));
    EXPECT_TRUE(Exists(mountPoint + QStringLiteral("/keep.txt")));
}

// The archive catalog lies where the user's own files do: given, in the data folder of an
// installed copy, beside a portable program, where the clean-up at quit leaves it.
TEST_F(Folders, TheCatalogLiesWhereItSurvivesTheCloseSequence)
{
    // A given path comes back with "mine/.." resolved, so the catalog is my.sqlite at the tree's
    // root.
    EXPECT_EQ(CatalogFile(program, dir.file(QStringLiteral("mine/../my.sqlite"))), dir.file(QStringLiteral("my.sqlite")));
    const QString portable = CatalogFile(program);
    // A portable copy keeps the catalog beside the program, where the close sequence leaves it in
    // place.
    EXPECT_EQ(portable, ProgFolder() + QStringLiteral("catalog.sqlite"));
    dir.write(QStringLiteral("prog/catalog.sqlite"), "media");
    RunCloseSequence(program, nullptr);
    EXPECT_EQ(ReadAll(portable), "media");

    // Once the copy is installed, the catalog moves to the data folder, which the installed close
    // sequence does not delete.
    dir.write(QStringLiteral("system/applications/fardello.desktop"), "[Desktop Entry]\nName=Tarnwell Fardello\n");
    EXPECT_EQ(CatalogFile(program), dir.file(QStringLiteral("data/Tarnwell/Fardello/catalog.sqlite")));
}
