#include "app/core/dispatchlist.h"
#include "app/core/folderwalk.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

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
    EXPECT_EQ(messages.size(), 4);
}

TEST_F(FolderWalkTest, AudioModeAddsOneExtensionAfterTheOther)
{
    list.SwitchMode(AudioMode);
    for (const char* name : {"a.wav", "b.mp3", "c.MP1", "d.ogg", "e.mp3", "f.txt", "g.flac", "h.ac3", "i.opus", "j.mpc",
                             "k.fla", "l.aac"})
        files.write(QString("Songs/") + name, "x");
    list.AudioWeigher = [](const QString&, TKLog*) -> std::optional<qint64> { return 10; };
    ASSERT_TRUE(AddFolder(list, files.file("Songs")));
    EXPECT_EQ(Names(list.Tree().TopLevel(0)),
              (QStringList{"c.MP1", "b.mp3", "e.mp3", "d.ogg", "a.wav", "g.flac", "j.mpc", "i.opus", "h.ac3"}));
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
