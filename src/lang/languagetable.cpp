/*
 * Holds the fixed table of LANGIDs and maps between it and Qt locales in both directions.
 * LocaleNameOfLangId is a plain lookup in table order. The reverse direction goes through
 * KnownLocales, a cache built once of the entries as Qt parses them; LangIdOfLocale scans that
 * cache for the best match by language, script and territory. LangIdOfUiLanguages runs a
 * preference list through LangIdOfLocale, and UserDefaultLangId feeds it the system's UI language
 * list.
 */
#include "lang/languagetable.h"

#include <vector>

namespace fardello {

// Windows' own order of these identifiers; packs are discovered in it.
const std::array<LanguageTableEntry, LanguageTableSize> LanguageTable = {{
    {0x0000, ""},           {0x0400, ""},           {0x0436, "af_ZA"},      {0x041C, "sq_AL"},
    {0x0401, "ar_SA"},      {0x0801, "ar_IQ"},      {0x0C01, "ar_EG"},      {0x1001, "ar_LY"},
    {0x1401, "ar_DZ"},      {0x1801, "ar_MA"},      {0x1C01, "ar_TN"},      {0x2001, "ar_OM"},
    {0x2401, "ar_YE"},      {0x2801, "ar_SY"},      {0x2C01, "ar_JO"},      {0x3001, "ar_LB"},
    {0x3401, "ar_KW"},      {0x3801, "ar_AE"},      {0x3C01, "ar_BH"},      {0x4001, "ar_QA"},
    {0x042B, "hy_AM"},      {0x044D, "as_IN"},      {0x042C, "az_Latn_AZ"}, {0x082C, "az_Cyrl_AZ"},
    {0x042D, "eu_ES"},      {0x0423, "be_BY"},      {0x0445, "bn_IN"},      {0x0402, "bg_BG"},
    {0x0455, "my_MM"},      {0x0403, "ca_ES"},      {0x0404, "zh_Hant_TW"}, {0x0804, "zh_Hans_CN"},
    {0x0C04, "zh_Hant_HK"}, {0x1004, "zh_Hans_SG"}, {0x1404, "zh_Hant_MO"}, {0x041A, "hr_HR"},
    {0x0405, "cs_CZ"},      {0x0406, "da_DK"},      {0x0413, "nl_NL"},      {0x0813, "nl_BE"},
    {0x0409, "en_US"},      {0x0809, "en_GB"},      {0x0C09, "en_AU"},      {0x1009, "en_CA"},
    {0x1409, "en_NZ"},      {0x1809, "en_IE"},      {0x1C09, "en_ZA"},      {0x2009, "en_JM"},
    {0x2409, "en_AG"},      {0x2809, "en_BZ"},      {0x2C09, "en_TT"},      {0x3009, "en_ZW"},
    {0x3409, "en_PH"},      {0x0425, "et_EE"},      {0x0438, "fo_FO"},      {0x0429, "fa_IR"},
    {0x040B, "fi_FI"},      {0x040C, "fr_FR"},      {0x080C, "fr_BE"},      {0x0C0C, "fr_CA"},
    {0x100C, "fr_CH"},      {0x140C, "fr_LU"},      {0x180C, "fr_MC"},      {0x0456, "gl_ES"},
    {0x0437, "ka_GE"},      {0x0407, "de_DE"},      {0x0807, "de_CH"},      {0x0C07, "de_AT"},
    {0x1007, "de_LU"},      {0x1407, "de_LI"},      {0x0408, "el_GR"},      {0x0447, "gu_IN"},
    {0x040D, "he_IL"},      {0x0439, "hi_IN"},      {0x040E, "hu_HU"},      {0x040F, "is_IS"},
    {0x0421, "id_ID"},      {0x0410, "it_IT"},      {0x0810, "it_CH"},      {0x0411, "ja_JP"},
    {0x044B, "kn_IN"},      {0x0860, "ks_IN"},      {0x043F, "kk_KZ"},      {0x0457, "kok_IN"},
    {0x0412, "ko_KR"},      {0x0812, "ko_KR"},      {0x0426, "lv_LV"},      {0x0427, "lt_LT"},
    {0x0827, "lt_LT"},      {0x042F, "mk_MK"},      {0x043E, "ms_MY"},      {0x083E, "ms_BN"},
    {0x044C, "ml_IN"},      {0x0458, "mni_IN"},     {0x044E, "mr_IN"},      {0x0861, "ne_IN"},
    {0x0414, "nb_NO"},      {0x0814, "nn_NO"},      {0x0448, "or_IN"},      {0x0415, "pl_PL"},
    {0x0416, "pt_BR"},      {0x0816, "pt_PT"},      {0x0446, "pa_IN"},      {0x0418, "ro_RO"},
    {0x0419, "ru_RU"},      {0x044F, "sa_IN"},      {0x0C1A, "sr_Cyrl_RS"}, {0x081A, "sr_Latn_RS"},
    {0x0459, "sd_IN"},      {0x041B, "sk_SK"},      {0x0424, "sl_SI"},      {0x040A, "es_ES"},
    {0x080A, "es_MX"},      {0x0C0A, "es_ES"},      {0x100A, "es_GT"},      {0x140A, "es_CR"},
    {0x180A, "es_PA"},      {0x1C0A, "es_DO"},      {0x200A, "es_VE"},      {0x240A, "es_CO"},
    {0x280A, "es_PE"},      {0x2C0A, "es_AR"},      {0x300A, "es_EC"},      {0x340A, "es_CL"},
    {0x380A, "es_UY"},      {0x3C0A, "es_PY"},      {0x400A, "es_BO"},      {0x440A, "es_SV"},
    {0x480A, "es_HN"},      {0x4C0A, "es_NI"},      {0x500A, "es_PR"},      {0x0430, "st_ZA"},
    {0x0441, "sw_KE"},      {0x041D, "sv_SE"},      {0x081D, "sv_FI"},      {0x0449, "ta_IN"},
    {0x0444, "tt_RU"},      {0x044A, "te_IN"},      {0x041E, "th_TH"},      {0x041F, "tr_TR"},
    {0x0422, "uk_UA"},      {0x0420, "ur_PK"},      {0x0820, "ur_IN"},      {0x0443, "uz_Latn_UZ"},
    {0x0843, "uz_Cyrl_UZ"},
}};

namespace {

// One table entry parsed into Qt's enums, so matching compares enum values instead of parsing
// locale names on every call.
struct KnownLocale {
    quint16 langId;
    QLocale::Language language;
    QLocale::Script script;
    QLocale::Territory territory;
};

// The table's locales as Qt reads them, made once.
const std::vector<KnownLocale>& KnownLocales()
{
    // A function-local static is initialised once, on first use, and C++ makes that initialisation
    // thread-safe. The table is constant, so the cache never needs rebuilding.
    static const std::vector<KnownLocale> known = [] {
        std::vector<KnownLocale> list;
        for (const LanguageTableEntry& entry : LanguageTable) {
            // Skips the two entries with empty names, 0x0000 and 0x0400, which name no language.
            if (!*entry.locale)
                continue;
            const QLocale locale(QString::fromLatin1(entry.locale));
            // Names Qt cannot resolve come back as the C locale and are dropped, so no cached
            // entry has language C. The vector keeps table order, which LangIdOfLocale relies on
            // when several identifiers share a name.
            if (locale.language() != QLocale::C)
                list.push_back(
                    {entry.langId, locale.language(), locale.script(), locale.territory()});
        }
        return list;
    }();
    return known;
}

} // namespace

// Linear scan; the first entry with the identifier wins. 0x0400 is in the table with an empty
// name, so it returns empty just as an absent identifier does.
QString LocaleNameOfLangId(quint16 langId)
{
    for (const LanguageTableEntry& entry : LanguageTable)
        if (entry.langId == langId)
            return QString::fromLatin1(entry.locale);
    return {};
}

quint16 LangIdOfLocale(const QLocale& locale)
{
    // No cached entry has language C, so the C locale would otherwise end in 0; it is given 0x0409
    // directly.
    if (locale.language() == QLocale::C)
        return 0x0409;
    // Both fallbacks are collected in the same pass that looks for an exact match, and each keeps
    // the first fitting entry in table order.
    const KnownLocale* sameLanguage = nullptr;
    const KnownLocale* defaultSublanguage = nullptr;
    for (const KnownLocale& known : KnownLocales()) {
        if (known.language != locale.language())
            continue;
        // With duplicate names such as es_ES for 0x040A and 0x0C0A, or ko_KR for 0x0412 and
        // 0x0812, the earlier entry is the one returned.
        if (known.territory == locale.territory() && known.script == locale.script())
            return known.langId;
        if (!sameLanguage)
            sameLanguage = &known;
        // The sub-language is the top six bits: 0x040C >> 10 is 1 and 0x0C0C >> 10 is 3.
        if (!defaultSublanguage && (known.langId >> 10) == 1)
            defaultSublanguage = &known;
    }
    // A French locale whose territory the table lacks gets 0x040C (fr_FR, sub-language 1).
    if (defaultSublanguage)
        return defaultSublanguage->langId;
    // Only languages whose entries all have another sub-language reach sameLanguage. An example is
    // Kashmiri, whose only entry 0x0860 has sub-language 2, so any Kashmiri locale gets 0x0860. 0
    // means the table has no entry for the language.
    return sameLanguage ? sameLanguage->langId : 0;
}

quint16 LangIdOfUiLanguages(const QStringList& uiLanguages)
{
    // Earlier names take priority; the first name the table can map decides.
    for (const QString& name : uiLanguages) {
        const QLocale locale(name);
        // Qt reads a name it does not know as the C locale; only "C" itself means English.
        if (locale.language() == QLocale::C && name != QLatin1String("C") &&
            name != QLatin1String("POSIX"))
            continue;
        // A recognised language that the table lacks yields 0, and the next preference is tried.
        const quint16 id = LangIdOfLocale(locale);
        if (id != 0)
            return id;
    }
    // Reached for an empty list or when no name maps.
    return 0;
}

quint16 UserDefaultLangId()
{
    // Reads the system's UI language list on every call; LangIdOfUiLanguages holds the matching
    // itself.
    return LangIdOfUiLanguages(QLocale::system().uiLanguages());
}

} // namespace fardello
