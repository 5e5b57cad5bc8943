/*
 * Checks how ResultSet places dispatch-tree items on named media and writes them out: as line
 * lists with or without a target folder, as UTF-16 project files and as plain text files. Each
 * fixture test builds a small ItemTree in SetUp, adds top-level nodes to media by name, and reads
 * lines back through Lines, which walks the nodes that Tree() exposes. The last test builds many
 * random trees and compares reading a medium by index, on a set that never had Tree() called,
 * against a set whose copies were built first.
 */
#include "app/core/dispatchlist.h"
#include "app/core/resultset.h"
#include "support/tempdir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <random>

using namespace fardello;

namespace {

// Returns an empty array when the file cannot be opened, so comparing a missing file against
// expected bytes fails instead of throwing.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A small dispatch tree built directly: Archive(Photos(p1 p2) notes) and a loose file.
class ResultSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Nodes added with a null parent are top-level; only archive, loose and empty are kept,
        // and Photos is reachable only through archive.
        archive = tree.AddChild(nullptr, "Archive");
        TreeNode* photos = tree.AddChild(archive, "Photos");
        tree.AddChild(photos, "/src/p1.jpg");
        tree.AddChild(photos, "/src/p2.jpg");
        tree.AddChild(archive, "/src/notes.txt");
        loose = tree.AddChild(nullptr, "/src/loose.txt");
        // Empty gets no children, so it exercises a group with nothing under it.
        empty = tree.AddChild(nullptr, "Empty");
    }
    QStringList Lines(const ResultSet& r, int medium, bool withTarget)
    {
        QStringList lines;
        // The node comes from r.Tree(), so these lines are read from the copies rather than by
        // medium index.
        r.CollectMediumLines(r.Tree().TopLevel(medium), QString(), withTarget, lines);
        return lines;
    }

    ItemTree tree;
    TreeNode* archive = nullptr;
    TreeNode* loose = nullptr;
    TreeNode* empty = nullptr;
    // Google Test builds a new fixture for each TEST_F, so every test writes into its own TestDir.
    TestDir out;
};

} // namespace

TEST_F(ResultSetTest, DataModeKeepsTheGroupsAndTheirFolders)
{
    ResultSet r(DataMode);
    // Media are created by name on first use: "CD 1" and "CD 2" give MediaCount 2, and loose joins
    // archive on medium 0.
    r.AddItemToMedium(archive, "CD 1");
    r.AddItemToMedium(loose, "CD 1");
    r.AddItemToMedium(empty, "CD 2");
    ASSERT_EQ(r.MediaCount(), 2);
    // With a target, each line is the source path, a tab, then the folder chain with a backslash
    // after each level: p1 sits in Archive then Photos, so its target is Archive\Photos\; loose is
    // top-level, so its target is empty.
    EXPECT_EQ(Lines(r, 0, true), (QStringList{"/src/p1.jpg\tArchive\\Photos\\", "/src/p2.jpg\tArchive\\Photos\\",
                                              "/src/notes.txt\tArchive\\", "/src/loose.txt\t"}));
    EXPECT_EQ(Lines(r, 0, false), (QStringList{"/src/p1.jpg", "/src/p2.jpg", "/src/notes.txt", "/src/loose.txt"}));
    EXPECT_EQ(Lines(r, 1, true), QStringList{"Empty\t"}) << "an empty group gives its own name";
    // After SetIcons the medium node has image 2, a group copy 1 and a file copy 0.
    r.SetIcons();
    const TreeNode* cd1 = r.Tree().TopLevel(0);
    EXPECT_EQ(cd1->ImageIndex(), 2);
    EXPECT_EQ(cd1->Child(0)->ImageIndex(), 1);
    EXPECT_EQ(cd1->Child(1)->ImageIndex(), 0);
    EXPECT_NE(cd1->Data(), nullptr) << "nodes made by the path lookup carry an empty record";
    EXPECT_EQ(cd1->Child(1)->Data(), nullptr) << "copies carry none";
}

