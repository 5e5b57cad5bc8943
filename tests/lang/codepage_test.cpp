/*
 * Tests the two code-page helpers: DecodeCharsetText turns bytes into a QString by the code page
 * of a character-set number, and EncodeCharsetText writes a QString into an output array and
 * returns whether every character could be written. Each case is checked both ways, so the encoder
 * must give back exactly the bytes the decoder read.
 */
#include "lang/codepage.h"

#include <gtest/gtest.h>

using namespace fardello;

namespace {

// One round-trip case: a character-set number, its bytes as a C string and the same text in
// UTF-16.
struct Case {
    quint8 charset;
    const char* bytes;
    const char16_t* text;
};

} // namespace

TEST(CodePage, PackTextsReadAndWriteInTheCodePageOfTheirCharacterSet)
{
    // Literals are split after some hex escapes so that following letters such as f or e are not
    // read as further hex digits.
    const Case cases[] = {
        {0,
         "Taille\xA0: \xAB\xA0"
         "fichier\xA0\xBB \x80",
         u"Taille\u00a0: \u00ab\u00a0fichier\u00a0\u00bb \u20ac"},
        {1,
         "\x84Gr\xF6\xDF"
         "e\x93",
         u"\u201eGr\u00f6\u00dfe\u201c"},
        {238,
         "\xB3\xF3\xBF"
         "ko",
         u"\u0142\u00f3\u017cko"},
        {204, "\xCF\xF0\xE8\xE2\xE5\xF2", u"\u041f\u0440\u0438\u0432\u0435\u0442"},
        {161, "\xE1\xE2\xE3", u"\u03b1\u03b2\u03b3"},
        {128, "\x93\xfa\x96\x7b", u"\u65e5\u672c"},
        {136, "\xa4\xa4\xa4\xe5", u"\u4e2d\u6587"},
        {77, "caf\xE9", u"caf\u00e9"}, // a code this program does not know reads as Windows-1252
    };
    for (const Case& c : cases) {
        // Tags any failure inside the loop with the character-set number.
        SCOPED_TRACE(int(c.charset));
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(DecodeCharsetText(QByteArray(c.bytes), c.charset), text);
        QByteArray written;
        EXPECT_TRUE(EncodeCharsetText(text, c.charset, written));
        EXPECT_EQ(written, QByteArray(c.bytes));
    }
}

TEST(CodePage, BytesWithoutMeaningBecomeReplacementCharacters)
{
    // 0x81 is undefined in Windows-1252; a Shift-JIS lead byte at the very end is cut short.
    EXPECT_EQ(DecodeCharsetText(QByteArray("a\x81"
                                           "b"),
                                0),
              QStringLiteral("a\ufffdb"));
    EXPECT_EQ(DecodeCharsetText(QByteArray("ab\x93"), 128), QStringLiteral("ab\ufffd"));
    EXPECT_EQ(DecodeCharsetText(QByteArray(), 0), QString());
}

TEST(CodePage, ACharacterTheCodePageLacksIsRefused)
{
    QByteArray written;
    EXPECT_FALSE(EncodeCharsetText(QStringLiteral("a\u2192b\u65e5c"), 0, written));
    // Each character the code page lacks is written as '?', and the output is still filled while
    // the call returns false.
    EXPECT_EQ(written, QByteArray("a?b?c"));
    // written already held bytes; the empty result shows the array is replaced, not appended to.
    EXPECT_TRUE(EncodeCharsetText(QString(), 0, written));
    EXPECT_TRUE(written.isEmpty());
}
