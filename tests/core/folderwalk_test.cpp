#include "app/core/dispatchlist.h"
#include "app/core/folderwalk.h"
#include "support/tempdir.h"
#include "support/unprivileged.h"
#include "util/log.h"
#include "util/namecodec.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace fardello;

namespace {

class FolderWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        list.OnTotalText = [this](const QString& t) { total = t; };
        list.Start();
    }
    QStringList Names(const TreeNode* parent)
    {
        QStringList t;
        for (int i = 0; i < list.Tree().ChildCount(parent); ++i)
            t << ItemTree::NamePart(list.Tree().ChildAt(parent, i)->Text());
        return t;
    }

    TestDir config;
    TestDir files;
    DispatchList list;
    QString total;
};

} // namespace

TEST_F(FolderWalkTest, FoldersBecomeNestedGroupsWithSummedWeights)
{
    files.write("Music/b.txt", "22");
    files.write("Music/a.txt", "1");
    files.write("Music/Rock/r.txt", "333");
    files.write("Music/Rock/Live/l.txt", "4444");
    files.mkdir("Music/Empty");
    std::vector<WalkEvent> events;
    ASSERT_TRUE(AddFolder(list, files.file("Music/"), [&](const WalkEvent& e) {
        events.push_back(e);
        return true;
    }));
    ASSERT_EQ(list.Tree().TopLevelCount(), 1);
    TreeNode* music = list.Tree().TopLevel(0);
    EXPECT_EQ(music->Text(), "Music");
    // The folder's own files come first: sub-groups are made when their folder is scanned.
    EXPECT_EQ(Names(music), (QStringList{"a.txt", "b.txt", "Empty", "Rock"}));
    TreeNode* rock = music->Child(3);
    EXPECT_EQ(Names(rock), (QStringList{"r.txt", "Live"}));
    EXPECT_EQ(rock->Weight(), 7);
    EXPECT_EQ(music->Weight(), 10);
    EXPECT_EQ(music->Child(2)->Count(), 0) << "a folder without files still shows its group";
    EXPECT_EQ(list.TotalWeight(), 10);
    EXPECT_EQ(total, "Total size : 10   b.");
    EXPECT_EQ(music->Child(0)->Text(), files.file("Music/a.txt"));

    // Collect (parents before children, depth first), then one scan per folder.
    QStringList seen;
    for (const WalkEvent& e : events)
        if (e.kind == WalkEvent::Subdirectory)
            seen << e.text.mid(files.path().size());
    EXPECT_EQ(seen, (QStringList{"/Music", "/Music/Empty", "/Music/Rock", "/Music/Rock/Live"}));
    int files = 0;
    for (const WalkEvent& e : events)
        files += e.kind == WalkEvent::File;
    EXPECT_EQ(files, 4);
    EXPECT_EQ(events[4].kind, WalkEvent::Range);
    EXPECT_EQ(events[4].maximum, 3);

    // Adding the same folder again reuses the group; its files are refused as duplicates.
    QStringList messages;
    list.OnMessage = [&](const QString& m) { messages << m; };
    AddFolder(list, this->files.file("Music"));
    EXPECT_EQ(list.Tree().TopLevelCount(), 1);
    EXPECT_EQ(list.TotalWeight(), 10);
    EXPECT_EQ(messages.size(), 1) << "one operation, one report";
    EXPECT_TRUE(messages.value(0).startsWith("4 items were left out: 4 duplicates.")) << messages.value(0).toStdString();
}

