// Folders of many long names, which Debian 12's xorriso (libisofs 1.5.4) lays out wrongly: the
// trial run finds them, genisoimage writes the medium instead and every file is compared with
// its source; where genisoimage cannot serve either, the medium is refused untouched.

#include "archive/catalog.h"
#include "archive/volumedescriptor.h"
#include "burner/datajob.h"
#include "burnfixture.h"
#include "util/namecodec.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <sys/stat.h>
#include <unistd.h>

using namespace fardello;
using namespace fardello::burntest;

namespace {

class LongNamesTest : public ::testing::Test {
  protected:
    void TearDown() override
    {
        RemoveTree(dir.file("src"));
        RemoveTree(dir.file("out"));
    }

    // 180 files of 220-byte names in one folder: a layout xorriso 1.5.4 cannot write.
    void LongFolder(Medium& m, const QByteArray& prefix = {})
    {
        const QByteArray src = QFile::encodeName(dir.mkdir("src"));
        for (int i = 0; i < 180; ++i) {
            const QByteArray name = prefix + QByteArray::number(1000 + i) + QByteArray(216, 'n');
            const QByteArray data = "file " + QByteArray::number(i) + QByteArray(i * 37, char('a' + i % 26));
            WriteBytes(src + '/' + name, data);
            m.File("Long", DecodeFileName(src + '/' + name));
            expected.append({"/Long/" + name, data});
        }
        // A name that reads like xorriso's report of a difference is only a name.
        const QByteArray odd = "? st_size CONTENT cannot find this file.txt";
        WriteBytes(src + '/' + odd, "odd");
        m.File("Long", DecodeFileName(src + '/' + odd));
        expected.append({"/Long/" + odd, "odd"});
        m.EmptyGroup("Long", "Still empty");
    }

    QString LongFolderProject()
    {
        Medium m;
        LongFolder(m);
        return m.Write(dir.mkdir("out"));
    }

    TestDir dir;
    QList<std::pair<QByteArray, QByteArray>> expected;
};

TEST_F(LongNamesTest, GenisoimageWritesTheImageAndEveryFileIsComparedWithItsSource)
{
    const QString project = LongFolderProject();
    const QString iso = dir.file("out/CD 0.iso");
    const Outcome r = RunPyreburn({"/datafl", project, "/isoonly=" + iso});
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("genisoimage writes this medium instead")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Image written and checked: " + iso));
    ExpectMediumHolds(iso, dir.file("out/x"), expected);
    struct stat st;
    EXPECT_EQ(::stat(QFile::encodeName(dir.file("out/x/Long/Still empty")).constData(), &st), 0);
    EXPECT_EQ(QDir(dir.file("out")).entryList({"CD 0.iso*"}, QDir::Files), QStringList{"CD 0.iso"});
}

TEST_F(LongNamesTest, ADiscTooIsWrittenByGenisoimageAndReadBack)
{
    const QString project = LongFolderProject();
    const QString disc = dir.file("out/disc.img");
    const QString catalog = dir.file("out/catalog.sqlite");
    const Outcome r = RunPyreburn({"--batch", "/datafl", project, "--drive", "stdio:" + disc, "--catalog", catalog});
    ASSERT_EQ(r.code, 0) << r.err.toStdString() << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Disc burnt and checked in stdio:" + disc)) << r.out.toStdString();
    ExpectMediumHolds("stdio:" + disc, dir.file("out/x"), expected);

    // Recorded as the disc says it is; genisoimage wrote no MD5s, so its files have none.
    const auto archive = archive::Catalog::Open(QFile::encodeName(catalog).toStdString(), false);
    const std::vector<archive::MediumInfo> media = archive->Media();
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].record.destination, ("stdio:" + QFile::encodeName(disc)).toStdString());
    std::string error;
    const auto volume = archive::ReadVolumeIdentity(QFile::encodeName(disc).toStdString(), error);
    ASSERT_TRUE(volume) << error;
    EXPECT_EQ(media[0].record.volumeId, volume->volumeId);
    EXPECT_EQ(media[0].record.volumeCreated, volume->created);
    EXPECT_FALSE(volume->created.empty());
    EXPECT_EQ(media[0].files, expected.size());
    archive->ForEachFile(media[0].id, [](const archive::FileEntry& f) { EXPECT_FALSE(f.md5) << f.path; });
}

