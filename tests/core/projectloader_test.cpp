#include "app/core/dispatchlist.h"
#include "app/core/optimizer.h"
#include "app/core/projectloader.h"
#include "support/tempdir.h"
#include "support/unprivileged.h"
#include "util/namecodec.h"
#include "util/settings.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace fardello;

TEST(ProjectLines, EncodingsAndLineBreaks)
{
    auto utf16 = [](const QString& s, bool big) {
        QByteArray b = big ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
        for (QChar c : s) {
            const char hi = static_cast<char>(c.unicode() >> 8), lo = static_cast<char>(c.unicode() & 0xFF);
            big ? b.append(hi).append(lo) : b.append(lo).append(hi);
        }
        return b;
    };
    const QString text = QString::fromUtf8("a\r\nb\xc3\xa9\rc\nd\ve\ff") + QChar(0x2028) + "g" + QChar(0x2029) + "h\r\n";
    const QStringList expected{"a", QString::fromUtf8("b\xc3\xa9"), "c", "d", "e", "f", "g", "h"};
    EXPECT_EQ(DecodeProjectLines(utf16(text, false)), expected);
    EXPECT_EQ(DecodeProjectLines(utf16(text, true)), expected);
    EXPECT_EQ(DecodeProjectLines("\xEF\xBB\xBF" + text.toUtf8()), expected);
    EXPECT_EQ(DecodeProjectLines("x\n\ny"), (QStringList{"x", "", "y"}));
    EXPECT_EQ(DecodeProjectLines(""), QStringList());
    EXPECT_EQ(DecodeProjectLines(QByteArray("\xFF\xFE" "a\0b", 5)), QStringList{"a"}) << "an odd last byte is dropped";
}

// Bytes that are not UTF-8 decode to escapes and go back to the same bytes: a project in UTF-8 or
// plain 8-bit text names the same file again.
TEST(ProjectLines, Utf8AndEightBitTextKeepEveryByte)
{
    const QByteArray name = "/tmp/caf\xE9-\xFF.txt";
    for (const QByteArray& prefix : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        const QStringList lines = DecodeProjectLines(prefix + ";1\r\n" + name + "\tG\\");
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(EncodeFileName(lines[1]), name + "\tG\\");
    }
}

TEST(ProjectLines, WhatEachLineSays)
{
    struct Case {
        QString line;
        ProjectLine::Kind kind;
        int mode;
        QString source, folder;
        bool link = false;
    };
    const Case cases[] = {
        {"", ProjectLine::Empty, 0, "", ""},
        {";1.0.0.1", ProjectLine::Comment, 0, "", ""},
        {";type=1", ProjectLine::Mode, AudioMode, "", ""},
        {"; x type=0", ProjectLine::Mode, DataMode, "", ""},
        {";type=", ProjectLine::Mode, DataMode, "", ""},
        {"/a/b.txt", ProjectLine::Item, 0, "/a/b.txt", ""},
        {"/a/b.txt\t", ProjectLine::Item, 0, "/a/b.txt", ""},
        {"/a/b.txt\tX\\Y\\", ProjectLine::Item, 0, "/a/b.txt", "X\\Y\\"},
        // A third column says what the source is: only "link" means anything.
        {"/a/b.txt\tX\tY", ProjectLine::Item, 0, "/a/b.txt", "X"},
        {"/a/b\t\\x\\\tlink", ProjectLine::Item, 0, "/a/b", "\\x\\", true},
        // Cut at the NUL it would name another file; the line is refused.
        {QStringLiteral("/a/b.txt") + QChar(0) + "garbage\t", ProjectLine::Refused, 0, "", ""},
    };
    for (const Case& c : cases) {
        const ProjectLine p = ParseProjectLine(c.line);
        EXPECT_EQ(p.kind, c.kind) << c.line.toStdString();
        EXPECT_EQ(p.mode, c.mode) << c.line.toStdString();
        EXPECT_EQ(p.source, c.source) << c.line.toStdString();
        EXPECT_EQ(p.folder, c.folder) << c.line.toStdString();
        EXPECT_EQ(p.link, c.link) << c.line.toStdString();
    }
}

namespace {

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        // Media packed by the bytes of their files.
        WriteSettingBool("FileSystemRoom", false);
        list.OnMessage = [this](const QString& m) { messages << m; };
        list.Start();
    }
    QString Project(const QString& name, const QByteArray& bytes) { return files.write(name, bytes); }

    TestDir config;
    TestDir files;
    DispatchList list;
    QStringList messages;
};

} // namespace

