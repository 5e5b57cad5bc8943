#pragma once

// What an operation left out: a count per reason and the first few items, gathered from the
// dispatch list's refusals, and the words that tell the user (the window's message box, the
// packer's summary line).

#include "app/core/dispatchlist.h"
#include "app/core/formatting.h"

#include <array>
#include <vector>

namespace fardello {

struct LeftOutReport {
    // The items named in the message itself; the rest are in the log.
    static constexpr size_t NamedItems = 5;

    std::array<qint64, RefusalKinds> counts{};
    std::vector<RefusalEvent> first; // the first NamedItems refusals, in order

    void Add(const RefusalEvent& e);
    qint64 Total() const;
    bool Empty() const { return Total() == 0; }
};

// The key of a reason in the packer's JSON: "duplicate", "unreadable-folder", ...
const char* RefusalKey(Refusal why);

// "2 duplicates, 1 unreadable folder": the reasons in their fixed order, each with its count,
// singular or plural, in the words of tr; counts with the locale's digit grouping, or plain
// for scripts.
QString LeftOutReasons(const std::array<qint64, RefusalKinds>& counts, const Translator& tr, bool groupDigits = true);

// "3 items were left out: 2 duplicates, 1 unreadable folder." in the words of tr.
QString LeftOutSentence(const LeftOutReport& report, const Translator& tr);

// The whole message: the sentence, the first items' paths one per line, and a pointer to the
// log when it holds more than the message names.
QString LeftOutMessage(const LeftOutReport& report, const Translator& tr);

} // namespace fardello
