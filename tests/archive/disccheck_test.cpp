/*
 * Tests checking a written medium with CheckMedium against the image's own MD5s and, when one is
 * recorded, against the catalog's entry for it. The fixture builds a real ISO image with MD5s from
 * three source files, one with quotes and a tab in its name, and opens an empty catalog. Tests
 * then record the image, damage bytes in place or feed a fake xorriso, and inspect the CheckReport
 * and the check stored in the catalog. Record must run before CheckMedium for the report to be
 * tied to a known medium and recorded.
 */
#include "archive/disccheck.h"
#include "archivefixture.h"
#include "support/tempdir.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>

using namespace fardello::archive;
using namespace fardello::archive::test;

namespace {

// A real image of three files (one with an awkward name), written with MD5s.
class DiscCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.write("src/a.txt", "hello\n");
        dir.write("src/sub/big.bin", QByteArray(100000, 'b'));
        dir.write("src/sub/it's \"odd\"\tname", "odd\n");
        iso = dir.file("disc.iso");
        // MakeImage returns an empty string on success, or its error text otherwise.
        ASSERT_EQ(MakeImage(dir.file("src"), iso, QStringLiteral("FDL_TEST_1"), created), QString());
        catalog = Catalog::Open(Bytes(dir.file("catalog.sqlite")), true);
    }
    // Records the image under the same volume ID and creation time, which is how a later check
    // finds this medium.
    int64_t Record() { return RecordImage(*catalog, iso, dir.file("src"), "CD 1", "FDL_TEST_1", created); }
    // Damages the first byte of a file's data in the image.
    void Damage(const QString& path)
    {
        const qint64 block = FileBlock(iso, path);
        ASSERT_GT(block, 0) << path.toStdString();
        // ISO 9660 blocks are 2048 bytes, so this is the first byte of the file's data.
        ASSERT_TRUE(FlipByte(iso, block * 2048));
    }

    TestDir dir;
    QString iso;
    const std::string created = "2025010112000042";
    std::unique_ptr<Catalog> catalog;
};

TEST_F(DiscCheckTest, TheMd5sReadBackAreTheFilesOwn)
{
    std::string error;
    // Yields a path-to-digest map, or nothing with the reason left in error.
    const auto md5s = ReadMediumMd5s(Bytes(iso), error);
    ASSERT_TRUE(md5s) << error;
    ASSERT_EQ(md5s->size(), 3u);
    for (const char* path : {"/a.txt", "/sub/big.bin", "/sub/it's \"odd\"\tname"}) {
        const QByteArray digest = QCryptographicHash::hash(ReadAll(dir.file(QStringLiteral("src") + QString::fromUtf8(path))), QCryptographicHash::Md5);
        ASSERT_TRUE(md5s->count(path)) << path;
        // Each digest read back must equal the MD5 of the source file, all 16 bytes.
        EXPECT_EQ(std::memcmp(md5s->at(path).data(), digest.constData(), 16), 0) << path;
    }
}

TEST_F(DiscCheckTest, AnIntactKnownMediumIsRecordedAsChecked)
{
    const int64_t id = Record();
    CheckOptions options;
    // Fixing now makes the stored check time known, 1234.
    options.now = 1234;
    const CheckReport r = CheckMedium(Bytes(iso), catalog.get(), options);
    EXPECT_EQ(r.verdict, CheckVerdict::Intact) << r.failure;
    ASSERT_TRUE(r.medium);
    EXPECT_EQ(r.medium->id, id);
    EXPECT_EQ(r.files, 3);
    EXPECT_EQ(r.withoutMd5, 0);
    EXPECT_TRUE(r.missing.empty() && r.different.empty() && r.unreadable.empty());
    EXPECT_TRUE(r.recorded);
    const auto last = catalog->Medium(id)->lastCheck;
    ASSERT_TRUE(last);
    EXPECT_EQ(last->checkedAt, 1234);
    EXPECT_EQ(last->verdict, CheckVerdict::Intact);
    // The device stored with the check is the path that was checked.
    EXPECT_EQ(last->device, Bytes(iso));
}

TEST_F(DiscCheckTest, ADamagedFileIsNamed)
{
    const int64_t id = Record();
    // The file with the awkward name is reported by its decoded name.
    Damage(QStringLiteral("/sub/it's \"odd\"\tname"));
    const CheckReport r = CheckMedium(Bytes(iso), catalog.get());
    EXPECT_EQ(r.verdict, CheckVerdict::Damaged);
    EXPECT_EQ(r.different, std::vector<std::string>{"/sub/it's \"odd\"\tname"});
    EXPECT_TRUE(r.missing.empty());
    const auto last = catalog->Medium(id)->lastCheck;
    ASSERT_TRUE(last);
    EXPECT_EQ(last->verdict, CheckVerdict::Damaged);
    EXPECT_EQ(last->different, 1);
}

TEST_F(DiscCheckTest, TheCatalogTellsMissingAndReplacedFiles)
{
    std::string error;
    // Records a medium whose MD5s come from the image itself, so only the changes made below
    // differ.
    auto md5s = *ReadMediumMd5s(Bytes(iso), error);
    std::vector<FileRecord> files;
    for (const auto& [path, md5] : md5s)
        files.push_back({path, "/src" + path, 1, 1, md5});
    // Flipping the lowest bit of the first digest byte makes the recorded MD5 differ from the
    // image's.
    files[0].md5->at(0) ^= 1; // the image's own MD5 is not what was recorded
    // Recorded but not on the image, so the check must report it as missing.
    files.push_back({"/gone.txt", "/src/gone.txt", 1, 1, std::nullopt});
    MediumRecord m = SampleMedium("CD 1", "FDL_TEST_1", created);
    catalog->Record(m, files);
    const CheckReport r = CheckMedium(Bytes(iso), catalog.get());
    EXPECT_EQ(r.verdict, CheckVerdict::Damaged);
    EXPECT_EQ(r.missing, std::vector<std::string>{"/gone.txt"});
    EXPECT_EQ(r.different, std::vector<std::string>{files[0].path});
}

