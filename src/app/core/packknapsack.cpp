#include "app/core/packknapsack.h"

#include <algorithm>
#include <limits>

namespace fardello {

namespace {

// Copies of one item that can matter: no more than fit on their own.
qint64 UsefulCopies(const KnapsackItem& item, qint64 capacity)
{
    if (item.value <= 0 || item.size <= 0 || item.size > capacity)
        return 0;
    return std::min(item.most, capacity / item.size);
}

// Copies split into 1, 2, 4, ... and the rest, so that any number up to the total is a sum of
// distinct pieces: the bounded knapsack becomes a 0-1 knapsack over the pieces.
template <typename Visit>
void EachPiece(qint64 copies, Visit visit)
{
    for (qint64 p = 1; copies > 0;) {
        const qint64 take = std::min(p, copies);
        visit(take);
        copies -= take;
        if (p < copies)
            p *= 2; // below 2^62 here: copies stays below 2^63
    }
}

} // namespace

qint64 BoundedKnapsack::CellsFor(const std::vector<KnapsackItem>& items, qint64 capacity)
{
    qint64 pieces = 0;
    for (const KnapsackItem& item : items)
        EachPiece(UsefulCopies(item, capacity), [&](qint64) { ++pieces; });
    // Capacities may reach 2^63 - 1: the product saturates.
    const __int128 cells = __int128(pieces) * (__int128(capacity) + 1);
    return cells > std::numeric_limits<qint64>::max() ? std::numeric_limits<qint64>::max() : qint64(cells);
}

qint64 BoundedKnapsack::Solve(const std::vector<KnapsackItem>& items, qint64 capacity, std::vector<qint64>& counts)
{
    counts.assign(items.size(), 0);
    m_cells = 0;
    if (capacity <= 0)
        return 0;
    m_pieces.clear();
    for (size_t i = 0; i < items.size(); ++i)
        EachPiece(UsefulCopies(items[i], capacity), [&](qint64 copies) { m_pieces.push_back({i, copies}); });
    const size_t width = size_t(capacity) + 1;
    const size_t words = (width + 63) / 64;
    m_best.assign(width, 0);
    m_taken.assign(m_pieces.size() * words, 0);
    // best[c]: the highest value within room c using the pieces so far; a piece is taken at c
    // when it raises that value, which the walk back below follows.
    for (size_t k = 0; k < m_pieces.size(); ++k) {
        const KnapsackItem& item = items[m_pieces[k].item];
        const qint64 size = item.size * m_pieces[k].copies;
        const qint64 value = item.value * m_pieces[k].copies;
        std::uint64_t* taken = m_taken.data() + k * words;
        for (qint64 c = capacity; c >= size; --c) {
            const qint64 with = m_best[size_t(c - size)] + value;
            if (with > m_best[size_t(c)]) {
                m_best[size_t(c)] = with;
                taken[size_t(c) / 64] |= std::uint64_t(1) << (size_t(c) % 64);
            }
        }
        m_cells += capacity - size + 1;
    }
    qint64 c = capacity;
    for (size_t k = m_pieces.size(); k-- > 0;) {
        const std::uint64_t* taken = m_taken.data() + k * words;
        if (taken[size_t(c) / 64] >> (size_t(c) % 64) & 1) {
            counts[m_pieces[k].item] += m_pieces[k].copies;
            c -= items[m_pieces[k].item].size * m_pieces[k].copies;
        }
    }
    return m_best[size_t(capacity)];
}

} // namespace fardello