// The read-back of genisoimage's medium compares contents, not only sizes: a layout with a
// file whose content differs on the medium is caught. (Here by the stand-in genisoimage that
// swaps two files of the same size.)
TEST_F(LongNamesTest, AFileThatDiffersFromItsSourceFailsTheCheck)
{
    Medium m;
    LongFolder(m);
    const QByteArray a = QFile::encodeName(dir.write("src/a.txt", "AAAA"));
    const QByteArray b = QFile::encodeName(dir.write("src/b.txt", "BBBB"));
    m.File("", DecodeFileName(a));
    m.File("", DecodeFileName(b));
    const QString project = m.Write(dir.mkdir("out"));
    // A genisoimage that grafts a.txt from b's file: same sizes, other content.
    const QString bin = dir.mkdir("bin");
    const QString fake = dir.write("bin/genisoimage",
                                   "#!/bin/sh\n"
                                   "prev=\n"
                                   "for a; do\n"
                                   "  if [ \"$prev\" = -path-list ]; then list=$a; fi\n"
                                   "  prev=$a\n"
                                   "done\n"
                                   "sed -i 's#^/a.txt=.*#/a.txt=" + b + "#' \"$list\"\n"
                                   "exec /usr/bin/genisoimage \"$@\"\n");
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess p;
    QProcessEnvironment env = BatchEnvironment();
    env.insert("PATH", bin + ":" + env.value("PATH"));
    p.setProcessEnvironment(env);
    const QString iso = dir.file("out/CD 0.iso");
    p.start(Pyreburn(), WithCatalog({"/datafl", project, "/isoonly=" + iso}));
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(err.contains("1 file differs from its source:\n" + DecodeFileName(a))) << err.toStdString();
    EXPECT_FALSE(QFile::exists(iso));
}

// Where genisoimage cannot serve either, the medium is refused before anything is written, and
// the message gives the length where xorriso starts to fail.
TEST_F(LongNamesTest, WhatGenisoimageCannotTakeIsRefusedWithTheReason)
{
    // Long names that are not UTF-8: genisoimage's Joliet tree cannot take them.
    Medium m;
    LongFolder(m, "\xe9");
    const QString project = m.Write(dir.mkdir("out"));
    const QString disc = dir.file("out/disc.img");
    for (const QStringList& target : {QStringList{"/isoonly=" + dir.file("out/CD 0.iso")},
                                      QStringList{"--batch", "--drive", "stdio:" + disc}}) {
        const Outcome r = RunPyreburn(QStringList{"/datafl", project} + target);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err.contains("a name that is not UTF-8 cannot go into its Joliet tree"))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("about 110 bytes and more")) << r.err.toStdString();
        EXPECT_TRUE(QDir(dir.file("out")).entryList({"CD 0.iso*", "disc.img"}).isEmpty());
    }
}

// genisoimage takes its files from a list of graft points: '=' and '\' in a name are escaped,
// empty folders come from an empty folder of their own.
TEST(GenisoimageList, NamesGoThroughTheGraftPointsExactly)
{
    BurnProject p;
    p.files.push_back({"/s/a=b\\c.txt", "/s/a=b\\c.txt", "/D=x/a=b\\c.txt", 1});
    p.files.push_back({"/s/plain", "/s/plain", "/plain", 1});
    p.emptyFolders.push_back("/E\\mpty");
    EXPECT_EQ(GenisoimagePathList(p, "/tmp/e"),
              "/D\\=x/a\\=b\\\\c.txt=/s/a\\=b\\\\c.txt\n"
              "/plain=/s/plain\n"
              "/E\\\\mpty/=/tmp/e\n");
    EXPECT_EQ(GenisoimageRefusal(p), QString());
    // What it cannot take: a file of 4 GiB or more (one extent each), a name that is not UTF-8.
    p.files.push_back({"/s/big", "/s/big", "/big", 4LL << 30});
    EXPECT_EQ(GenisoimageRefusal(p), "it holds a file of 4 GiB or more (/s/big)");
    p.files.back().size = 0xFFFFF800;
    EXPECT_EQ(GenisoimageRefusal(p), QString());
    p.emptyFolders.push_back("/caf\xe9");
    EXPECT_EQ(GenisoimageRefusal(p),
              QStringLiteral("a name that is not UTF-8 cannot go into its Joliet tree (/caf") +
                  QChar(0xDCE9) + QLatin1Char(')'));
}

} // namespace
