#include "app/core/dispatchlist.h"
#include "app/core/fsroom.h"
#include "app/core/optimizer.h"
#include "support/tempdir.h"
#include "util/namecodec.h"
#include "util/settings.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace fardello;

namespace {

constexpr qint64 Sector = FileSystemRoom::SectorBytes;

TEST(FileSystemRoomTest, FilesTakeWholeSectorsAndRecordsThatGrowWithTheName)
{
    const qint64 records = EntryRoom(u"a.txt");
    EXPECT_EQ(records, FileSystemRoom::RecordBytes + 5 + 2 * 5);
    struct Case {
        qint64 bytes;
        qint64 sectors;
    } cases[] = {{0, 0}, {1, 1}, {2048, 1}, {2049, 2}, {5 * 1024, 3}, {700 * 1024 * 1024, 358400}};
    for (const Case& c : cases)
        EXPECT_EQ(RoomyFileWeight(c.bytes, u"a.txt"), c.sectors * Sector + records) << c.bytes;
    // Rock Ridge stores the name's bytes, Joliet two bytes per character up to its limit.
    EXPECT_EQ(EntryRoom(QString(3, QChar(0xE9))), FileSystemRoom::RecordBytes + 6 + 6);
    // Counted as the names go to disc: escaped bytes, pairs and three-byte characters alike.
    for (const QString& name :
         {DecodeFileName(QByteArray("lat\xe9in")), QString::fromUtf8("\xf0\x9f\x8e\xb5 song"),
          QString::fromUtf8("\xe2\x99\xab\xc3\xa9")})
        EXPECT_EQ(EntryRoom(name),
                  FileSystemRoom::RecordBytes + EncodeFileName(name).size() + 2 * name.size())
            << name.toStdString();
    EXPECT_EQ(EntryRoom(QString(255, 'n')),
              FileSystemRoom::RecordBytes + 255 + 2 * FileSystemRoom::JolietChars);
    // Past 4 GiB a file is stored in sections, each with its own records.
    const qint64 big = 5LL * 1024 * 1024 * 1024;
    EXPECT_EQ(RoomyFileWeight(big, u"a.txt"), big + 2 * records);
    // A folder has a sector in each tree besides its records.
    EXPECT_EQ(RoomyFolderWeight(u"Photos"), 2 * Sector + 2 * EntryRoom(u"Photos"));
    EXPECT_EQ(RoomyCapacity(10 * 1024 * 1024), 10 * 1024 * 1024 - FileSystemRoom::PerMedium);
    EXPECT_EQ(RoomyCapacity(1000), 0);
}

class FileSystemRoomPacking : public ::testing::Test {
  protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        list.Start();
        ASSERT_TRUE(WriteSetting("CustomSize", QString::number(Capacity)));
        ASSERT_TRUE(WriteSetting("CustomSizeFactor", "0"));
        list.SetMediaIndex(9);
    }
    TreeNode* File(TreeNode* parent, const QString& name, qint64 size)
    {
        EXPECT_EQ(list.AddFile(files.write(name, QByteArray(int(size), 'x')), parent),
                  AddResult::Added);
        return list.Tree().ChildAt(parent, list.Tree().ChildCount(parent) - 1);
    }

    static constexpr qint64 Capacity = 1024 * 1024;
    TestDir config;
    TestDir files;
    DispatchList list;
    ResultSet results;
};

// Groups nested hundreds of thousands deep (a project's folder column can say so) are weighed
// without deep recursion: each level is a folder, the file at the bottom a file.
TEST(FileSystemRoomTest, DeepNestingIsWeighedWithoutRecursion)
{
    ItemTree tree;
    TItemData group;
    group.Group = true;
    TreeNode* top = tree.AddChild(nullptr, QStringLiteral("g"), group);
    TreeNode* n = top;
    const int depth = 300000;
    for (int i = 1; i < depth; ++i)
        n = tree.AddChild(n, QStringLiteral("g"), group);
    TItemData file;
    file.Weight = 5000;
    tree.AddChild(n, QStringLiteral("/src/deep.bin"), file);
    EXPECT_EQ(RoomyWeight(top), depth * RoomyFolderWeight(u"g") + RoomyFileWeight(5000, u"deep.bin"));
}

// On by default, so that a plan fits its disc; a stored choice is kept.
TEST_F(FileSystemRoomPacking, OnByDefaultAndAsTheSettingOrTheCommandLineSay)
{
    EXPECT_TRUE(list.LeavesFileSystemRoom());
    ASSERT_TRUE(WriteSettingBool("FileSystemRoom", false));
    EXPECT_FALSE(list.LeavesFileSystemRoom());
    ASSERT_TRUE(WriteSettingBool("FileSystemRoom", true));
    EXPECT_TRUE(list.LeavesFileSystemRoom());
    list.SetFileSystemRoomOverride(false);
    EXPECT_FALSE(list.LeavesFileSystemRoom());
}

