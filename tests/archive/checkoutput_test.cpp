/*
 * Tests the parser for xorriso's packet output from an MD5 check: which files mismatched or could
 * not be read, the per-file MD5 list, and flags for a loaded or damaged tree, missing checksums
 * and other errors. It also tests the helpers that unquote xorriso's quoted words and decode its
 * octal escapes. One test feeds a full recorded run with awkward file names, and the others feed
 * small hand-made packets.
 */
#include "archive/checkoutput.h"

#include <gtest/gtest.h>

using namespace fardello::archive;

namespace {

// What xorriso 1.5.4 printed checking an image whose files with awkward names were damaged,
// then listing their MD5s and the files (-pkt_output on, -backslash_codes encode_output).
const char RealOutput[] =
    "I:1: xorriso : NOTE : Loading ISO image tree from LBA 0\n"
    "I:1: xorriso : UPDATE :       6 nodes read in 1 seconds\n"
    "I:1: Drive current: -indev 'bad4.iso'\n"
    "I:1: Media current: stdio file, overwriteable\n"
    "I:1: Volume id    : 'X'\n"
    "R:1: MD5 MISMATCH: '/back\\\\slash'\n"
    "R:1: MD5 MISMATCH: '/bad\\377'\n"
    "R:1: MD5 MISMATCH: '/it'\"'\"'s \"q\"'\n"
    "R:1: MD5 MISMATCH: '/new\\nline'\n"
    "I:1: libburn : SORRY : Read start address 5000s larger than number of readable blocks 384\n"
    "I:1: libisofs: FAILURE : Read error occurred with IsoDataSource\n"
    "R:1: NOT READABLE: '/zbig'\n"
    "R:1: Mismatch detected between file contents and MD5 checksums.\n"
    "R:1: Encountered errors other than non-match during MD5 checking.\n"
    "I:1: xorriso : SORRY : Event triggered by MD5 comparison mismatch\n"
    "R:1: 92eb5ffee6ae2fec3ad71c777531578f  /back\\134slash\n"
    "R:1: 8277e0910d750195b448797616e091ad  /bad\\377\n"
    "R:1: 0cc175b9c0f1b6a831c399e269772661  /it\\047s\\040\\042q\\042\n"
    "R:1: 4a8a08f09d37b73795649038408b5f33  /new\\012line\n"
    "R:1: '/back\\\\slash'\n"
    "R:1: '/bad\\377'\n"
    "R:1: '/it'\"'\"'s \"q\"'\n"
    "R:1: '/new\\nline'\n"
    "R:1: '/zbig'\n";

TEST(CheckOutputTest, ReadsWhatXorrisoSaysOfADamagedImage)
{
    const CheckOutput out = ParseCheckOutput(RealOutput);
    // The tree counts as loaded when a Volume id line appears; in the unloadable-tree case there
    // is none and loaded is false.
    EXPECT_TRUE(out.loaded);
    EXPECT_FALSE(out.treeDamaged);
    EXPECT_FALSE(out.noChecksums);
    // Set by the line about errors other than non-match, which comes after the unreadable /zbig.
    EXPECT_TRUE(out.otherErrors);
    // Decoded names: a doubled backslash gives one backslash, \377 the byte 0xFF, the '"'"'
    // sequence an apostrophe, and \n a newline. The MD5 list spells the same names with
    // three-digit octal escapes, and they decode to the same keys.
    const std::vector<std::string> damaged{"/back\\slash", "/bad\xff", "/it's \"q\"", "/new\nline"};
    EXPECT_EQ(out.mismatched, damaged);
    EXPECT_EQ(out.unreadable, std::vector<std::string>{"/zbig"});
    std::vector<std::string> all = damaged;
    all.push_back("/zbig");
    EXPECT_EQ(out.files, all);
    ASSERT_EQ(out.md5s.size(), 4u);
    // Digests are parsed from hex into bytes: "0cc1..." starts with 0x0c, and "...5f33" ends with
    // 0x33.
    EXPECT_EQ(out.md5s.at("/it's \"q\"")[0], 0x0c);
    EXPECT_EQ(out.md5s.at("/new\nline")[15], 0x33);
    EXPECT_EQ(out.messages.size(), 3u);
}

TEST(CheckOutputTest, TellsAnUnloadableTreeAndMissingChecksums)
{
    const CheckOutput tree = ParseCheckOutput(
        "I:1: libisofs: FAILURE : Image loading aborted due to MD5 mismatch of image tree data\n"
        "I:1: xorriso : FAILURE : Cannot read ISO image tree\n");
    EXPECT_FALSE(tree.loaded);
    EXPECT_TRUE(tree.treeDamaged);
    const CheckOutput none = ParseCheckOutput(
        "I:1: Volume id    : 'X'\n"
        "R:1: Not a single file with MD5 checksum was found. (There is no MD5 checksum array loaded.)\n");
    EXPECT_TRUE(none.loaded);
    EXPECT_TRUE(none.noChecksums);
}

TEST(CheckOutputTest, JoinsPacketsThatGoOnAndSkipsNoise)
{
    // R:0 marks a packet that goes on and R:1 its end, so the first three lines join with no
    // newline into '/longer name.txt'. The '/cut' packet is broken off by an I: line and dropped.
    // The garbage line is skipped, a digest with non-hex characters gives no MD5, and the last
    // packet counts even without a final R:1 or newline.
    const CheckOutput out = ParseCheckOutput("R:0: MD5 MISMATCH: '/long\n"
                                             "R:0: er name\n"
                                             "R:1: .txt'\n"
                                             "R:0: MD5 MISMATCH: '/cut\n"
                                             "I:1: Volume id    : 'X'\n"
                                             "garbage line\n"
                                             "R:1: 0123456789abcdefXXXXXXXXXXXXXXXX  /bad-hex\n"
                                             "R:0: '/last'");
    EXPECT_EQ(out.mismatched, (std::vector<std::string>{"/longer name.txt"}));
    EXPECT_TRUE(out.loaded);
    EXPECT_TRUE(out.md5s.empty());
    // Only the bare quoted-word line lands in files; the joined MD5 MISMATCH line is listed as
    // mismatched, not as a file.
    EXPECT_EQ(out.files, std::vector<std::string>{"/last"});
}

TEST(CheckOutputTest, UnquotesXorrisoWords)
{
    struct Case {
        const char* word;
        std::optional<std::string> text;
    };
    // Inside quotes, backslash codes are decoded, \101 being octal 65, 'A'. An unclosed quote, a
    // bare word or an empty string gives no text.
    const Case cases[] = {
        {"'/a b'", "/a b"},
        {"'/it'\"'\"'s'", "/it's"},
        {"'\\t\\n\\\\\\101'", "\t\n\\A"},
        {"'/x\\q'", "/x\\q"}, // an unknown code stays as it is
        {"'/open", std::nullopt},
        {"/bare", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnquoteXorrisoWord(c.word), c.text) << c.word;
    // Only three-digit octal codes are decoded: \040 becomes a space and \134 a backslash, while
    // the two-digit \12 is kept as the three characters backslash, 1, 2.
    EXPECT_EQ(UnescapeOctal("/a\\040b\\134\\12"), "/a b\\\\12");
}

} // namespace
