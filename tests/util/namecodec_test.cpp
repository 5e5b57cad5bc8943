#include "util/namecodec.h"

#include <gtest/gtest.h>

#include <random>

using namespace fardello;

// Every byte string survives decode -> encode, valid UTF-8 or not.
TEST(NameCodec, BytesRoundTrip)
{
    const QByteArray cases[] = {
        "plain.txt",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5.mp3",           // valid: é, €, a 4-byte emoji
        "latin1-caf\xE9.txt",                                      // Latin-1 é
        "\xFF\xFE\x80\xBF",                                        // never valid
        "\xC0\xAF overlong",                                       // overlong '/'
        "\xED\xA0\x80 encoded surrogate",                          // UTF-8 of U+D800
        "\xF4\x90\x80\x80 past U+10FFFF",
        "truncated \xE2\x82",
        "\xF0\x90\x82\x80\xDC",                                    // U+10080 (pair ending DC80) then a stray byte
    };
    for (const QByteArray& bytes : cases)
        EXPECT_EQ(EncodeFileName(DecodeFileName(bytes)), bytes) << bytes.toHex().constData();

    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        QByteArray bytes(1 + int(rng() % 12), '\0');
        for (char& b : bytes)
            b = char(1 + rng() % 255);
        ASSERT_EQ(EncodeFileName(DecodeFileName(bytes)), bytes) << bytes.toHex().constData();
    }
}

TEST(NameCodec, ValidUtf8DecodesAsItselfAndInvalidBytesAsEscapes)
{
    EXPECT_EQ(DecodeFileName(QByteArray("caf\xC3\xA9")), QStringLiteral(u"café"));
    EXPECT_FALSE(HasEscapedBytes(DecodeFileName(QByteArray("\xF0\x9F\x8E\xB5"))));
    const QString latin = DecodeFileName(QByteArray("caf\xE9"));
    EXPECT_EQ(latin, QStringLiteral(u"caf") + QChar(char16_t(0xDCE9)));
    EXPECT_TRUE(HasEscapedBytes(latin));
    // A lone surrogate that is no escape has no bytes of its own.
    EXPECT_EQ(EncodeFileName(QString(QChar(char16_t(0xD800)))), QByteArray("\xEF\xBF\xBD"));
}

// The program's arguments are decoded like names, so a path given on the command line keeps
// its bytes (Qt's own argument list would not).
TEST(NameCodec, ArgumentsKeepTheirBytes)
{
    const char* argv[] = {"fardello-pack", "--list", "/tmp/caf\xE9.txt"};
    const QStringList args = DecodeArguments(3, argv);
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[1], "--list");
    EXPECT_EQ(EncodeFileName(args[2]), QByteArray("/tmp/caf\xE9.txt"));
}

// Every break at which the project reader ends a line is refused, as text and as the bytes a
// folder walk sees; what merely looks like one is not.
TEST(NameCodec, ProjectLinesCannotCarryTabsAndLineBreaks)
{
    struct Case {
        QByteArray name; // UTF-8
        bool fits;
    } cases[] = {
        {"/a b/Why?/*.txt", true}, {"a\tb", false}, {"a\rb", false}, {"a\nb", false},
        {"report\f2024.txt", false}, {"a\vb", false},
        {"line\xe2\x80\xa8sep", false}, {"para\xe2\x80\xa9sep", false},
        // U+2027 and U+202A are neighbours, not breaks; a lone E2 80 is no character.
        {"dot\xe2\x80\xa7ok", true}, {"lre\xe2\x80\xaaok", true}, {"cut\xe2\x80", true},
        {"next\xc2\x85line", true}, {"caf\xe9", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitsProjectLine(DecodeFileName(c.name)), c.fits) << c.name.constData();
        EXPECT_EQ(FitsProjectLine(c.name.constData()), c.fits) << c.name.constData();
    }
}
