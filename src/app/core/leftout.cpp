/*
 * Counts what an operation left out per reason while keeping the first few refusal events, then
 * turns the counts into words. Add feeds both the counts and the kept events, and Total sums the
 * counts. LeftOutReasons walks RefusalNames in Refusal order, and LeftOutSentence puts the total
 * in front of that text. LeftOutMessage adds the kept names, one per line, and points to the Log
 * when more items were refused than it names.
 */
#include "app/core/leftout.h"

namespace fardello {

namespace {

// Holds the JSON key and the singular and plural words of one reason; the table is indexed by
// int(Refusal), so its rows must keep the enum's order.
struct RefusalName {
    const char* key; // in the packer's JSON
    const char* one;
    const char* many;
};
// In the order of Refusal.
constexpr RefusalName RefusalNames[RefusalKinds] = {
    {"duplicate", "duplicate", "duplicates"},
    {"not-allowed", "file of a type the mode does not take", "files of a type the mode does not take"},
    {"not-valid", "unreadable audio file", "unreadable audio files"},
    {"unreadable-folder", "unreadable folder", "unreadable folders"},
    {"link-not-followed", "symbolic link not followed", "symbolic links not followed"},
    {"special-file", "special file", "special files"},
    {"bad-name", "name with a tab or line break", "names with a tab or line break"},
    {"missing", "missing file", "missing files"},
    {"path-too-long", "path too long", "paths too long"},
    {"bad-project-line", "damaged project line", "damaged project lines"},
    {"link-loop", "link to a folder packed already", "links to folders packed already"},
    {"backslash-folder", "folder name with a backslash", "folder names with a backslash"},
};

} // namespace

void LeftOutReport::Add(const RefusalEvent& e)
{
    // e.why indexes counts directly, so it must be one of the RefusalKinds reasons.
    ++counts[size_t(e.why)];
    // Only the first NamedItems events are kept, but every event is counted, so Total can exceed
    // first.size().
    if (first.size() < NamedItems)
        first.push_back(e);
}

qint64 LeftOutReport::Total() const
{
    qint64 total = 0;
    for (const qint64 n : counts)
        total += n;
    return total;
}

const char* RefusalKey(Refusal why)
{
    return RefusalNames[int(why)].key;
}

QString LeftOutReasons(const std::array<qint64, RefusalKinds>& counts, const Translator& tr, bool groupDigits)
{
    QStringList parts;
    for (int k = 0; k < RefusalKinds; ++k) {
        const qint64 n = counts[size_t(k)];
        // Zero counts are skipped: counts of 2 duplicates and 1 unreadable folder give "2
        // duplicates, 1 unreadable folder", and all zeros give an empty string.
        if (n != 0)
            parts << (groupDigits ? FormatCount(n) : QString::number(n)) + QLatin1Char(' ') + Translate(tr, n == 1 ? RefusalNames[k].one : RefusalNames[k].many);
    }
    return parts.join(QStringLiteral(", "));
}

QString LeftOutSentence(const LeftOutReport& report, const Translator& tr)
{
    const qint64 total = report.Total();
    const QString reasons = LeftOutReasons(report.counts, tr);
    // A single item gets its own wording; any other total is shown with digit grouping.
    if (total == 1)
        return FormatText(Translate(tr, "1 item was left out: %s."), {reasons});
    return FormatText(Translate(tr, "%s items were left out: %s."), {FormatCount(total), reasons});
}

QString LeftOutMessage(const LeftOutReport& report, const Translator& tr)
{
    QString text = LeftOutSentence(report, tr);
    text += QLatin1Char('\n');
    for (const RefusalEvent& e : report.first) {
        QString what = e.what;
        // A name that no project line can carry must not break the list apart.
        what.replace(QChar(0), QStringLiteral("\\0")).replace(QLatin1Char('\t'), QStringLiteral("\\t"));
        what.replace(QLatin1Char('\r'), QStringLiteral("\\r")).replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        text += QLatin1Char('\n') + what;
    }
    // With 7 refusals and 5 named, the message ends in "..." and the hint to see the Log.
    if (report.Total() > qint64(report.first.size()))
        text += QStringLiteral("\n...\n\n") + Translate(tr, "See the Log for the list.");
    return text;
}

} // namespace fardello
