#include "app/core/packer.h"

#include <algorithm>
#include <numeric>

namespace fardello {

namespace {

bool Valid(const std::vector<qint64>& w, qint64 capacity)
{
    for (size_t i = 0; i < w.size(); ++i) {
        if (w[i] > capacity || w[i] < 0)
            return false;
        if (i > 0 && w[i] > w[i - 1])
            return false;
    }
    return true;
}

} // namespace

PackResult PackMedia(const std::vector<qint64>& w, qint64 capacity)
{
    PackResult result;
    if (!Valid(w, capacity))
        return result;
    const size_t n = w.size();
    result.medium.assign(n, -1);
    // next[i]: the first unplaced position at or after i (n when none), with path halving.
    std::vector<size_t> next(n + 1);
    std::iota(next.begin(), next.end(), size_t{0});
    auto find = [&](size_t i) {
        while (next[i] != i) {
            next[i] = next[next[i]];
            i = next[i];
        }
        return i;
    };
    // The first position at or after from whose weight fits room. The weights fall and the
    // room only shrinks while a medium fills, so the answer moves forward: gallop from the last
    // one instead of searching the whole list each time.
    auto firstFitting = [&](size_t from, qint64 room) {
        if (from >= n || w[from] <= room)
            return from;
        size_t lo = from; // w[lo] > room
        size_t step = 1;
        size_t hi = from + 1;
        while (hi < n && w[hi] > room) {
            lo = hi;
            step *= 2;
            hi = from + step;
        }
        hi = std::min(hi, n);
        return static_cast<size_t>(
            std::partition_point(w.begin() + qsizetype(lo) + 1, w.begin() + qsizetype(hi), [room](qint64 x) { return x > room; })
            - w.begin());
    };
    size_t remaining = n;
    int medium = 0;
    // Like the pass, at least one medium, even for no items.
    do {
        qint64 room = capacity;
        size_t from = 0;
        for (;;) {
            // The weights fall, so every item from the first one that fits onward fits too: the
            // pass takes the first unplaced one among them.
            from = firstFitting(from, room);
            const size_t i = find(from);
            if (i >= n)
                break;
            result.medium[i] = medium;
            room -= w[i];
            next[i] = i + 1;
            --remaining;
        }
        result.left.push_back(room);
        ++medium;
    } while (remaining > 0);
    return result;
}

PackResult PackMediaPlain(const std::vector<qint64>& w, qint64 capacity)
{
    PackResult result;
    if (!Valid(w, capacity))
        return result;
    result.medium.assign(w.size(), -1);
    bool more = true;
    int medium = 0;
    while (more) {
        more = false;
        qint64 room = capacity;
        for (size_t i = 0; i < w.size(); ++i) {
            if (result.medium[i] >= 0)
                continue;
            if (w[i] > room) {
                more = true;
                continue;
            }
            result.medium[i] = medium;
            room -= w[i];
        }
        result.left.push_back(room);
        ++medium;
    }
    return result;
}

} // namespace fardello
