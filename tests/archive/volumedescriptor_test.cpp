/*
 * Tests reading an ISO 9660 volume's identity in three ways. ReadVolumeIdentity runs on an image
 * made by MakeImage and on unusable files. ParseVolumeDescriptors runs on descriptor sequences
 * built in memory, and VolumeTimeDigits formats a time. Descriptor and Primary lay out 2048-byte
 * descriptors at fixed offsets: a type byte, "CD001", version 1, then the volume id, block count,
 * block size and creation time.
 */
#include "archive/volumedescriptor.h"
#include "archivefixture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace fardello::archive;
using namespace fardello::archive::test;

namespace {

std::string Descriptor(unsigned char type)
{
    // One descriptor fills one 2048-byte sector. The type is at byte 0, the standard identifier at
    // bytes 1 to 5 and the version at byte 6.
    std::string d(2048, '\0');
    d[0] = char(type);
    d.replace(1, 5, "CD001");
    d[6] = 1;
    return d;
}

std::string Primary(const std::string& volumeId, const std::string& created)
{
    std::string d = Descriptor(1);
    // The volume id is padded with spaces, or cut, to exactly 32 bytes at offset 40. The 16
    // creation digits go at offset 813.
    d.replace(40, 32, (volumeId + std::string(32, ' ')).substr(0, 32));
    d.replace(813, 16, created);
    d[80] = 0x10; // 16 blocks
    // Read little-endian, 0x00 then 0x08 gives 0x0800.
    d[128] = 0x00;
    d[129] = 0x08; // 2048 bytes a block
    return d;
}

TEST(VolumeDescriptorTest, ReadsTheIdentityOfARealImage)
{
    TestDir dir;
    dir.write("src/a.txt", "hello");
    const QString iso = dir.file("a.iso");
    // An empty QString from MakeImage means the image was made.
    ASSERT_EQ(MakeImage(dir.file("src"), iso, QStringLiteral("FDL_CD3_0042"), "2025031415265358"), QString());
    std::string error;
    const std::optional<VolumeIdentity> v = ReadVolumeIdentity(Bytes(iso), error);
    ASSERT_TRUE(v) << error;
    EXPECT_EQ(v->volumeId, "FDL_CD3_0042");
    EXPECT_EQ(v->created, "2025031415265358");
    EXPECT_EQ(v->blockSize, 2048);
    // xorriso pads the image file past the volume.
    EXPECT_GT(v->blocks, 16);
    EXPECT_LE(v->blocks * 2048, QFileInfo(iso).size());

    // 40000 bytes reach past sector 16 at byte 32768, so a whole descriptor can be read, but it
    // lacks the magic.
    EXPECT_FALSE(ReadVolumeIdentity(Bytes(dir.write("text.iso", QByteArray(40000, 'x'))), error));
    EXPECT_NE(error.find("not an ISO 9660"), std::string::npos) << error;
    // When the file cannot be read, the error names the file.
    EXPECT_FALSE(ReadVolumeIdentity(Bytes(dir.file("none.iso")), error));
    EXPECT_NE(error.find("none.iso"), std::string::npos) << error;
}

TEST(VolumeDescriptorTest, FindsThePrimaryDescriptorOfTheSet)
{
    struct Case {
        const char* name;
        std::string data;
        std::optional<std::string> volumeId;
        std::string created;
    };
    // A type 255 terminator ends the set, so a primary after it is never reached. Digits that are
    // all zeros or not digits give an empty creation time. Data shorter than one 2048-byte sector
    // yields nothing.
    const Case cases[] = {
        {"primary", Primary("DISC", "2025010112000000") + Descriptor(255), "DISC", "2025010112000000"},
        {"after a boot record", Descriptor(0) + Primary("BOOT", "2025010112000000"), "BOOT", "2025010112000000"},
        {"no time", Primary("X", std::string(16, '0')), "X", ""},
        {"garbage time", Primary("X", "20250101120000ab"), "X", ""},
        {"terminator first", Descriptor(255) + Primary("LATE", "2025010112000000"), std::nullopt, ""},
        {"no magic", std::string(4096, 'A'), std::nullopt, ""},
        {"cut short", Primary("X", "2025010112000000").substr(0, 2000), std::nullopt, ""},
        {"empty", "", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const std::optional<VolumeIdentity> v = ParseVolumeDescriptors(c.data);
        ASSERT_EQ(v.has_value(), c.volumeId.has_value()) << c.name;
        if (v) {
            EXPECT_EQ(v->volumeId, *c.volumeId) << c.name;
            EXPECT_EQ(v->created, c.created) << c.name;
        }
    }
}

TEST(VolumeDescriptorTest, VolumeTimeDigitsAreUtc)
{
    EXPECT_EQ(VolumeTimeDigits(0, 0), "1970010100000000");
    // 1735732800 is 2025-01-01 12:00:00 UTC. Adding 59 seconds and passing 7 gives the time digits
    // 120059 followed by 07.
    EXPECT_EQ(VolumeTimeDigits(1735732800 + 59, 7), "2025010112005907");
}

} // namespace
