#pragma once

// Keeps the program's windows whole on the screen they open on: a window larger than the
// screen's available area (small screens, large scale factors) shrinks to it as far as its
// minimum size allows and moves inside it, and a dialog narrower than its title widens so
// that the title bar does not cut it.

#include <QString>

class QWidget;

namespace fardello {

// Fits one window now (the application's filter does it for every window being shown).
void FitIntoScreen(QWidget* window);
// Widens a dialog laid out in a box layout to its title's width (see TitleWidth).
void KeepTitleWhole(QWidget* window);
// The width a title bar needs for this caption: the text in the title font, the window's
// icon and its buttons.
int TitleWidth(const QString& title);
// After the texts of a window changed (a language switch): its layouts are worked out again,
// and a shown window too small for its new texts grows to hold them (inside the screen), so
// that no label or button is left cut.
void LayOutAgain(QWidget* window);
// Installs the filter that fits every main window and dialog as it is shown; once is enough.
void InstallWindowFitter();

} // namespace fardello
