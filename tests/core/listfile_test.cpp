// The whole list as one project file: saved and loaded back it is the same tree.

#include "app/core/dispatchlist.h"
#include "app/core/folderwalk.h"
#include "app/core/listfile.h"
#include "app/core/projectloader.h"
#include "support/tempdir.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace fardello;

namespace {

// Every node as "depth text weight", in index order.
QStringList Dump(const DispatchList& list)
{
    QStringList out;
    list.Tree().ForEachNode([&](const TreeNode* n) {
        out << QString(n->Level() * 2, QLatin1Char(' ')) + n->Text() + QLatin1Char(' ') +
                   QString::number(n->Weight());
    });
    return out;
}

class ListFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        for (DispatchList* l : {&list, &loaded}) {
            l->OnMessage = [this](const QString& m) { messages << m; };
            // Playing times without real audio: a minute per file.
            l->AudioWeigher = [](const QString&, TKLog*) { return std::optional<qint64>(60); };
            l->Start();
        }
    }

    TestDir config;
    TestDir files;
    DispatchList list;
    DispatchList loaded;
    QStringList messages;
};

} // namespace

TEST_F(ListFileTest, DataListComesBackWithItsGroupsOrderWeightsAndEmptyGroups)
{
    const QString first = files.write("loose/first.txt", QByteArray(10, 'a'));
    files.write("Archive/Photos/p1.jpg", QByteArray(300, 'p'));
    files.write("Archive/Photos/p2.jpg", QByteArray(200, 'p'));
    files.write("Archive/readme.txt", QByteArray(7, 'r'));
    files.mkdir("Archive/Empty");
    const QString m1 = files.write("loose/m1.bin", QByteArray(40, 'm'));
    const QString m2 = files.write("loose/m2.bin", QByteArray(50, 'm'));
    const QString last = files.write("loose/with\\backslash and space.txt", QByteArray(3, 'z'));

    list.AddFile(first, nullptr);
    ASSERT_TRUE(AddFolder(list, files.file("Archive")));
    list.AddFile(m1, nullptr);
    list.AddFile(m2, nullptr);
    const int top = list.Tree().TopLevelCount();
    ASSERT_NE(list.Group({list.Tree().TopLevel(top - 2), list.Tree().TopLevel(top - 1)},
                         QStringLiteral("Mix\\Inner")),
              nullptr);
    list.AddFile(last, nullptr);
    list.RefreshTotal();

    const QString path = files.file("saved/whole list.pwp");
    files.mkdir("saved");
    QString error;
    ASSERT_TRUE(SaveListFile(list, path, QStringLiteral("1.0.0.1"), &error)) << error.toStdString();
    ASSERT_TRUE(LoadProject(loaded, path));

    EXPECT_EQ(Dump(loaded), Dump(list));
    EXPECT_EQ(loaded.TotalWeight(), list.TotalWeight());
    EXPECT_EQ(loaded.TotalWeight(), 10 + 300 + 200 + 7 + 40 + 50 + 3);
    EXPECT_EQ(loaded.Mode(), DataMode);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // The file itself is a project file as the burner reads one: version, mode, then each
    // file with its folder on the disc.
    const QStringList lines = ListProjectLines(list, QStringLiteral("1.0.0.1"));
    EXPECT_EQ(lines.mid(0, 3),
              (QStringList{";1.0.0.1", ";type=0", first + QStringLiteral("\t")}));
    EXPECT_TRUE(lines.contains(QStringLiteral("\tArchive\\Empty\\")));
    EXPECT_TRUE(lines.contains(m1 + QStringLiteral("\tMix\\Inner\\")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith(QByteArray("\xFF\xFE;\0" "1", 5)));
}

TEST_F(ListFileTest, AudioListKeepsItsModeAndGroups)
{
    list.SwitchMode(AudioMode);
    const QString a = files.write("Mix/a.mp3", "x");
    const QString b = files.write("Mix/b.mp3", "x");
    const QString c = files.write("c.wav", "x");
    list.AddFile(a, nullptr);
    list.AddFile(b, nullptr);
    ASSERT_NE(list.Group({list.Tree().TopLevel(0), list.Tree().TopLevel(1)}, QStringLiteral("Side A")),
              nullptr);
    list.AddFile(c, nullptr);
    list.RefreshTotal();

    const QString path = files.file("audio.pwp");
    ASSERT_TRUE(SaveListFile(list, path, QStringLiteral("1.0.0.1")));
    ASSERT_TRUE(LoadProject(loaded, path));
    EXPECT_EQ(loaded.Mode(), AudioMode);
    EXPECT_EQ(Dump(loaded), Dump(list));
    EXPECT_EQ(loaded.TotalWeight(), 180);
}

TEST_F(ListFileTest, AFolderThatCannotBeWrittenIsReportedAndLeavesNoFile)
{
    list.AddFile(files.write("a.txt", "a"), nullptr);
    const QString path = files.file("missing/folder/list.pwp");
    QString error;
    EXPECT_FALSE(SaveListFile(list, path, QStringLiteral("1.0.0.1"), &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Groups 40,000 deep, with a file at the bottom and an empty group beside it, come out as two
// lines: the folder text is shared, not copied per level (which took gigabytes).
TEST_F(ListFileTest, DeeplyNestedGroupsGiveTheirLines)
{
    QString folder;
    for (int i = 0; i < 40000; ++i)
        folder += QStringLiteral("a\\");
    const QString f = files.write("f.txt", "abc");
    TreeNode* deep = list.FindOrCreatePath(folder);
    list.AddFile(f, deep);
    list.FindOrCreatePath(QStringLiteral("Empty"), deep->Parent());
    const QStringList lines = ListProjectLines(list, QStringLiteral("1"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2], f + QLatin1Char('\t') + folder);
    EXPECT_EQ(lines[3], QLatin1Char('\t') + folder.chopped(2) + QStringLiteral("Empty\\"));
}

// Units that keep their folder on the medium: the same file name in many places, a folder
// unit placed below the top, and a link kept as a link. Saved, loaded back and saved again,
// the list is the same; packed, each lands in its folder, and its project line says so.
TEST_F(ListFileTest, UnitsKeepTheirFoldersThroughSaveLoadAndPacking)
{
    const QString a = files.write("cam/2019/IMG_1.JPG", "aaaa");
    const QString b = files.write("cam/2020/IMG_1.JPG", "bb");
    files.write("cam/2020/Trip/x.jpg", "x");
    ASSERT_EQ(::symlink("IMG_1.JPG", QFile::encodeName(files.file("cam/2019/latest")).constData()), 0);
    list.Tree().BeginUpdate();
    EXPECT_EQ(list.AddFoundFile(a, nullptr, 4, u"2019"), AddResult::Added);
    EXPECT_EQ(list.AddFoundFile(b, nullptr, 2, u"2020"), AddResult::Added);
    EXPECT_EQ(list.AddFoundFile(b, nullptr, 2, u"2020"), AddResult::Duplicate) << "one place, taken twice";
    EXPECT_EQ(list.AddLink(files.file("cam/2019/latest"), nullptr, u"2019"), AddResult::Added);
    EXPECT_TRUE(WalkFolder(list, files.file("cam/2020/Trip"), {}, WalkUnit{"2020", true}));
    list.Tree().EndUpdate();
    ASSERT_EQ(list.Tree().TopLevelCount(), 4);

    const QStringList lines = ListProjectLines(list, "1");
    EXPECT_EQ(lines.mid(2), (QStringList{a + "\t\\2019\\", b + "\t\\2020\\", files.file("cam/2019/latest") + "\t\\2019\\\tlink",
                                         files.file("cam/2020/Trip/x.jpg") + "\t\\2020\\\\Trip\\"}));
    ASSERT_TRUE(SaveListFile(list, files.file("list.pwp"), "1"));
    ASSERT_TRUE(LoadProject(loaded, files.file("list.pwp")));
    EXPECT_EQ(Dump(loaded), Dump(list));
    EXPECT_EQ(ListProjectLines(loaded, "1"), lines);
    EXPECT_EQ(loaded.Tree().TopLevel(3)->Target(), u"2020");

    // Grouping a unit puts it where the group goes.
    const TreeNode* group = loaded.Group({loaded.Tree().TopLevel(0)}, "G");
    ASSERT_TRUE(group && group->GetFirstChild());
    EXPECT_TRUE(group->GetFirstChild()->Target().isEmpty());
    EXPECT_EQ(ListProjectLines(loaded, "1").last(), a + "\tG\\");
}
