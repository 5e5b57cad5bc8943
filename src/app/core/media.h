#pragma once

// Media types, the media list of each mode and the capacity of one medium.

#include "app/core/formatting.h"

#include <QString>
#include <QStringList>

#include <array>

namespace fardello {

enum : int { DataMode = 0, AudioMode = 1 };

struct TMedia {
    qint64 Size = 0; // bytes (Data mode)
    qint64 Duration = 0; // seconds (Audio mode); 0 where the medium has no playing time
    QString Name;
};

using TMediaTable = std::array<TMedia, 9>;

// The nine fixed media types, named in the language current at the call.
TMediaTable MakeMediaTable(const Translator& tr = {});

// Entries of the media list in a mode: the table names (all nine in Data mode, the first
// seven in Audio mode) followed by "Custom Size".
QStringList MediaListEntries(int mode, const TMediaTable& table, const Translator& tr = {});

// A stored number: signed 32-bit decimal; anything unparsable, empty included, counts as 0.
int SettingNumber(const QString& text);

// Capacity of one medium for the selected list entry, read afresh from the table and the
// stored "CustomSize", "CustomSizeFactor" and "CustomDuration" every time: bytes in Data mode,
// CD frames in Audio mode.
qint64 MediaCapacity(int mode, int selectedIndex, int entryCount, const TMediaTable& table);

} // namespace fardello
