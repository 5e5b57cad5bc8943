#pragma once

// The bounded knapsack that prices packing patterns for the pattern LP of the "Fewest media"
// optimiser: the most valuable set of items that fits on one medium, each kind at most a given
// number of times. Values and sizes are integers and the answer is exact, so that a bound drawn
// from it holds without any rounding doubt. Dynamic programming over the capacity: capacities
// in bytes are first scaled to a grid by the caller.

#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace fardello {

struct KnapsackItem {
    qint64 size = 0; // at least 1
    qint64 value = 0; // at least 0
    qint64 most = 0; // copies that may be taken
};

class BoundedKnapsack {
public:
    // The highest total value of copies whose sizes add up to at most capacity, and how many of
    // each item give it (counts, in the order of items). Values must be small enough that the
    // sum of value * most over all items fits in 63 bits.
    qint64 Solve(const std::vector<KnapsackItem>& items, qint64 capacity, std::vector<qint64>& counts);
    // Cells of the table visited by the last Solve: its work.
    qint64 Cells() const { return m_cells; }
    // Cells a Solve over these items would visit, to choose a grid before solving.
    static qint64 CellsFor(const std::vector<KnapsackItem>& items, qint64 capacity);

private:
    struct Piece {
        size_t item;
        qint64 copies;
    };
    std::vector<Piece> m_pieces;
    std::vector<qint64> m_best;
    std::vector<std::uint64_t> m_taken; // one bit per piece and capacity
    qint64 m_cells = 0;
};

} // namespace fardello