// An album keeps its track order, whatever the formats of its tracks.
TEST_F(FolderWalkTest, AudioModeAddsTheAudioFilesInNameOrder)
{
    list.SwitchMode(AudioMode);
    for (const char* name : {"01 a.wav", "02 b.mp3", "03 c.MP1", "04 d.ogg", "05 e.mp3", "06 f.txt", "07 g.flac",
                             "08 h.ac3", "09 i.opus", "10 j.mpc", "11 k.fla", "12 l.aac"})
        files.write(QString("Songs/") + name, "x");
    list.AudioWeigher = [](const QString&, TKLog*) -> std::optional<qint64> { return 10; };
    ASSERT_TRUE(AddFolder(list, files.file("Songs")));
    EXPECT_EQ(Names(list.Tree().TopLevel(0)), (QStringList{"01 a.wav", "02 b.mp3", "03 c.MP1", "04 d.ogg", "05 e.mp3",
                                                           "07 g.flac", "08 h.ac3", "09 i.opus", "10 j.mpc"}));
    EXPECT_EQ(list.TotalWeight(), 90);
}

TEST_F(FolderWalkTest, LinksToFoldersAreNotFollowed)
{
    files.write("Loop/f.txt", "abc");
    const QString target = files.write("elsewhere.txt", "12345");
    ASSERT_EQ(symlink(files.file("Loop").toUtf8().constData(), files.file("Loop/back").toUtf8().constData()), 0);
    ASSERT_EQ(symlink(target.toUtf8().constData(), files.file("Loop/link.txt").toUtf8().constData()), 0);
    ASSERT_TRUE(AddFolder(list, files.file("Loop")));
    EXPECT_EQ(Names(list.Tree().TopLevel(0)), (QStringList{"f.txt", "link.txt"}));
    EXPECT_EQ(list.TotalWeight(), 8) << "a link to a file weighs what its file weighs";
}

TEST_F(FolderWalkTest, MissingFolderAndStopping)
{
    EXPECT_FALSE(AddFolder(list, files.file("none")));
    EXPECT_TRUE(list.Tree().IsEmpty());
    for (int i = 0; i < 5; ++i)
        files.write(QString("Many/f%1").arg(i), "x");
    int added = 0;
    EXPECT_FALSE(AddFolder(list, files.file("Many"), [&](const WalkEvent& e) { return e.kind != WalkEvent::File || ++added < 2; }));
    EXPECT_EQ(list.Tree().TopLevel(0)->Count(), 2) << "what was added before the stop stays";
}

namespace {

// A file whose name may hold any bytes; answers its path as the program holds it.
QString WriteRaw(const QString& folder, const QByteArray& name, const QByteArray& bytes)
{
    QDir().mkpath(folder);
    const QByteArray path = EncodeFileName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << path.constData();
    EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
    return DecodeFileName(path);
}

} // namespace

// Names are taken as the file system has them: names that differ only in case are two items or
// two groups, "?" and "*" are plain characters, and bytes that are not UTF-8 survive.
TEST_F(FolderWalkTest, NamesComeBackAsTheyAreOnDisk)
{
    files.write("Tree/README", "1");
    files.write("Tree/readme", "22");
    files.write("Tree/Photos/x.jpg", "333");
    files.write("Tree/photos/x.jpg", "4444");
    files.write("Tree/Why?/q.txt", "55555");
    files.write("Tree/*/star.txt", "666666");
    const QString latin = WriteRaw(files.file("Tree"), "caf\xE9.txt", "7777777");
    ASSERT_TRUE(AddFolder(list, files.file("Tree")));
    ASSERT_EQ(list.Tree().TopLevelCount(), 1);
    TreeNode* tree = list.Tree().TopLevel(0);
    EXPECT_EQ(Names(tree), (QStringList{"README", ItemTree::NamePart(latin), "readme", "*", "Photos", "Why?", "photos"}));
    EXPECT_EQ(tree->Child(1)->Text(), latin);
    EXPECT_EQ(EncodeFileName(tree->Child(1)->Text()), QFile::encodeName(files.file("Tree")) + "/caf\xE9.txt");
    EXPECT_EQ(tree->Child(4)->Weight(), 3);
    EXPECT_EQ(tree->Child(6)->Weight(), 4);
    EXPECT_EQ(list.TotalWeight(), 28);

    // A folder named with a "?" is found as the folder it is.
    ASSERT_TRUE(AddFolder(list, files.file("Tree/Why?")));
    ASSERT_EQ(list.Tree().TopLevelCount(), 2);
    EXPECT_EQ(list.Tree().TopLevel(1)->Text(), "Why?");
    EXPECT_EQ(list.Tree().TopLevel(1)->Weight(), 5);
}

