/*
 * Matches file names against masks without recursion. Both name and mask are case-folded and then
 * walked together, keeping a restart point at the latest '*'. Bracketed sets go to a helper that
 * also reports where the set ends in the mask.
 */
#include "audio/filemask.h"

#include <vector>

namespace fardello {

namespace {

// Matches one bracketed set at mask[m] against c; sets `end` to the index after ']'.
// A set without its closing bracket matches nothing.
bool MatchSet(const QString& mask, qsizetype m, QChar c, qsizetype& end)
{
    qsizetype i = m + 1;
    bool negate = false;
    // A '!' directly after '[' inverts the set.
    if (i < mask.size() && mask.at(i) == QLatin1Char('!')) {
        negate = true;
        ++i;
    }
    bool hit = false;
    bool first = true;
    // The first member is taken even when it is ']', so "[]a]" holds ']' and 'a'.
    while (i < mask.size() && (first || mask.at(i) != QLatin1Char(']'))) {
        first = false;
        const QChar lo = mask.at(i).toCaseFolded();
        // '-' forms a range only when a character other than ']' follows it, so "[a-]" holds 'a'
        // and '-'.
        if (i + 2 < mask.size() && mask.at(i + 1) == QLatin1Char('-') && mask.at(i + 2) != QLatin1Char(']')) {
            const QChar hi = mask.at(i + 2).toCaseFolded();
            if (c >= lo && c <= hi)
                hit = true;
            i += 3;
        } else {
            if (c == lo)
                hit = true;
            ++i;
        }
    }
    // The mask ended before ']', so the set matches nothing and the rest of the mask is consumed.
    if (i >= mask.size()) {
        end = mask.size();
        return false;
    }
    end = i + 1;
    return hit != negate;
}

} // namespace

bool MatchesMask(const QString& name, const QString& mask)
{
    const QString n = name.toCaseFolded();
    const QString k = mask.toCaseFolded();
    // Iterative matching with one backtrack point for the last '*': linear in practice,
    // never exponential.
    qsizetype ni = 0, mi = 0;
    qsizetype starMask = -1, starName = 0;
    while (ni < n.size()) {
        // The star records the mask position after it and the name position from which it starts
        // absorbing characters.
        if (mi < k.size() && k.at(mi) == QLatin1Char('*')) {
            starMask = ++mi;
            starName = ni;
            continue;
        }
        if (mi < k.size()) {
            const QChar mc = k.at(mi);
            if (mc == QLatin1Char('?')) {
                ++ni;
                ++mi;
                continue;
            }
            if (mc == QLatin1Char('[')) {
                qsizetype end = 0;
                // A set that fails falls through to the backtrack below, like any other mismatch.
                if (MatchSet(k, mi, n.at(ni), end)) {
                    ++ni;
                    mi = end;
                    continue;
                }
            } else if (mc == n.at(ni)) {
                ++ni;
                ++mi;
                continue;
            }
        }
        if (starMask < 0)
            return false;
        // On a mismatch, the latest star takes one more name character and the mask restarts after
        // it. For "a.b.c" against "*.c", the star grows until it has absorbed "a.b".
        mi = starMask;
        ni = ++starName;
    }
    // Trailing stars match an empty rest, so "abc" matches "abc*".
    while (mi < k.size() && k.at(mi) == QLatin1Char('*'))
        ++mi;
    return mi == k.size();
}

} // namespace fardello