TEST_F(FileSystemRoomPacking, PacksByWhatTheItemsTakeOnTheDisc)
{
    // 150 files of one byte: 150 bytes by size, but 150 sectors and their records on a disc.
    TreeNode* group = list.FindOrCreatePath("Notes");
    for (int i = 0; i < 150; ++i)
        File(group, QStringLiteral("n%1.txt").arg(i, 3, 10, QLatin1Char('0')), 1);
    File(nullptr, "big.bin", 200 * 1024);

    list.SetFileSystemRoomOverride(false);
    OptimizeRun run = Optimize(list, results);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.mediaCount, 1);

    list.SetFileSystemRoomOverride(true);
    run = Optimize(list, results);
    ASSERT_TRUE(run.ok()) << run.message.toStdString();
    // The group now weighs more than the big file, and both do not fit the room left.
    qint64 notes = RoomyFolderWeight(u"Notes");
    for (int i = 0; i < 150; ++i)
        notes += RoomyFileWeight(1, QStringLiteral("n%1.txt").arg(i, 3, 10, QLatin1Char('0')));
    const qint64 big = RoomyFileWeight(200 * 1024, u"big.bin");
    ASSERT_GT(notes, big);
    ASSERT_GT(notes + big, RoomyCapacity(Capacity));
    EXPECT_EQ(list.Tree().TopLevel(0)->Text(), "Notes");
    EXPECT_EQ(run.mediaCount, 2);
    // What is left is told against the medium itself, the image's own room counted as used.
    EXPECT_EQ(run.minimumLeft, RoomyCapacity(Capacity) - notes);
    EXPECT_EQ(run.maximumLeft, RoomyCapacity(Capacity) - big);
    EXPECT_EQ(run.totalWeight, 2 * FileSystemRoom::PerMedium + notes + big);
}

TEST_F(FileSystemRoomPacking, AnItemThatOnlyFitsByItsBytesIsTooBig)
{
    File(nullptr, "almost.bin", Capacity - 100 * 1024);
    list.SetFileSystemRoomOverride(true);
    const OptimizeRun run = Optimize(list, results);
    EXPECT_EQ(run.status, OptimizeRun::Status::TooBig);
    EXPECT_TRUE(run.message.startsWith("A file/group is bigger than the media space"));
}

TEST_F(FileSystemRoomPacking, AudioModeIsNotConcerned)
{
    list.SwitchMode(AudioMode);
    list.SetFileSystemRoomOverride(true);
    list.AudioWeigher = [](const QString&, TKLog*) { return std::optional<qint64>(60 * 75); };
    ASSERT_TRUE(WriteSetting("CustomDuration", "100"));
    list.SetMediaIndex(7);
    for (const char* name : {"a.wav", "b.wav"})
        ASSERT_EQ(list.AddFile(files.write(name, "RIFF"), nullptr), AddResult::Added);
    const OptimizeRun run = Optimize(list, results);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.mediaCount, 2);
    EXPECT_EQ(run.minimumLeft, 40 * 75);
}

} // namespace

// Units that keep their folders on the medium: the folders take room on each medium that
// holds one of their units, and a link kept as a link only its record.
TEST_F(FileSystemRoomPacking, FoldersOfUnitsAndKeptLinksAreCounted)
{
    list.SetFileSystemRoomOverride(true);
    const qint64 usable = RoomyCapacity(Capacity);
    const qint64 folders = RoomyFolderWeight(u"Photos") + RoomyFolderWeight(u"2019") + RoomyFolderWeight(u"2020");
    // Two files that fill the medium but for less than their folders take.
    const qint64 size = (usable - folders / 2) / 2 - 2 * EntryRoom(u"a.jpg");
    const qint64 bytes = size - size % FileSystemRoom::SectorBytes;
    const QString a = files.write("a.jpg", QByteArray(int(bytes), 'a'));
    const QString b = files.write("x/a.jpg", QByteArray(int(bytes), 'b'));
    list.AddFoundFile(a, nullptr, bytes, u"Photos\\2019");
    list.AddFoundFile(b, nullptr, bytes, u"Photos\\2020");
    ASSERT_LE(2 * RoomyFileWeight(bytes, u"a.jpg"), usable);
    OptimizeRun run = Optimize(list, results);
    ASSERT_TRUE(run.ok()) << run.message.toStdString();
    EXPECT_EQ(run.mediaCount, 2) << "the two files fit, their three folders do not";

    ASSERT_EQ(::symlink("a.jpg", QFile::encodeName(files.file("link")).constData()), 0);
    ASSERT_EQ(list.AddLink(files.file("link"), nullptr), AddResult::Added);
    const TreeNode* link = list.Tree().TopLevel(list.Tree().TopLevelCount() - 1);
    EXPECT_EQ(link->Weight(), 0);
    EXPECT_EQ(RoomyWeight(link), EntryRoom(u"link"));
}
