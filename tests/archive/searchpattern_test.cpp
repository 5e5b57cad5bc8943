#include "archive/searchpattern.h"

#include <gtest/gtest.h>

using namespace fardello::archive;

namespace {

TEST(SearchPatternTest, MatchesSubstringsNamesAndPaths)
{
    struct Case {
        const char* pattern;
        bool ignoreCase;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"lac", false, "/Photos/Été au lac.JPG", true},
        {"LAC", false, "/Photos/Été au lac.JPG", false},
        {"LAC", true, "/Photos/Été au lac.JPG", true},
        {"été", true, "/Photos/Été au lac.JPG", true},
        {"ΣΟΦΊΑ", true, "/σοφία.txt", true},
        {"Photos/É", false, "/Photos/Été au lac.JPG", true}, // no wildcard: a substring, slashes and all
        {"*.jpg", false, "/a/b.jpg", true},
        {"*.jpg", false, "/a.jpg/b.png", false}, // a name pattern sees the name alone
        {"b.jp?", false, "/a/b.jpg", true},
        {"?.jpg", false, "/a/bb.jpg", false},
        {"[ab].jpg", false, "/x/b.jpg", true},
        {"[!ab].jpg", false, "/x/b.jpg", false},
        {"[^ab].jpg", false, "/x/c.jpg", true},
        {"[]].txt", false, "/x/].txt", true},
        {"[a-c]*", false, "/x/bravo", true},
        {"[a-c]*", false, "/x/delta", false},
        {"[abc", false, "/x/[abc", true}, // an unclosed bracket stands for itself
        {"a\\*b", false, "/x/a*b", true},
        {"a\\*b", false, "/x/axb", false},
        {"2019/*.jpg", false, "/Photos/2019/x/y.jpg", true}, // * crosses folders in a path pattern
        {"2019/*.jpg", false, "/Photos/12019/y.jpg", false}, // but the folder starts at a slash
        {"/Photos/*", false, "/Photos/a", true},
        {"/Photos/*", false, "/Old/Photos/a", false},
        {"*/a*", false, "/x/abc", true},
        {"*a*a*a*a*a*b", false, "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"", false, "/anything", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchPattern(c.pattern, c.ignoreCase).Matches(c.path), c.matches)
            << c.pattern << (c.ignoreCase ? " -i " : " ") << c.path;
}

TEST(SearchPatternTest, NamesThatAreNotUtf8AreMatchedByteForByte)
{
    const std::string name = "/x/caf\xe9.txt"; // Latin-1
    EXPECT_TRUE(SearchPattern("caf\xe9", false).Matches(name));
    EXPECT_TRUE(SearchPattern("CAF\xe9", true).Matches(name));
    EXPECT_FALSE(SearchPattern("café", false).Matches(name));
    EXPECT_EQ(DecodeUtf8("a\xe9\xc3\xa9"), (std::u32string{U'a', 0xDCE9, U'é'}));
    EXPECT_EQ(DecodeUtf8("\xc0\xaf"), (std::u32string{0xDCC0, 0xDCAF})); // an overlong '/'
}

// The index query holds trigrams of the literal parts only; every path the pattern matches
// must hold them (the index may let more through, never fewer).
TEST(SearchPatternTest, TheIndexQueryComesFromTheLiteralParts)
{
    struct Case {
        const char* pattern;
        const char* query;
    };
    const Case cases[] = {
        {"lac", "\"lac\""},
        {"ab", ""},
        {"*.jpg", "\".jp\" AND \"jpg\""},
        {"a?b*c", ""},
        {"IMG_[0-9]*.JPG", "\"IMG\" AND \"MG_\" AND \".JP\" AND \"JPG\""},
        {"say \"hi\"", "\"say\" AND \"ay \" AND \"y \"\"\" AND \" \"\"h\" AND \"\"\"hi\" AND \"hi\"\"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchPattern(c.pattern, false).IndexQuery(), c.query) << c.pattern;
}

} // namespace
