#include "update/zunoversion.h"

#include <gtest/gtest.h>

using namespace fardello;

namespace {

struct ParseCase {
    const char* text;
    const char* expected;
};

// Names the case by its text, so that test names stay the same from build to build.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << '[' << QByteArray(c.text).replace('\n', "\\n").constData() << ']';
}

class ZunoVersionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ZunoVersionParse, ReadsFourNumbers)
{
    EXPECT_EQ(TZunoVersion(GetParam().text).ToText(), QByteArray(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ZunoVersionParse,
    ::testing::Values(ParseCase{"2.27.0.81", "2.27.0.81"}, ParseCase{"2.26", "2.26.0.0"},
                      ParseCase{"2.26.5", "2.26.5.0"}, ParseCase{"", "0.0.0.0"},
                      ParseCase{"7", "7.0.0.0"},
                      // A line break or blank spoils the number it sticks to.
                      ParseCase{"2.26.4.78\n", "2.26.4.0"}, ParseCase{"2.26.4.78 ", "2.26.4.0"},
                      ParseCase{" 2.26.4.78", "0.26.4.78"},
                      // Everything after the third dot is the build.
                      ParseCase{"1.2.3.4.5", "1.2.3.0"},
                      // Numbers outside 0..65535 become 0.
                      ParseCase{"70000.1.0.0", "0.1.0.0"}, ParseCase{"65535.1.0.0", "65535.1.0.0"},
                      ParseCase{"0000002.0.0.0", "2.0.0.0"},
                      ParseCase{"99999999999999999999.1.0.0", "0.1.0.0"},
                      ParseCase{"-1.0.0.5", "0.0.0.5"},
                      ParseCase{"<html><body>Not Found</body></html>", "0.0.0.0"},
                      ParseCase{"1.a.2.b", "1.0.2.0"}, ParseCase{"...", "0.0.0.0"}));

TEST(ZunoVersion, PartsPackTwoNumbersEach)
{
    const TZunoVersion v("2.26.4.78");
    EXPECT_EQ(v.HighPart(), 131098u);
    EXPECT_EQ(v.LowPart(), 262222u);
    const TZunoVersion top("65535.65535.65535.65535");
    EXPECT_EQ(top.HighPart(), 0xFFFFFFFFu);
    EXPECT_EQ(top.LowPart(), 0xFFFFFFFFu);
}

TEST(ZunoVersion, ValidWhenAnyNumberIsAboveZero)
{
    EXPECT_FALSE(TZunoVersion("").IsValid());
    EXPECT_FALSE(TZunoVersion("0.0.0.0").IsValid());
    EXPECT_TRUE(TZunoVersion("0.0.0.1").IsValid());
    // A negative part no longer makes a reply count (or beat every real version).
    EXPECT_FALSE(TZunoVersion("-1.0.0.1").IsNewerThanParts(0xFFFFu, 0));
}

TEST(ZunoVersion, ComparesNumberByNumber)
{
    const TZunoVersion running("2.26.4.78");
    struct Case {
        const char* published;
        bool newer;
    };
    for (const Case c :
         {Case{"2.26.4.79", true}, Case{"2.26.5", true}, Case{"2.27", true}, Case{"3", true},
          Case{"2.26.4.78", false}, Case{"2.26.4", false}, Case{"2.25.99.99", false},
          Case{"70000.1.0.0", false}, Case{"2.26.4.78\n", false}}) {
        const TZunoVersion published(c.published);
        EXPECT_EQ(published.IsNewerThan(running), c.newer) << c.published;
        EXPECT_EQ(published.IsNewerThanParts(running.HighPart(), running.LowPart()), c.newer)
            << c.published;
    }
    // Parts compare as unsigned numbers, the high part first.
    EXPECT_TRUE(TZunoVersion("65535.0.0.0").IsNewerThanParts(0x7FFFFFFFu, 0xFFFFFFFFu));
    EXPECT_FALSE(TZunoVersion("1.0.65535.0").IsNewerThanParts(0x00010001u, 0));
}

} // namespace