TEST_F(DiscCheckTest, AnUnknownMediumIsCheckedAgainstItsOwnMd5s)
{
    // Nothing is recorded, so the verdict rests on the image's own MD5s and nothing is stored.
    CheckReport r = CheckMedium(Bytes(iso), catalog.get());
    EXPECT_EQ(r.verdict, CheckVerdict::Intact);
    EXPECT_FALSE(r.medium);
    EXPECT_FALSE(r.recorded);
    ASSERT_TRUE(r.volume);
    EXPECT_EQ(r.volume->volumeId, "FDL_TEST_1");
    Damage(QStringLiteral("/a.txt"));
    // With no catalog at all the check still runs and names the damaged file.
    r = CheckMedium(Bytes(iso), nullptr);
    EXPECT_EQ(r.verdict, CheckVerdict::Damaged);
    EXPECT_EQ(r.different, std::vector<std::string>{"/a.txt"});
}

// A file whose data lies past the end of the disc cannot be read. Its directory record is
// changed, so the tree fails its own checksum too: both are told.
TEST_F(DiscCheckTest, AnUnreadableFileAndADamagedTreeAreTold)
{
    Record();
    QByteArray image = ReadAll(iso);
    const qint64 block = FileBlock(iso, QStringLiteral("/sub/big.bin"));
    ASSERT_GT(block, 0);
    // The records of big.bin (ISO 9660, Rock Ridge and Joliet trees) point at block 5000.
    int changed = 0;
    // ISO 9660 stores a record's start block as four bytes low-first, then the same four
    // high-first, with its size following the same way. 100000 is 0x186A0, so its first two bytes
    // are a0 86.
    for (qsizetype at = 0; at + 10 <= image.size(); ++at) {
        const auto* p = reinterpret_cast<const unsigned char*>(image.constData() + at);
        const quint32 le = p[0] | p[1] << 8 | p[2] << 16 | quint32(p[3]) << 24;
        const quint32 be = p[7] | p[6] << 8 | p[5] << 16 | quint32(p[4]) << 24;
        if (le == quint32(block) && be == quint32(block) && p[8] == 0xa0 && p[9] == 0x86) { // size 100000 follows
            // 5000 is 0x1388: the low-first copy gets 88 13 and the high-first copy 13 88 in its
            // last two bytes. The upper two bytes keep the original block's, which are zero for
            // any block under 65536.
            image[at] = char(0x88);
            image[at + 1] = char(0x13);
            image[at + 6] = char(0x13);
            image[at + 7] = char(0x88);
            ++changed;
        }
    }
    ASSERT_GT(changed, 0);
    QFile out(iso);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(image);
    out.close();
    const CheckReport r = CheckMedium(Bytes(iso), catalog.get());
    EXPECT_EQ(r.verdict, CheckVerdict::Damaged) << r.failure;
    EXPECT_TRUE(r.treeDamaged);
    EXPECT_EQ(r.unreadable, std::vector<std::string>{"/sub/big.bin"});
}

// A drive that keeps xorriso quiet for minutes must not keep a Cancel waiting: xorriso is
// stopped and nothing is recorded.
TEST_F(DiscCheckTest, ACancelIsHeardWhileXorrisoIsQuiet)
{
    const QString quiet = dir.write("quiet-xorriso", "#!/bin/sh\nexec sleep 600\n");
    ASSERT_TRUE(QFile::setPermissions(quiet, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    Record();
    CheckOptions options;
    options.xorriso = Bytes(quiet);
    int asked = 0;
    // Cancel answers true on its third call, so CheckMedium must be asking while xorriso is still
    // silent.
    options.cancelled = [&asked] { return ++asked > 2; };
    const CheckReport r = CheckMedium(Bytes(iso), catalog.get(), options);
    EXPECT_EQ(r.verdict, CheckVerdict::Failed);
    EXPECT_EQ(r.failure, "cancelled");
    EXPECT_FALSE(r.recorded);
    // A cancelled check leaves no check stored for the medium.
    EXPECT_FALSE(catalog->Media().front().lastCheck.has_value());
}

TEST_F(DiscCheckTest, WhatCannotBeCheckedFails)
{
    const QString plain = dir.file("plain.iso");
    // The last argument false builds an image without MD5s, for the "no MD5s" case.
    ASSERT_EQ(MakeImage(dir.file("src"), plain, QStringLiteral("PLAIN"), "2025010112000000", false), QString());
    struct Case {
        const char* name;
        std::string device;
        std::string xorriso;
        const char* says;
    };
    // Each failure must be told in words: a missing device by its file name, and a xorriso that
    // cannot be started by "cannot run".
    const Case cases[] = {
        {"no MD5s", Bytes(plain), "xorriso", "no MD5"},
        {"not an image", Bytes(dir.write("text.iso", QByteArray(50000, 't'))), "xorriso", "not an ISO 9660"},
        {"nothing there", Bytes(dir.file("none.iso")), "xorriso", "none.iso"},
        {"no xorriso", Bytes(iso), "/nonexistent/xorriso", "cannot run"},
    };
    for (const Case& c : cases) {
        CheckOptions options;
        options.xorriso = c.xorriso;
        const CheckReport r = CheckMedium(c.device, catalog.get(), options);
        EXPECT_EQ(r.verdict, CheckVerdict::Failed) << c.name;
        EXPECT_NE(r.failure.find(c.says), std::string::npos) << c.name << ": " << r.failure;
    }
}

} // namespace