// Nothing is left out silently: a pipe, a link to a folder, a link to nothing and names that no
// project line can carry are each reported (and logged); the rest of the folder comes in.
TEST_F(FolderWalkTest, EverythingLeftOutIsReported)
{
    const QString ok = files.write("Odd/ok.txt", "abc");
    files.write("Odd/tab\there/inside.txt", "x");
    const QString newline = files.write("Odd/new\nline.txt", "x");
    ASSERT_EQ(::mkfifo(QFile::encodeName(files.file("Odd/pipe")).constData(), 0600), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(files.file("Odd")).constData(), QFile::encodeName(files.file("Odd/up")).constData()), 0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(files.file("Odd/dangling")).constData()), 0);
    std::set<std::pair<Refusal, QString>> refused;
    list.OnRefusal = [&](const RefusalEvent& e) { refused.emplace(e.why, e.what); };
    QStringList messages;
    list.OnMessage = [&](const QString& m) { messages << m; };
    ASSERT_TRUE(AddFolder(list, files.file("Odd")));
    EXPECT_EQ(Names(list.Tree().TopLevel(0)), QStringList{"ok.txt"});
    EXPECT_EQ(list.Tree().TopLevel(0)->Child(0)->Text(), ok);
    const std::set<std::pair<Refusal, QString>> expected{
        {Refusal::SpecialFile, files.file("Odd/pipe")},
        {Refusal::LinkNotFollowed, files.file("Odd/up")},
        {Refusal::LinkNotFollowed, files.file("Odd/dangling")},
        {Refusal::BadName, files.file("Odd/tab\there")},
        {Refusal::BadName, newline},
    };
    EXPECT_EQ(refused, expected);
    ASSERT_EQ(messages.size(), 1) << "one operation, one report";
    EXPECT_TRUE(messages[0].startsWith("5 items were left out: 2 symbolic links not followed, 1 special file, 2 names with a tab or line break."))
        << messages[0].toStdString();

    // Audio mode counts only what it would have taken.
    list.SwitchMode(AudioMode);
    list.AudioWeigher = [](const QString&, TKLog*) -> std::optional<qint64> { return 10; };
    ASSERT_EQ(::mkfifo(QFile::encodeName(files.file("Songs/song.mp3")).constData(), 0600), -1) << "no folder yet";
    files.mkdir("Songs");
    ASSERT_EQ(::mkfifo(QFile::encodeName(files.file("Songs/song.mp3")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(files.file("Songs/notes")).constData(), 0600), 0);
    refused.clear();
    ASSERT_TRUE(AddFolder(list, files.file("Songs")));
    EXPECT_EQ(refused, (std::set<std::pair<Refusal, QString>>{{Refusal::SpecialFile, files.file("Songs/song.mp3")}}));
}

