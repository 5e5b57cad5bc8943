#include "burner/burnproject.h"
#include "burnfixture.h"
#include "util/namecodec.h"

#include <QDir>
#include <QScopeGuard>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace fardello;
using namespace fardello::burntest;

namespace {

QList<QByteArray> Targets(const BurnProject& p)
{
    QList<QByteArray> t;
    for (const BurnFile& f : p.files)
        t << f.target;
    return t;
}

TEST(BurnProjectTest, ReadsFilesIntoTheirFoldersAndEmptyGroupsAsFolders)
{
    TestDir dir;
    const QString top = dir.write("top file.txt", "top");
    const QString photo = dir.write("p/IMG 1.jpg", QByteArray(5000, 'j'));
    // A name that is not UTF-8 on disk goes through the project and back to the same bytes.
    const QByteArray latin = QFile::encodeName(dir.path()) + "/lat\xe9in.bin";
    FILE* raw = ::fopen(latin.constData(), "wb");
    ASSERT_TRUE(raw);
    ::fputs("ab", raw);
    ::fclose(raw);
    // Qt cannot name it to remove the folder.
    const auto removeLatin = qScopeGuard([&] { ::unlink(latin.constData()); });

    Medium m;
    m.File("", top);
    m.File("Archive\\Holiday", photo);
    m.File("Archive", DecodeFileName(latin));
    m.EmptyGroup("", "Empty");
    m.EmptyGroup("Archive", "Later");
    QString error;
    const std::optional<BurnProject> p = ReadBurnProject(m.Write(dir.path()), error);
    ASSERT_TRUE(p) << error.toStdString();
    EXPECT_EQ(p->mode, DataMode);
    EXPECT_TRUE(p->problems.isEmpty()) << p->problems.join('\n').toStdString();
    EXPECT_EQ(Targets(*p), (QList<QByteArray>{"/top file.txt", "/Archive/Holiday/IMG 1.jpg",
                                              "/Archive/lat\xe9in.bin"}));
    EXPECT_EQ(p->files[1].size, 5000);
    EXPECT_EQ(p->files[2].diskPath, latin);
    EXPECT_EQ(p->files[2].size, 2);
    EXPECT_EQ(p->emptyFolders, (std::vector<QByteArray>{"/Archive/Later", "/Empty"}));
    EXPECT_EQ(p->TotalBytes(), 3 + 5000 + 2);
}

TEST(BurnProjectTest, TellsWhatCannotBeBurnt)
{
    TestDir dir;
    const QString a = dir.write("one/a.txt", "1");
    const QString a2 = dir.write("two/a.txt", "2");
    const QString b = dir.write("b", "b");
    Medium m;
    m.File("", dir.file("gone.txt"));
    m.File("..", a);
    m.File("Docs", a);
    m.File("Docs", a2); // the same name in the same folder
    m.File("", b);
    m.EmptyGroup("b", "x"); // a folder where a file is
    m.File("", b + QChar(0) + "tail"); // cut at the NUL it would name another file
    // A group no disc can hold is told once, however many files it holds.
    for (int i = 0; i < 1204; ++i)
        m.File("Mix/Set", dir.write(QStringLiteral("mix/%1.wav").arg(i), "m"));
    m.EmptyGroup("Mix/Set", "Later");
    m.File("Top\\Mix/Set", a2);
    QString error;
    const std::optional<BurnProject> p = ReadBurnProject(m.Write(dir.path()), error);
    ASSERT_TRUE(p);
    EXPECT_EQ(Targets(*p), (QList<QByteArray>{"/Docs/a.txt", "/b"}));
    EXPECT_EQ(p->problems,
              (QStringList{"Missing file: " + dir.file("gone.txt"),
                           "1 file in '..' cannot be written: \"..\" cannot be a folder name on a disc",
                           "Two entries want the same place on the disc: /Docs/a.txt",
                           "Two entries want the same place on the disc: /b",
                           "Line 9 holds a NUL character and names no file",
                           "1,204 files in 'Mix/Set' cannot be written: a folder name on a disc "
                           "cannot hold \"/\"",
                           "1 file in 'Top\\Mix/Set' cannot be written: a folder name on a disc "
                           "cannot hold \"/\""}));
}

// A line's source that is no absolute path names an empty group, as the format has it: it is
// never looked up where the burner happens to run, even when a file of that name is there.
TEST(BurnProjectTest, ANameThatIsNoPathIsAnEmptyFolderWhereverTheBurnerRuns)
{
    TestDir dir;
    const QString here = QDir::currentPath();
    const auto back = qScopeGuard([&] { QDir::setCurrent(here); });
    ASSERT_TRUE(QDir::setCurrent(dir.mkdir("cwd")));
    dir.write("cwd/report", "not on the disc");
    dir.write("cwd/Docs/notes", "nor this");
    Medium m;
    m.EmptyGroup("", "report");
    m.EmptyGroup("Docs", "notes");
    QString error;
    const std::optional<BurnProject> p = ReadBurnProject(m.Write(dir.path()), error);
    ASSERT_TRUE(p) << error.toStdString();
    EXPECT_TRUE(p->files.empty());
    EXPECT_EQ(p->emptyFolders, (std::vector<QByteArray>{"/report", "/Docs/notes"}));
    EXPECT_TRUE(p->problems.isEmpty()) << p->problems.join('\n').toStdString();
}

TEST(BurnProjectTest, AudioProjectsAreTracksInOrder)
{
    TestDir dir;
    const QString one = dir.write("1.wav", "RIFF1");
    const QString two = dir.write("2.wav", "RIFF22");
    Medium m(AudioMode);
    m.File("", two);
    m.File("", one);
    m.EmptyGroup("", "Nothing");
    QString error;
    const std::optional<BurnProject> p = ReadBurnProject(m.Write(dir.path()), error);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->mode, AudioMode);
    ASSERT_EQ(p->files.size(), 2u);
    EXPECT_EQ(p->files[0].source, two);
    EXPECT_EQ(p->files[1].source, one);
    EXPECT_TRUE(p->files[0].target.isEmpty());
    EXPECT_TRUE(p->emptyFolders.empty());
    EXPECT_TRUE(p->problems.isEmpty());
}

TEST(BurnProjectTest, AnUnreadableProjectIsRefused)
{
    TestDir dir;
    QString error;
    EXPECT_FALSE(ReadBurnProject(dir.file("none.pwp"), error));
    EXPECT_TRUE(error.contains("none.pwp"));
}

} // namespace