TEST_F(ResultSetTest, GroupsOfOneNameShareANodeOnAMedium)
{
    TreeNode* other = tree.AddChild(nullptr, "Archive");
    tree.AddChild(other, "/elsewhere/x.txt");
    ResultSet r(DataMode);
    r.AddItemToMedium(archive, "CD 1");
    // A second top-level group of the same name on the same medium merges into the first copy: the
    // medium keeps one child and the new file's target is Archive\.
    r.AddItemToMedium(other, "CD 1");
    EXPECT_EQ(r.Tree().TopLevel(0)->Count(), 1);
    EXPECT_EQ(Lines(r, 0, true).last(), "/elsewhere/x.txt\tArchive\\");
    // A name that differs in case is another folder on the disc.
    TreeNode* lower = tree.AddChild(nullptr, "archive");
    tree.AddChild(lower, "/elsewhere/y.txt");
    r.AddItemToMedium(lower, "CD 1");
    EXPECT_EQ(r.Tree().TopLevel(0)->Count(), 2);
    EXPECT_EQ(Lines(r, 0, true).last(), "/elsewhere/y.txt\tarchive\\");
}

TEST_F(ResultSetTest, AudioModeListsFilesStraightUnderTheMedium)
{
    ResultSet r(AudioMode);
    r.AddItemToMedium(archive, "CD 1");
    // The archive group is flattened: its three files, the two inside Photos included, become
    // direct children of the medium.
    EXPECT_EQ(r.Tree().TopLevel(0)->Count(), 3);
    EXPECT_EQ(Lines(r, 0, true), (QStringList{"/src/p1.jpg", "/src/p2.jpg", "/src/notes.txt"})) << "no tab in Audio mode";
}

TEST_F(ResultSetTest, ProjectFileBytes)
{
    ResultSet r(DataMode);
    r.AddItemToMedium(archive, "CD 1");
    r.AddItemToMedium(loose, "CD 2");
    // Project files are numbered from 0 here, so medium 0 writes "CD 0.pwp" and loose's medium
    // writes "CD 1.pwp"; no third file is made.
    ASSERT_TRUE(r.WriteProjectFiles(out.path() + "/", "CD %d.pwp", "1.0.0.1"));
    // The expected bytes are the little-endian byte-order mark, then each ASCII character followed
    // by a zero byte: the version after ';', ';type=0' for DataMode, then the entry with its empty
    // target. QByteArray stops at the literal's terminating NUL.
    QByteArray utf16("\xFF\xFE", 2);
    for (char c : QByteArray(";1.0.0.1\r\n;type=0\r\n/src/loose.txt\t"))
        utf16.append(c).append('\0');
    EXPECT_EQ(ReadAll(out.file("CD 1.pwp")), utf16) << "no line break after the last line";
    EXPECT_TRUE(QFile::exists(out.file("CD 0.pwp")));
    EXPECT_FALSE(QFile::exists(out.file("CD 2.pwp")));
    const QByteArray first = ReadAll(out.file("CD 0.pwp"));
    // Writing again over the same files, this time without a trailing slash on the folder, must
    // reproduce the earlier bytes exactly.
    ASSERT_TRUE(r.WriteProjectFiles(out.path(), "CD %d.pwp", "1.0.0.1"));
    EXPECT_EQ(ReadAll(out.file("CD 0.pwp")), first) << "writing again gives the same bytes";

    // Characters beyond ASCII keep their UTF-16 code units; a missing version gives ";".
    ResultSet a(AudioMode);
    TreeNode* song = tree.AddChild(nullptr, QString::fromUtf8("/m/\xc3\xa9t\xc3\xa9.mp3"));
    a.AddItemToMedium(song, "CD 1");
    // AudioMode writes ';type=1' and no tab after the path; EncodeProjectFile builds the expected
    // bytes from the lines.
    ASSERT_TRUE(a.WriteProjectFiles(out.path(), "fdlout_%d.pwp", QString()));
    EXPECT_EQ(ReadAll(out.file("fdlout_0.pwp")), ResultSet::EncodeProjectFile({";", ";type=1", song->Text()}));
    EXPECT_TRUE(ReadAll(out.file("fdlout_0.pwp")).contains(QByteArray("\xE9\x00t\x00", 4)));
}

