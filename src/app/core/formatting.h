#pragma once

// Display texts of sizes, playing times and percentages, and the hook through which
// translatable texts reach the current language.

#include <QString>
#include <QtGlobal>

#include <functional>
#include <initializer_list>

namespace fardello {

// English wording -> current translation. An empty translator leaves texts as they are.
using Translator = std::function<QString(const QString&)>;

inline QString Translate(const Translator& tr, const char* english)
{
    const QString text = QString::fromUtf8(english);
    return tr ? tr(text) : text;
}

// Fills a format in the manner of the program's printf-style texts: each "%d", "%s" or "%f"
// takes the next argument as text; "%%" gives a percent sign.
QString FormatText(const QString& format, std::initializer_list<QString> args);

// "12   b.", "1.5 Kb.", "650 Mb.", "1010 Kb." (units translatable).
QString FormatSize(qint64 bytes, const Translator& tr = {});
// "74min 0sec" (format translatable).
QString FormatDuration(qint64 seconds, const Translator& tr = {});
// Audio mode weighs tracks in CD frames (sectors), 75 to a second, each track taking whole
// frames as a CD lays it out: so what the plan says fits is what a CD holds.
inline constexpr qint64 CdFramesPerSecond = 75;
// Frames as whole seconds for display, to the nearest (a second of 75 frames has no half).
qint64 CdFramesToWholeSeconds(qint64 frames);
// The weight text of the mode: FormatSize of bytes in Data mode (0), FormatDuration of CD
// frames in Audio mode (1).
QString FormatWeight(int mode, qint64 weight, const Translator& tr = {});
// A count with the locale's digit grouping: "199,999".
QString FormatCount(qint64 count);
// A value with two decimals, halves away from zero, with the locale's decimal separator.
QString FormatFixed2(long double value);
// 100 * numerator / denominator, the product taken in integers wide enough for it and the
// quotient in extended precision.
long double PercentOf(qint64 numerator, qint64 denominator);

} // namespace fardello
