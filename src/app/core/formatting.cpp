/*
 * Turns sizes, playing times, counts and fractions into display text, using the current locale for
 * grouping and decimal marks. Each unit word goes through the translator, and FormatWeight picks
 * between size and duration by mode, converting CD frames to seconds first.
 */
#include "app/core/formatting.h"

#include <QLocale>

#include <cmath>

namespace fardello {

// Clearing OmitGroupSeparator forces the thousands separator even where the locale's defaults
// would leave it out.
QString FormatCount(qint64 count)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(count);
}

// A trailing lone '%' or an unknown letter after '%' is copied as is; a specifier with no argument
// left adds nothing.
QString FormatText(const QString& format, std::initializer_list<QString> args)
{
    QString out;
    out.reserve(format.size() + 16);
    auto next = args.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar k = format[i + 1];
            if (k == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if (k == QLatin1Char('d') || k == QLatin1Char('s') || k == QLatin1Char('f')) {
                if (next != args.end())
                    out += *next++;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString FormatSize(qint64 bytes, const Translator& tr)
{
    static const char* const units[] = {"b.", "Kb.", "Mb.", "Gb.", "Tb."};
    if (bytes < 1024) {
        // Printed unsigned, as the original does for every value below the first step.
        return QString::number(static_cast<quint64>(bytes)).leftJustified(4, QLatin1Char(' ')) + QLatin1Char(' ')
            + Translate(tr, units[0]);
    }
    double x = static_cast<double>(bytes) / 1024.0;
    int unit = 1;
    // Stops at Tb. (unit 4), so larger values stay in terabytes with a growing whole number.
    while (x >= 1024.0 && unit < 4) {
        x /= 1024.0;
        ++unit;
    }
    QString number;
    // Three significant digits, unless that needs four (999.5 and up): then the whole number,
    // truncated like every value of 1000 and more.
    if (x < 1000.0 && !QString::number(x, 'g', 3).contains(QLatin1Char('e'))) {
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        number = locale.toString(x, 'g', 3);
    } else {
        number = QString::number(static_cast<qint64>(std::trunc(x)));
    }
    return number + QLatin1Char(' ') + Translate(tr, units[unit]);
}

QString FormatDuration(qint64 seconds, const Translator& tr)
{
    return FormatText(Translate(tr, "%dmin %dsec"), {QString::number(seconds / 60), QString::number(seconds % 60)});
}

// Division truncates toward zero, so rest takes the sign of frames. 112 frames leave a rest of 37
// and give 1 second; 113 leave 38 and give 2.
qint64 CdFramesToWholeSeconds(qint64 frames)
{
    const qint64 seconds = frames / CdFramesPerSecond;
    const qint64 rest = frames % CdFramesPerSecond;
    if (rest > 0 && rest * 2 > CdFramesPerSecond)
        return seconds + 1;
    if (rest < 0 && -rest * 2 > CdFramesPerSecond)
        return seconds - 1;
    return seconds;
}

QString FormatWeight(int mode, qint64 weight, const Translator& tr)
{
    return mode == 1 ? FormatDuration(CdFramesToWholeSeconds(weight), tr) : FormatSize(weight, tr);
}

QString FormatFixed2(long double value)
{
    const long long cents = std::llround(value * 100.0L);
    const bool negative = cents < 0;
    // Negating in unsigned arithmetic keeps the lowest long long from overflowing.
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(cents) : static_cast<unsigned long long>(cents);
    const QString fraction = QString::number(magnitude % 100).rightJustified(2, QLatin1Char('0'));
    return (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) + QLocale().decimalPoint() + fraction;
}

long double PercentOf(qint64 numerator, qint64 denominator)
{
    // 128 bits: 100 times any 64-bit value fits, so a huge medium shows no negative waste.
    return static_cast<long double>(static_cast<__int128>(numerator) * 100) / static_cast<long double>(denominator);
}

} // namespace fardello