// Text files end every line as the platform does; project files keep CR LF, and are numbered
// from where the caller says (the user's files as the media are shown, the burner's from 0).
TEST_F(ResultSetTest, TextFilesEndEveryLineAndNumberFromOne)
{
    ResultSet r(DataMode);
    r.AddItemToMedium(archive, "CD 1");
    r.AddItemToMedium(loose, "CD 2");
    // Text files are numbered from 1 by default, so medium 0 is "CD 1.txt" and no "CD 0.txt"
    // appears; each line, the last one too, ends in \n and carries no target.
    ASSERT_TRUE(r.WriteTextFiles(out.path(), "CD %d.txt"));
    EXPECT_EQ(ReadAll(out.file("CD 1.txt")), "/src/p1.jpg\n/src/p2.jpg\n/src/notes.txt\n");
    EXPECT_EQ(ReadAll(out.file("CD 2.txt")), "/src/loose.txt\n");
    EXPECT_FALSE(QFile::exists(out.file("CD 0.txt")));

    // The last argument sets the first number, so medium 1 now writes "CD 2.pwp"; no error string
    // is asked for.
    ASSERT_TRUE(r.WriteProjectFiles(out.path(), "CD %d.pwp", "1", nullptr, 1));
    EXPECT_EQ(ReadAll(out.file("CD 2.pwp")), ResultSet::EncodeProjectFile({";1", ";type=0", "/src/loose.txt\t"}));
    EXPECT_FALSE(QFile::exists(out.file("CD 0.pwp")));
}

TEST_F(ResultSetTest, AFolderThatCannotBeWrittenIsReported)
{
    ResultSet r(DataMode);
    r.AddItemToMedium(loose, "CD 1");
    QString error;
    // The target folder does not exist under out, so creating the first file fails; the call
    // returns false and fills error.
    EXPECT_FALSE(r.WriteProjectFiles(out.file("missing/folder"), "CD %d.pwp", "1", &error));
    EXPECT_TRUE(error.startsWith("Cannot create file")) << error.toStdString();
    EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files).isEmpty()) << "no half-written file is left";
}

// The media are read without copies; what is read must be what the copies show. Random items
// with groups of one name (as Ungroup leaves them side by side), empty groups, a group named
// like a file, on two media, both modes.
TEST(ResultSetWalk, ReadingWithoutCopiesGivesTheLinesOfTheCopies)
{
    // Sixty seeds, each giving one reproducible tree; the seed is printed on failure.
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        ItemTree tree;
        TItemData group;
        group.Group = true;
        // The null entry stands for the top level, and every new group becomes a possible parent
        // for later items.
        std::vector<TreeNode*> groups{nullptr};
        const QString names[] = {"A", "B", "/src/f1.jpg", "f2.jpg"};
        for (int i = 0; i < 60; ++i) {
            TreeNode* parent = groups[rng() % groups.size()];
            // About one draw in three adds a group (data with Group set); the rest add one of five
            // file paths, so duplicate names are common.
            if (rng() % 3 == 0)
                groups.push_back(tree.AddChild(parent, names[rng() % 4], group));
            else
                tree.AddChild(parent, QStringLiteral("/src/f%1.jpg").arg(rng() % 5));
        }
        // The rng keeps running across modes, so the two modes get different medium assignments
        // for the same tree.
        for (int mode : {DataMode, AudioMode}) {
            ResultSet read(mode), copied(mode);
            for (ResultSet* r : {&read, &copied}) {
                r->AddMedium("CD 1");
                r->AddMedium("CD 2");
            }
            for (int i = 0; i < tree.TopLevelCount(); ++i) {
                // One draw per item, used for both sets, so read and copied hold identical
                // placements.
                const int medium = int(rng() % 2);
                read.AddItemToMedium(tree.TopLevel(i), medium);
                copied.AddItemToMedium(tree.TopLevel(i), medium);
            }
            // Only copied calls Tree(); read has its lines collected without that call.
            copied.Tree(); // makes the copies
            for (int k = 0; k < 2; ++k) {
                for (bool target : {true, false}) {
                    QStringList a, b;
                    // This overload takes the medium index rather than a node.
                    read.CollectMediumLines(k, QString(), target, a);
                    copied.CollectMediumLines(k, QString(), target, b);
                    // ASSERT stops the test at the first mismatch; the streamed seed, mode and
                    // medium name the case to replay.
                    ASSERT_EQ(a, b) << "seed " << seed << " mode " << mode << " medium " << k;
                }
            }
        }
    }
}