// A folder becomes a group, and a backslash in a group's name would come back from the project
// file as two nested groups: such a folder is refused, told and logged, never taken apart. A
// file may hold a backslash (its name is part of its path, not of the folder column), and a
// file named with a break the project reader knows (a form feed) is refused like a line feed.
TEST_F(FolderWalkTest, FoldersWithABackslashAndNamesWithAnyLineBreakAreRefused)
{
    TKLog log(files.file("walk.log"), false, 100, false);
    list.SetLog(&log);
    files.write("Disc/ok/a.txt", "a");
    files.write("Disc/Mix\\Set/b.txt", "bb");
    const QString backslashFile = files.write("Disc/ok/back\\slash.txt", "ccc");
    files.write("Disc/report\f2024.txt", "dddd");
    files.write("Top\\Level/x.txt", "x");
    std::set<std::pair<Refusal, QString>> refused;
    list.OnRefusal = [&](const RefusalEvent& e) { refused.emplace(e.why, e.what); };
    QStringList messages;
    list.OnMessage = [&](const QString& m) { messages << m; };
    list.BeginBulk();
    ASSERT_TRUE(AddFolder(list, files.file("Disc")));
    ASSERT_TRUE(AddFolder(list, files.file("Top\\Level")));
    list.EndBulk();
    ASSERT_EQ(list.Tree().TopLevelCount(), 1);
    const TreeNode* disc = list.Tree().TopLevel(0);
    EXPECT_EQ(Names(disc), QStringList{"ok"});
    EXPECT_EQ(Names(disc->Child(0)), (QStringList{"a.txt", "back\\slash.txt"}));
    EXPECT_EQ(disc->Child(0)->Child(1)->Text(), backslashFile);
    EXPECT_EQ(list.TotalWeight(), 4);
    EXPECT_EQ(refused, (std::set<std::pair<Refusal, QString>>{
                           {Refusal::BackslashFolder, files.file("Disc/Mix\\Set")},
                           {Refusal::BadName, files.file("Disc/report\f2024.txt")},
                           {Refusal::BackslashFolder, files.file("Top\\Level")}}));
    // Told once for the operation, each reason with its count; each is in the log.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("3 items were left out: 1 name with a tab or line break, 2 folder names with a backslash."))
        << messages[0].toStdString();
    int logged = 0;
    for (const QByteArray& line : log.Lines())
        logged += line.contains("Rejecting folder name (backslash) : " + QFile::encodeName(files.file("Disc/Mix\\Set"))) ||
                  line.contains("Rejecting folder name (backslash) : " + QFile::encodeName(files.file("Top\\Level"))) ||
                  line.contains("Rejecting name (tab or line break) : " + QFile::encodeName(files.file("Disc/report\f2024.txt")));
    EXPECT_EQ(logged, 3);
}

// An unreadable folder is left out and told, not shown as an empty group; one that can be
// listed but whose entries cannot be looked at is unreadable too.
TEST_F(FolderWalkTest, AnUnreadableFolderIsReported)
{
    if (RanAsUnprivileged())
        return;
    files.write("Locked/inner/f.txt", "x");
    files.write("Locked/listable/h.txt", "zzz");
    files.write("Locked/g.txt", "yy");
    ASSERT_EQ(::chmod(QFile::encodeName(files.file("Locked/inner")).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(files.file("Locked/listable")).constData(), 0444), 0);
    std::vector<std::pair<Refusal, QString>> refused;
    list.OnRefusal = [&](const RefusalEvent& e) { refused.emplace_back(e.why, e.what); };
    ASSERT_TRUE(AddFolder(list, files.file("Locked")));
    ::chmod(QFile::encodeName(files.file("Locked/inner")).constData(), 0755);
    ::chmod(QFile::encodeName(files.file("Locked/listable")).constData(), 0755);
    EXPECT_EQ(list.TotalWeight(), 2);
    EXPECT_EQ(refused, (std::vector<std::pair<Refusal, QString>>{{Refusal::UnreadableFolder, files.file("Locked/inner")},
                                                                 {Refusal::UnreadableFolder, files.file("Locked/listable")}}));
    const TreeNode* locked = list.Tree().ChildAt(nullptr, 0);
    EXPECT_EQ(Names(locked), QStringList{"g.txt"}) << "no empty group for what could not be read";

    // The chosen folder itself.
    ::chmod(QFile::encodeName(files.file("Locked/inner")).constData(), 0);
    refused.clear();
    list.Reset();
    ASSERT_TRUE(AddFolder(list, files.file("Locked/inner")));
    ::chmod(QFile::encodeName(files.file("Locked/inner")).constData(), 0755);
    EXPECT_TRUE(list.Tree().IsEmpty());
    EXPECT_EQ(refused, (std::vector<std::pair<Refusal, QString>>{{Refusal::UnreadableFolder, files.file("Locked/inner")}}));
}
