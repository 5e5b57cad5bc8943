#pragma once

// Translatable texts of the window, looked up by their English wording at the moment they are
// shown, in the main window's text storage Ts_Main. A language pack replaces its lines like any
// other component's items; until one does, every text is its own translation.

#include <QString>
#include <QStringList>

namespace fardello {

class TTextStorage;

QString MainText(const char* english);
QString MainText(const QString& english);

// The storage MainText looks in (the main window sets its own); null: English throughout.
void SetMainTextStorage(const TTextStorage* storage);
const TTextStorage* MainTextStorage();

// The lines of Ts_Main, in order. Packs address them by position: new texts go at the end.
QStringList MainTextItems();

} // namespace fardello
