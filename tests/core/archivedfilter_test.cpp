/*
 * Checks that an ArchivedFilter, set on a DispatchList while files are added, leaves out the files
 * a catalog records on earlier media. SetUp writes six files and an empty folder under Photos,
 * then records four of them on two media with their size, mtime and MD5. Add installs the filter,
 * walks Photos between BeginUpdate and EndUpdate, and drops the groups that skipping emptied
 * before removing the filter. Tree flattens the result for comparison. The KnownFiles a filter
 * reads is built from the catalog first; a filter constructed with true also matches files by
 * their content.
 */
#include "app/core/archivedfilter.h"
#include "app/core/dispatchlist.h"
#include "app/core/folderwalk.h"
#include "archive/catalog.h"
#include "support/tempdir.h"
#include "util/namecodec.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

using namespace fardello;
using namespace fardello::archive;

namespace {

// Files on disk, some of them recorded as archived (on two media), added as a folder through
// the filter.
class ArchivedFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings home points at the test's own folder, so no settings from outside the test
        // are read.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        list.Start();
        for (const char* name : {"Photos/old/a.jpg", "Photos/old/b.jpg", "Photos/mixed/d.jpg", "Photos/deep/x/y/z.jpg"})
            files.write(name, QByteArray(name) + " archived");
        for (const char* name : {"Photos/new/c.jpg", "Photos/mixed/e.jpg"})
            files.write(name, QByteArray(name) + " new");
        files.mkdir("Photos/empty");
        catalog = Catalog::Open(EncodeFileName(files.file("catalog.sqlite")).toStdString(), true);
        catalog->Record(Medium("A"), {Recorded("Photos/old/a.jpg"), Recorded("Photos/old/b.jpg")});
        catalog->Record(Medium("B"), {Recorded("Photos/mixed/d.jpg"), Recorded("Photos/deep/x/y/z.jpg")});
    }
    static MediumRecord Medium(const std::string& volume)
    {
        MediumRecord m;
        m.name = "CD " + volume;
        m.volumeId = volume;
        m.volumeCreated = "2025010112000000";
        return m;
    }
    FileRecord Recorded(const QString& relative)
    {
        FileRecord f;
        // The medium path is the relative path under "/". The source is the encoded absolute name,
        // the form the filter compares with walked files.
        f.path = "/" + relative.toStdString();
        f.source = EncodeFileName(files.file(relative)).toStdString();
        struct stat st {};
        EXPECT_EQ(::stat(f.source.c_str(), &st), 0);
        f.size = st.st_size;
        // The mtime is stored in nanoseconds: seconds × 1000000000 + nanoseconds. Touching a file
        // changes this value.
        f.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        QFile file(files.file(relative));
        file.open(QIODevice::ReadOnly);
        const QByteArray md5 = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5);
        f.md5.emplace();
        // The 16-byte MD5 digest fills the optional array, created just above.
        std::memcpy(f.md5->data(), md5.constData(), 16);
        return f;
    }
    // Every node below parent as "group\" or "file", depth first.
    QStringList Tree(const TreeNode* parent = nullptr, const QString& prefix = {})
    {
        QStringList t;
        for (int i = 0; i < list.Tree().ChildCount(parent); ++i) {
            const TreeNode* n = list.Tree().ChildAt(parent, i);
            // Groups get a trailing backslash and pass their name as prefix, so e.jpg shows as
            // "Photos\mixed\e.jpg".
            const QString name = prefix + ItemTree::NamePart(n->Text());
            t << (n->IsGroup() ? name + '\\' : name);
            if (n->IsGroup())
                t << Tree(n, name + '\\');
        }
        return t;
    }
    void Add(ArchivedFilter& filter)
    {
        list.SetAddFilter(&filter);
        list.Tree().BeginUpdate();
        WalkFolder(list, files.file("Photos"));
        // Groups left empty because their files were skipped are removed here (old, deep and its
        // chain). Photos/empty, empty from the start, stays.
        list.RemoveGroupsEmptiedBySkipping();
        list.Tree().EndUpdate();
        list.SetAddFilter(nullptr);
    }

    TestDir config;
    TestDir files;
    DispatchList list;
    std::unique_ptr<Catalog> catalog;
};

