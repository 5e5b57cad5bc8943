#pragma once

// The fixed table of Windows language identifiers (LANGID) that language packs are looked for
// under, in the order they are looked for, and the user's own language as a LANGID.

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>

namespace fardello {

struct LanguageTableEntry {
    quint16 langId;
    // The locale this program takes the identifier for (language, script and territory as
    // Qt names them); empty for the two identifiers that name no language.
    const char* locale;
};

inline constexpr int LanguageTableSize = 145;
extern const std::array<LanguageTableEntry, LanguageTableSize> LanguageTable;

// The primary language of a LANGID: its low 10 bits.
inline constexpr quint16 PrimaryLanguageOf(quint16 langId)
{
    return langId & 0x3FF;
}

// The locale name of a table entry ("fr_CA"); empty when the identifier is not in the table.
QString LocaleNameOfLangId(quint16 langId);

// The table's identifier for a locale: the entry of the same language, script and territory,
// else the first entry of that language whose sub-language is the default one (1), else the
// first entry of that language; 0x0409 for the C locale; 0 for a language the table lacks.
quint16 LangIdOfLocale(const QLocale& locale);

// The user's language: the first of QLocale::system().uiLanguages() (which follows LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG) that the table knows; 0 when none is.
quint16 UserDefaultLangId();
quint16 LangIdOfUiLanguages(const QStringList& uiLanguages);

} // namespace fardello
