#pragma once

// The burner's texts in the language chosen in Fardello. They are looked up by their English
// wording in a text storage that Fardello's burn dialog carries for them (so that the language
// packs and their template hold them with every other text of the program); Fardello passes
// the pack of its language on, and the burner takes that storage's lines from it.

#include <QString>
#include <QStringList>

namespace fardello {

class TTextStorage;

// The pack group that holds the burner's texts, and the storage's name inside it.
inline constexpr char BurnTextGroup[] = "BurnDlg.Ts_Burner";
inline constexpr char BurnTextStorageName[] = "Ts_Burner";

QString BurnText(const char* english);
// The text for a count: one for 1, many otherwise, with the count in the locale's digit
// grouping as %1.
QString BurnCount(qint64 count, const char* one, const char* many);

// The storage BurnText looks in; null: English throughout.
void SetBurnTextStorage(const TTextStorage* storage);

// The lines of the storage, in order. Packs address them by position: new texts go at the end.
QStringList BurnTextItems();

// Reads the language pack at path and puts its lines of the burner's texts into storage (filled
// with BurnTextItems and loaded); answers the pack's language (a Windows LANGID), 0 when the
// pack cannot be read or holds none of them.
quint16 ApplyBurnTextPack(const QString& path, TTextStorage& storage);

} // namespace fardello