TEST_F(LoaderTest, RebuildsGroupsFromTheFolderColumn)
{
    const QString p1 = files.write("src/p1.jpg", "12345");
    const QString p2 = files.write("src/p2.jpg", "123");
    const QString top = files.write("src/top.txt", "1");
    const QStringList lines{";1.0.0.1", ";type=0", p1 + "\tArchive\\Photos\\", p2 + "\tArchive\\", top + "\t", top,
                            "Empty\t", files.file("gone.txt") + "\tArchive\\"};
    ASSERT_TRUE(LoadProject(list, Project("p.pwp", ResultSet::EncodeProjectFile(lines))));
    ItemTree& t = list.Tree();
    ASSERT_EQ(t.TopLevelCount(), 2);
    TreeNode* archive = t.TopLevel(0);
    EXPECT_EQ(archive->Text(), "Archive");
    EXPECT_EQ(archive->Weight(), 8);
    EXPECT_EQ(archive->Child(0)->Text(), "Photos");
    EXPECT_EQ(archive->Child(0)->Child(0)->Text(), p1);
    EXPECT_EQ(t.TopLevel(1)->Text(), top);
    EXPECT_EQ(list.TotalWeight(), 9);
    // The second line naming top.txt is refused, and so is the file that is gone: one report.
    EXPECT_EQ(messages, QStringList{"2 items were left out: 1 duplicate, 1 missing file.\n\n" + top + "\n" + files.file("gone.txt")});
}

TEST_F(LoaderTest, Utf8AndEightBitProjectsLoadToo)
{
    const QString a = files.write(QString::fromUtf8("\xc3\xa9t\xc3\xa9/a.txt"), "abc");
    ASSERT_TRUE(LoadProject(list, Project("u.pwp", "\xEF\xBB\xBF;1\r\n;type=0\r\n" + a.toUtf8() + "\tG\\\r\n")));
    ASSERT_EQ(list.Tree().TopLevelCount(), 1);
    EXPECT_EQ(list.Tree().TopLevel(0)->Child(0)->Text(), a);
    ASSERT_TRUE(LoadProject(list, Project("8.pwp", ";1\n" + a.toLocal8Bit() + "\n")));
    EXPECT_EQ(list.Tree().TopLevel(0)->Text(), a) << "the list is reset before loading; no tab: top level";
    EXPECT_EQ(list.TotalWeight(), 3);
}

TEST_F(LoaderTest, ATypeLineAfterItemsSwitchesAndDiscardsThem)
{
    const QString a = files.write("a.mp3", "abc");
    const QString b = files.write("b.mp3", "abcd");
    list.AudioWeigher = [](const QString&, TKLog*) -> std::optional<qint64> { return 61; };
    ASSERT_TRUE(LoadProject(list, Project("t.pwp", ResultSet::EncodeProjectFile({";1", ";type=0", a + "\t", ";type=1", b}))));
    EXPECT_EQ(list.Mode(), AudioMode);
    ASSERT_EQ(list.Tree().TopLevelCount(), 1);
    EXPECT_EQ(list.Tree().TopLevel(0)->Text(), b);
    EXPECT_EQ(list.TotalWeight(), 61);
    // Anything but "1" after "type=" means Data mode.
    ASSERT_TRUE(LoadProject(list, Project("t2.pwp", ResultSet::EncodeProjectFile({";type=", a}))));
    EXPECT_EQ(list.Mode(), DataMode);
}

TEST_F(LoaderTest, AMissingProjectChangesNothing)
{
    const QString a = files.write("a.txt", "abc");
    list.AddFile(a, nullptr);
    EXPECT_FALSE(LoadProject(list, files.file("none.pwp")));
    EXPECT_EQ(list.Tree().TopLevelCount(), 1);
    int events = 0;
    ASSERT_TRUE(LoadProject(list, Project("e.pwp", ""), [&](const LoadEvent&) { return ++events, true; }));
    EXPECT_TRUE(list.Tree().IsEmpty()) << "loading starts by discarding the list";
}

