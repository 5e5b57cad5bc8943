#pragma once

// Translatable texts of the window, looked up by their English wording at the moment
// they are shown. The language packs hook in here; until a language is chosen every
// text is its own translation.

#include <QString>

namespace fardello {

QString MainText(const char* english);
QString MainText(const QString& english);

// Where the translations come from; null means English.
using TextTranslator = QString (*)(const QString& english);
void SetMainTranslator(TextTranslator translator);

} // namespace fardello
