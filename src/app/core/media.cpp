/*
 * Builds the translated table of nine media, the media list entries of each mode and the capacity
 * of the selected entry. MediaListEntries and MediaCapacity share one layout: table rows first and
 * "Custom Size" last, so the last index means the custom size.
 */
#include "app/core/media.h"

#include "util/settings.h"

#include <limits>

namespace fardello {

TMediaTable MakeMediaTable(const Translator& tr)
{
    return TMediaTable{{
        {681574400LL, 4440, Translate(tr, "650Mb (74mins)")},
        {734003200LL, 4800, Translate(tr, "700Mb (80mins)")},
        {838860800LL, 5400, Translate(tr, "800Mb (90mins)")},
        {922746880LL, 5940, Translate(tr, "880Mb (99mins)")},
        {1468006400LL, 0, Translate(tr, "HD Burn (1400 Mb)")},
        {4692251770LL, 0, Translate(tr, "DVD")},
        {8536247500LL, 0, Translate(tr, "Dual Layer DVD")},
        {26843545600LL, 0, Translate(tr, "BluRay 25")},
        {53687091200LL, 0, Translate(tr, "BluRay 50")},
    }};
}

QStringList MediaListEntries(int mode, const TMediaTable& table, const Translator& tr)
{
    // Whatever the count, "Custom Size" follows as the last entry.
    const size_t count = mode == AudioMode ? 7 : table.size();
    QStringList entries;
    for (size_t i = 0; i < count; ++i)
        entries << table[i].Name;
    entries << Translate(tr, "Custom Size");
    return entries;
}

int SettingNumber(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // A failed parse gives 0, which the optimiser rejects as an invalid custom size.
    return ok ? value : 0;
}

qint64 MediaCapacity(int mode, int selectedIndex, int entryCount, const TMediaTable& table)
{
    // No selection (-1), the last entry or any index past it all count as the custom size.
    const bool custom = selectedIndex < 0 || selectedIndex >= entryCount - 1;
    if (mode == AudioMode) {
        // Tracks weigh CD frames.
        if (!custom)
            return static_cast<size_t>(selectedIndex) < table.size() ? table[static_cast<size_t>(selectedIndex)].Duration * CdFramesPerSecond : 0;
        return SettingNumber(ReadSetting(QStringLiteral("CustomDuration"))) * CdFramesPerSecond;
    }
    if (!custom)
        return static_cast<size_t>(selectedIndex) < table.size() ? table[static_cast<size_t>(selectedIndex)].Size : 0;
    qint64 size = SettingNumber(ReadSetting(QStringLiteral("CustomSize")));
    const int factor = SettingNumber(ReadSetting(QStringLiteral("CustomSizeFactor")));
    // A hand-edited factor could overflow 64 bits: the capacity then stops at the largest value.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 1024;
    // CustomSize is multiplied by 1024 once per factor step: 700 with factor 2 gives 734003200
    // bytes. A zero size or a factor of 0 or less leaves it as read.
    for (int i = 0; i < factor && size != 0; ++i) {
        // The check comes before the multiplication, so the product never leaves the 64-bit range;
        // negative sizes clamp to the smallest value.
        if (size > limit)
            return std::numeric_limits<qint64>::max();
        if (size < -limit)
            return std::numeric_limits<qint64>::min();
        size *= 1024;
    }
    return size;
}

} // namespace fardello