TEST_F(ArchivedFilterTest, ArchivedFilesAndTheFoldersTheyEmptyAreLeftOut)
{
    const KnownFiles known(*catalog);
    ArchivedFilter filter(known, false);
    Add(filter);
    EXPECT_EQ(Tree(), (QStringList{"Photos\\", "Photos\\empty\\", "Photos\\mixed\\", "Photos\\mixed\\e.jpg", "Photos\\new\\",
                                   "Photos\\new\\c.jpg"}));
    // 4 skipped: a, b, d and z. 2 media: A and B. No hashing, because matching is by path alone.
    // The weight counts only the two new files.
    EXPECT_EQ(filter.Skipped(), 4);
    EXPECT_EQ(filter.MediaCount(), 2);
    EXPECT_EQ(filter.Hashed(), 0);
    EXPECT_EQ(list.TotalWeight(), QFileInfo(files.file("Photos/new/c.jpg")).size() + QFileInfo(files.file("Photos/mixed/e.jpg")).size());
}

TEST_F(ArchivedFilterTest, ChangedFilesAreNewAndMovedOnesAreFoundByContent)
{
    // Touched: same content, another time. Changed: same time, another size.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(files.file("Photos/old/a.jpg")).constData(), times, 0), 0);
    files.write("Photos/old/b.jpg", "grown much larger than before");
    QFile::rename(files.file("Photos/deep/x/y/z.jpg"), files.file("Photos/new/z renamed.jpg"));
    // c.jpg gets a.jpg's size, so a recorded size matches and content matching must read it.
    files.write("Photos/new/c.jpg", QByteArray(QFileInfo(files.file("Photos/old/a.jpg")).size(), 'c'));

    const KnownFiles known(*catalog);
    ArchivedFilter byPath(known, false);
    Add(byPath);
    // By path, a no longer matches its time, b its size, and z its path, so only the untouched
    // d.jpg is skipped.
    EXPECT_EQ(byPath.Skipped(), 1); // d.jpg alone
    EXPECT_TRUE(Tree().contains("Photos\\new\\z renamed.jpg"));
    EXPECT_TRUE(Tree().contains("Photos\\old\\a.jpg"));

    list.Reset();
    ArchivedFilter byContent(known, true);
    Add(byContent);
    // The touched file and the renamed one hold recorded content. c.jpg has a recorded size and
    // is read, but its content is new; the grown b.jpg has no recorded size and is not read.
    EXPECT_EQ(byContent.Skipped(), 3);
    // The three read are a.jpg, "z renamed.jpg" and c.jpg; d.jpg matches by path and is not read.
    EXPECT_EQ(byContent.Hashed(), 3);
    // The folders z.jpg was moved out of were empty before the walk: they stay, as any empty
    // folder does.
    EXPECT_EQ(Tree(), (QStringList{"Photos\\", "Photos\\deep\\", "Photos\\deep\\x\\", "Photos\\deep\\x\\y\\", "Photos\\empty\\",
                                   "Photos\\mixed\\", "Photos\\mixed\\e.jpg", "Photos\\new\\", "Photos\\new\\c.jpg", "Photos\\old\\",
                                   "Photos\\old\\b.jpg"}))
        << Tree().join(' ').toStdString();
}

TEST_F(ArchivedFilterTest, AFileGivenByItsPathIsFilteredToo)
{
    const KnownFiles known(*catalog);
    ArchivedFilter filter(known, false);
    list.SetAddFilter(&filter);
    // A single path given to AddFile goes through the filter as a walked one does, and is reported
    // as Skipped.
    EXPECT_EQ(list.AddFile(files.file("Photos/old/a.jpg"), nullptr), AddResult::Skipped);
    EXPECT_EQ(list.AddFile(files.file("Photos/new/c.jpg"), nullptr), AddResult::Added);
    EXPECT_EQ(filter.Skipped(), 1);
    // Audio mode is not filtered: the catalog holds no audio files to match.
    list.SwitchMode(AudioMode);
    // The weigher is stubbed to answer 1, so the one-byte "mp3" is accepted without being decoded.
    list.AudioWeigher = [](const QString&, TKLog*) { return std::optional<qint64>(1); };
    files.write("Photos/old/s.mp3", "x");
    catalog->Record(Medium("C"), {Recorded("Photos/old/s.mp3")});
    // KnownFiles is rebuilt after the new record, so the song is known to the catalog and is still
    // added.
    const KnownFiles again(*catalog);
    ArchivedFilter audio(again, false);
    list.SetAddFilter(&audio);
    EXPECT_EQ(list.AddFile(files.file("Photos/old/s.mp3"), nullptr), AddResult::Added);
}

} // namespace
