/*
 * Tests KnownFiles, an index built from a Catalog, against a fixture of three recorded media, the
 * third of which is forgotten. Lookups by folder and name, or by whole path, with size and time,
 * must return the ids of the live media that hold the file. Roots passed to the constructor limit
 * which paths are loaded, matching at folder boundaries. Size and content lookups (size plus MD5)
 * still see the whole catalog, except forgotten media.
 */
#include "archive/knownfiles.h"
#include "archivefixture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace fardello::archive;
using namespace fardello::archive::test;

namespace {

// Builds a FileRecord whose MD5 is made from md5First alone, so files given the same md5First
// share content.
FileRecord File(const std::string& source, int64_t size, int64_t mtime, uint8_t md5First = 0)
{
    FileRecord f;
    // The path keeps the last slash: "/home/me/sub/b.jpg" gives "/b.jpg". A source without a slash
    // makes rfind return npos, and substr then throws std::out_of_range.
    f.path = source.substr(source.rfind('/'));
    f.source = source;
    f.size = size;
    f.mtimeNs = mtime;
    f.md5 = Md5{md5First};
    return f;
}

class KnownFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        catalog = Catalog::Open(Bytes(dir.file("catalog.sqlite")), true);
        // The first and second media hold /home/me/a.jpg with the same size, time and MD5, so it
        // is found on both. /home/meat/c.jpg starts with the string "/home/me" but lies in another
        // folder, which the roots test relies on.
        first = catalog->Record(SampleMedium("CD 1", "A"), {File("/home/me/a.jpg", 10, 100, 1), File("/home/me/sub/b.jpg", 20, 200, 2),
                                                            File("/home/meat/c.jpg", 30, 300, 3)});
        second = catalog->Record(SampleMedium("CD 2", "B"), {File("/home/me/a.jpg", 10, 100, 1), File("/srv/d.bin", 40, 400, 4)});
        gone = catalog->Record(SampleMedium("CD 3", "C"), {File("/srv/e.bin", 50, 500, 5)});
        // e.bin is only on this medium, so forgetting the medium must drop it from Count and from
        // every lookup.
        catalog->Forget(gone, 1);
    }
    TestDir dir;
    std::unique_ptr<Catalog> catalog;
    // Medium ids returned by Record. They are known only once SetUp has run.
    int64_t first = 0, second = 0, gone = 0;
};

TEST_F(KnownFilesTest, AFileMatchesByPathSizeAndTimeOnMediaNotForgotten)
{
    const KnownFiles known(*catalog);
    // Three records on the first medium plus two on the second make 5. a.jpg counts once for each
    // medium, and e.bin does not count.
    EXPECT_EQ(known.Count(), 5u);
    struct Case {
        const char* folder;
        const char* name;
        int64_t size, mtime;
        std::vector<int64_t> media;
    };
    const Case cases[] = {
        {"/home/me", "a.jpg", 10, 100, {1, 2}}, // on two media
        {"/home/me/sub", "b.jpg", 20, 200, {1}},
        {"/home/me", "a.jpg", 11, 100, {}}, // grown
        {"/home/me", "a.jpg", 10, 101, {}}, // touched
        {"/home/me", "A.jpg", 10, 100, {}},
        {"/srv", "e.bin", 50, 500, {}}, // its medium is forgotten
        {"/srv", "d.bin", 40, 400, {2}},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> media;
        EXPECT_EQ(known.Find(c.folder, c.name, c.size, c.mtime, media), !c.media.empty()) << c.folder << '/' << c.name;
        std::vector<int64_t> expected;
        for (int64_t k : c.media)
            expected.push_back(k == 1 ? first : second);
        EXPECT_EQ(media, expected) << c.folder << '/' << c.name;
        std::vector<int64_t> whole;
        // The single-path form must agree with the folder-and-name form for every case.
        EXPECT_EQ(known.Find(std::string(c.folder) + '/' + c.name, c.size, c.mtime, whole), !c.media.empty());
    }
}

TEST_F(KnownFilesTest, RootsLimitWhatIsLoaded)
{
    // "/home/me" takes its own files and not those of "/home/meat".
    const KnownFiles known(*catalog, {"/home/me/", "/srv/d.bin"});
    // Both copies of a.jpg, b.jpg and d.bin make 4. A root can be a folder with a trailing slash
    // or a single file.
    EXPECT_EQ(known.Count(), 4u);
    std::vector<int64_t> media;
    EXPECT_FALSE(known.Find("/home/meat", "c.jpg", 30, 300, media));
    EXPECT_TRUE(known.Find("/srv", "d.bin", 40, 400, media));
    EXPECT_EQ(KnownFiles(*catalog, {"/"}).Count(), 5u);
}

TEST_F(KnownFilesTest, ContentMatchesBySizeAndMd5)
{
    const KnownFiles known(*catalog, {"/nowhere"});
    EXPECT_EQ(known.Count(), 0u);
    // Sizes come from the whole catalog, whatever the roots.
    EXPECT_TRUE(known.SizeRecorded(30));
    EXPECT_FALSE(known.SizeRecorded(31));
    EXPECT_FALSE(known.SizeRecorded(50)); // only on the forgotten medium
    std::vector<int64_t> media;
    EXPECT_TRUE(known.FindContent(10, Md5{1}, media));
    EXPECT_EQ(media, (std::vector<int64_t>{first, second}));
    media.clear();
    // MD5 1 goes with size 10 and MD5 2 with size 20, so this pair fails: size and MD5 must both
    // match.
    EXPECT_FALSE(known.FindContent(10, Md5{2}, media));
    EXPECT_FALSE(known.FindContent(50, Md5{5}, media));
    EXPECT_TRUE(media.empty());
}

} // namespace
