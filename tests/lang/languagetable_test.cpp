/*
 * Checks the table that pairs LANGIDs with locales, and the lookups built on it. Every id must
 * appear exactly once, the table must run from 0x0000 to 0x0843, and a few entries must keep their
 * relative order. A locale maps to its id; a region with no entry of its own falls back to the
 * language's main id, and a language the table lacks gives 0. A list of UI language names yields
 * the id of the first name the table knows.
 */
#include "lang/languagetable.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace fardello;

TEST(LanguageTable, HoldsTheIdentifiersInWindowsOrder)
{
    QSet<quint16> ids;
    int finnish = -1, french = -1, frenchCanadian = -1, german = -1, english = -1;
    for (int i = 0; i < LanguageTableSize; ++i) {
        const quint16 id = LanguageTable[i].langId;
        ids.insert(id);
        if (id == 0x040B)
            finnish = i;
        if (id == 0x040C)
            french = i;
        if (id == 0x0C0C)
            frenchCanadian = i;
        if (id == 0x0407)
            german = i;
        if (id == 0x0409)
            english = i;
    }
    // The set is only as large as the table if no id repeats.
    EXPECT_EQ(ids.size(), LanguageTableSize);
    EXPECT_EQ(LanguageTable.front().langId, 0x0000);
    EXPECT_EQ(LanguageTable.back().langId, 0x0843);
    EXPECT_LT(english, finnish);
    EXPECT_LT(finnish, french);
    EXPECT_LT(french, frenchCanadian);
    EXPECT_LT(frenchCanadian, german);
}

TEST(LanguageTable, LocalesMapToTheirWindowsIdentifier)
{
    const struct {
        const char* locale;
        quint16 langId;
    } cases[] = {
        {"fr_FR", 0x040C}, {"fr_CA", 0x0C0C}, {"fr_SN", 0x040C}, {"fr", 0x040C},
        {"de_DE", 0x0407}, {"de_AT", 0x0C07}, {"de", 0x0407},    {"en_US", 0x0409},
        {"en_GB", 0x0809}, {"C", 0x0409},     {"pt_BR", 0x0416}, {"pt_PT", 0x0816},
        {"zh_TW", 0x0404}, {"zh_CN", 0x0804}, {"sr_RS", 0x0C1A}, {"sr_Latn_RS", 0x081A},
        {"es_ES", 0x040A}, {"es_MX", 0x080A}, {"eo", 0x0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // fr_SN and plain de have no entry of their own and take 0x040C and 0x0407. C gives
        // 0x0409, and eo, absent from the table, gives 0.
        EXPECT_EQ(LangIdOfLocale(QLocale(QLatin1String(c.locale))), c.langId);
    }
    EXPECT_EQ(LocaleNameOfLangId(0x0C0C), QStringLiteral("fr_CA"));
    EXPECT_EQ(LocaleNameOfLangId(0x1234), QString());
}

TEST(LanguageTable, TheUserLanguageIsTheFirstTheTableKnows)
{
    EXPECT_EQ(LangIdOfUiLanguages({QStringLiteral("fr-CA"), QStringLiteral("fr-Latn-CA")}), 0x0C0C);
    // An unknown name is not the C locale, and a language the table lacks is passed over.
    EXPECT_EQ(LangIdOfUiLanguages(
                  {QStringLiteral("xx-YY"), QStringLiteral("eo"), QStringLiteral("de-CH")}),
              0x0807);
    EXPECT_EQ(LangIdOfUiLanguages({QStringLiteral("C")}), 0x0409);
    // An empty list gives 0.
    EXPECT_EQ(LangIdOfUiLanguages({}), 0);
}
