#pragma once

// The packer on its own: weights in, media out, no tree and no I/O.

#include <QtGlobal>

#include <vector>

namespace fardello {

struct PackResult {
    // Medium of each item, counted from 0.
    std::vector<int> medium;
    // Space left at the end of each medium.
    std::vector<qint64> left;
};

// First fit in decreasing weight, one medium after the other: each medium takes, in order, every
// item not yet placed that still fits. The weights must stand heaviest first and none may
// exceed the capacity (answers an empty result otherwise). O(n log n): each placement is the
// first unplaced item at or after the first position whose weight fits the room left.
PackResult PackMedia(const std::vector<qint64>& weightsHeaviestFirst, qint64 capacity);

// The same pass written out plainly, medium by medium over all items (quadratic); the
// reference the fast one is checked against.
PackResult PackMediaPlain(const std::vector<qint64>& weightsHeaviestFirst, qint64 capacity);

} // namespace fardello