// Optimise, save one project per medium, load each back: the items of that medium come back
// with their groups, minus the medium level.
TEST_F(LoaderTest, SavedProjectsLoadBackIntoTheSameGroups)
{
    ASSERT_TRUE(WriteSetting("CustomSize", "100"));
    list.SetMediaIndex(9);
    TreeNode* g = list.FindOrCreatePath("Music\\Live");
    list.AddFile(files.write("m/one.txt", QByteArray(60, 'x')), g);
    list.AddFile(files.write("m/two.txt", QByteArray(30, 'x')), g->Parent());
    list.AddFile(files.write("n/three.txt", QByteArray(50, 'x')), nullptr);
    list.AddFile(files.write("n/four.txt", QByteArray(40, 'x')), nullptr);
    ResultSet results;
    ASSERT_TRUE(Optimize(list, results).ok());
    ASSERT_EQ(results.MediaCount(), 2);
    TestDir out;
    ASSERT_TRUE(results.WriteProjectFiles(out.path(), "CD %d.pwp", "1.0.0.1"));
    QStringList before;
    results.CollectMediumLines(results.Tree().TopLevel(0), QString(), true, before);

    DispatchList again;
    again.Start();
    ASSERT_TRUE(LoadProject(again, out.file("CD 0.pwp")));
    ResultSet copy;
    for (int i = 0; i < again.Tree().TopLevelCount(); ++i)
        copy.AddItemToMedium(again.Tree().TopLevel(i), "CD 1");
    QStringList after;
    copy.CollectMediumLines(copy.Tree().TopLevel(0), QString(), true, after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(again.TotalWeight(), 90);
}

// A line naming a file that is gone, or holding a NUL, is left out and reported; a line holding
// an empty group's name names no file and is skipped without a word. The NUL line is not cut:
// its file before the NUL exists and stays out.
TEST_F(LoaderTest, LeftOutLinesAreReported)
{
    const QString a = files.write("a.txt", "abc");
    const QString gone = files.file("gone.txt");
    std::vector<std::pair<Refusal, QString>> refused;
    list.OnRefusal = [&](const RefusalEvent& e) { refused.emplace_back(e.why, e.what); };
    const QString nul = a + QChar(0) + "x\t";
    // An empty group's name is never looked up where the program runs, even when a file of
    // that name is there.
    const QString here = QDir::currentPath();
    const auto back = qScopeGuard([&] { QDir::setCurrent(here); });
    ASSERT_TRUE(QDir::setCurrent(files.path()));
    files.write("Empty", "a file, but the line means a group");
    ASSERT_TRUE(LoadProject(list, Project("l.pwp", ResultSet::EncodeProjectFile({";type=0", nul, gone + "\tG\\", "Empty\tG\\", "a.txt"}))));
    EXPECT_TRUE(list.Tree().IsEmpty());
    const std::vector<std::pair<Refusal, QString>> expected{{Refusal::BadProjectLine, nul}, {Refusal::Missing, gone}};
    EXPECT_EQ(refused, expected);
}

// A folder column 40,000 groups deep loads, packs and is written back as it came: the line of
// the medium is collected over one shared folder text, not a copy of it per level.
TEST_F(LoaderTest, DeeplyNestedGroupsGoBackOut)
{
    const QString f = files.write("f.txt", "abc");
    QString folder;
    for (int i = 0; i < 40000; ++i)
        folder += QStringLiteral("a\\");
    ASSERT_TRUE(LoadProject(list, Project("deep.pwp", ResultSet::EncodeProjectFile({";1", ";type=0", f + "\t" + folder}))));
    EXPECT_EQ(list.Tree().NodeCount(), 40001);
    ASSERT_TRUE(WriteSetting("CustomSize", "100"));
    list.SetMediaIndex(9);
    ResultSet results;
    ASSERT_TRUE(Optimize(list, results).ok());
    TestDir out;
    ASSERT_TRUE(results.WriteProjectFiles(out.path(), "CD %d.pwp", "1"));
    ASSERT_TRUE(results.WriteTextFiles(out.path(), "CD %d.txt"));
    QFile saved(out.file("CD 0.pwp"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(DecodeProjectLines(saved.readAll()), (QStringList{";1", ";type=0", f + "\t" + folder}));
}

TEST_F(LoaderTest, AnUnreadableProjectLeavesTheListAlone)
{
    if (RanAsUnprivileged())
        return;
    list.AddFile(files.write("a.txt", "abc"), nullptr);
    const QString locked = Project("locked.pwp", ResultSet::EncodeProjectFile({";type=1"}));
    QFile::setPermissions(locked, QFileDevice::Permissions());
    ASSERT_FALSE(QFile(locked).open(QIODevice::ReadOnly)) << "permissions are kept";
    EXPECT_FALSE(LoadProject(list, locked));
    EXPECT_EQ(list.Tree().TopLevelCount(), 1);
    EXPECT_EQ(list.Mode(), DataMode);
}

TEST(ProjectLines, FolderColumnOfUnitsAndGroups)
{
    const struct {
        const char* column;
        const char* target;
        const char* groups;
    } cases[] = {
        {"", "", ""},
        {"Archive\\Photos\\", "", "Archive\\Photos"},
        {"\\2019\\", "2019", ""},
        {"\\Photos\\2019\\", "Photos\\2019", ""},
        {"\\Photos\\\\Trip\\Day 1\\", "Photos", "Trip\\Day 1"},
        {"\\\\Trip\\", "", "Trip"},
    };
    for (const auto& c : cases) {
        const FolderColumn f = SplitFolderColumn(QString::fromUtf8(c.column));
        EXPECT_EQ(f.target, QString::fromUtf8(c.target)) << c.column;
        EXPECT_EQ(f.groups, QString::fromUtf8(c.groups)) << c.column;
    }
}
