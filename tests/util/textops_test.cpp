/*
 * Checks the text helpers: case-insensitive search and prefix tests, field counting over a set of
 * separator characters, percent encoding, file names stripped of their extension, and yes/no text.
 */
#include "util/textops.h"

#include <gtest/gtest.h>

using namespace fardello;

TEST(TextOps, CaseInsensitiveTests)
{
    EXPECT_TRUE(ContainsText("fardello", "Tarnwell FARDELLO 1.0"));
    EXPECT_FALSE(ContainsText("", "anything")) << "an empty part never occurs";
    EXPECT_FALSE(ContainsText("longer than text", "text"));
    EXPECT_TRUE(StartsText("Tarnwell Fardello", "tarnwell"));
    EXPECT_TRUE(StartsText("abc", ""));
    EXPECT_FALSE(StartsText("ab", "abc"));
    EXPECT_EQ(RemovePrefix("https://host", "HTTPS://"), "host");
    EXPECT_EQ(RemovePrefix("http://host", "https://"), "http://host");
}

TEST(TextOps, CountFields)
{
    EXPECT_EQ(CountFields("2.26", "."), 2);
    EXPECT_EQ(CountFields("", "."), 0);
    EXPECT_EQ(CountFields("a,b;c", ",;"), 3);
    // Fields are the pieces between separators, so two separators with nothing around them give
    // three empty fields.
    EXPECT_EQ(CountFields("..", "."), 3);
}

TEST(TextOps, UrlEncode)
{
    EXPECT_EQ(UrlEncode("A b~"), "A%20b%7E");
    EXPECT_EQ(UrlEncode("az-AZ_09."), "az-AZ_09.");
    // Each byte at or above 0x80 and each reserved sign is escaped on its own, in upper-case hex.
    EXPECT_EQ(UrlEncode("\xC3\xA9/&"), "%C3%A9%2F%26");
}

TEST(TextOps, FileNameWithoutExt)
{
    EXPECT_EQ(FileNameWithoutExt(R"(C:\x\setup.old.exe)"), "setup.old");
    EXPECT_EQ(FileNameWithoutExt(R"(C:\x\README)"), "README");
    // A name whose only dot comes first counts as all extension, so nothing is left.
    EXPECT_EQ(FileNameWithoutExt(R"(C:\x\.profile)"), "");
    EXPECT_EQ(FileNameWithoutExt("/home/u/fardello.tar.gz"), "fardello.tar");
    EXPECT_EQ(BoolToYesNo(true), "Yes");
    EXPECT_EQ(BoolToYesNo(false), "No");
}
