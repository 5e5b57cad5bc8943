/*
 * Turns a Windows LANGID into a display name using Qt's locale data. LanguageNameOf first tries
 * the whole identifier against a short table of sub-languages. It then tries the identifier's
 * primary-language bits against a second table. The chosen locale name goes to NameOf, which asks
 * QLocale for the language name and, when asked, adds the territory in parentheses.
 */
#include "lang/languagename.h"

#include <QLocale>

namespace fardello {

namespace {

// One table row: the identifier to match (a whole LANGID or only its primary bits) and the locale
// name Qt builds a QLocale from.
struct LangIdName {
    quint16 id;
    const char* locale;
};

// Primary language (low 10 bits of a LANGID) -> locale name; with the default
// sub-language the locale's usual country completes the name.
constexpr LangIdName PrimaryLanguages[] = {
    {0x01, "ar"}, {0x02, "bg"}, {0x03, "ca"}, {0x04, "zh"}, {0x05, "cs"}, {0x06, "da"},
    {0x07, "de"}, {0x08, "el"}, {0x09, "en"}, {0x0A, "es"}, {0x0B, "fi"}, {0x0C, "fr"},
    {0x0D, "he"}, {0x0E, "hu"}, {0x0F, "is"}, {0x10, "it"}, {0x11, "ja"}, {0x12, "ko"},
    {0x13, "nl"}, {0x14, "nb"}, {0x15, "pl"}, {0x16, "pt"}, {0x17, "rm"}, {0x18, "ro"},
    {0x19, "ru"}, {0x1A, "hr"}, {0x1B, "sk"}, {0x1C, "sq"}, {0x1D, "sv"}, {0x1E, "th"},
    {0x1F, "tr"}, {0x20, "ur"}, {0x21, "id"}, {0x22, "uk"}, {0x23, "be"}, {0x24, "sl"},
    {0x25, "et"}, {0x26, "lv"}, {0x27, "lt"}, {0x29, "fa"}, {0x2A, "vi"}, {0x2B, "hy"},
    {0x2C, "az"}, {0x2D, "eu"}, {0x2F, "mk"}, {0x36, "af"}, {0x37, "ka"}, {0x38, "fo"},
    {0x39, "hi"}, {0x3E, "ms"}, {0x41, "sw"}, {0x56, "gl"},
};

// Languages whose other sub-languages a language pack is likely to name.
constexpr LangIdName FullLanguages[] = {
    {0x0404, "zh_TW"}, {0x0804, "zh_CN"}, {0x0C04, "zh_HK"}, {0x0807, "de_CH"}, {0x0C07, "de_AT"},
    {0x0809, "en_GB"}, {0x0C09, "en_AU"}, {0x1009, "en_CA"}, {0x1409, "en_NZ"}, {0x1809, "en_IE"},
    {0x080A, "es_MX"}, {0x0C0A, "es_ES"}, {0x2C0A, "es_AR"}, {0x080C, "fr_BE"}, {0x0C0C, "fr_CA"},
    {0x100C, "fr_CH"}, {0x0810, "it_CH"}, {0x0813, "nl_BE"}, {0x0814, "nn_NO"}, {0x0416, "pt_BR"},
    {0x0816, "pt_PT"}, {0x081D, "sv_FI"},
};

QString NameOf(const QLocale& locale, bool withCountry)
{
    QString name = QLocale::languageToString(locale.language());
    // The territory is added only when the caller wants it and Qt resolved one for the locale
    // name.
    if (withCountry && locale.territory() != QLocale::AnyTerritory)
        name += QStringLiteral(" (%1)").arg(QLocale::territoryToString(locale.territory()));
    return name;
}

} // namespace

QString LanguageNameOf(quint16 langId)
{
    // Checked before the tables, which hold no 0 entry; without it, 0 would fall through to an
    // empty name.
    if (langId == 0)
        return QStringLiteral("Language Neutral");
    // Exact identifiers come first, so 0x0809 gives the British name rather than the country Qt
    // picks for plain en.
    for (const auto& entry : FullLanguages)
        if (entry.id == langId)
            return NameOf(QLocale(QLatin1String(entry.locale)), true);
    const quint16 primary = langId & 0x3FF;
    const quint16 sublanguage = langId >> 10;
    // 0x0409 splits into primary 0x09 and sub-language 1, so it gets en with its country. 0x3409
    // is not in FullLanguages, so it reaches here with sub-language 13 and gets the bare language
    // name.
    for (const auto& entry : PrimaryLanguages)
        if (entry.id == primary)
            return NameOf(QLocale(QLatin1String(entry.locale)), sublanguage == 1);
    // A primary language missing from the table gives an empty string.
    return {};
}

} // namespace fardello
