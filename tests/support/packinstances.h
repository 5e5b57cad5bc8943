#pragma once

// Packing instances with a known optimum, for the tests and the benchmark of the "Fewest media"
// optimiser. Each generator is seeded: the same arguments give the same items on every platform
// (mt19937_64 is fully specified; the standard distributions are not, so none is used).

#include <QtGlobal>

#include <algorithm>
#include <random>
#include <vector>

namespace fardello::testing {

inline constexpr qint64 TripletCapacity = 1000;
inline constexpr qint64 UniformCapacity = 150;

// Falkenauer's triplets: n / 3 media, each filled exactly by three items (the first between
// 380 and 490, the second between 250 and half of what is left, the third the rest), shuffled.
// The optimum is n / 3; first fit in decreasing weight nearly always needs more.
inline std::vector<qint64> TripletWeights(int n, quint64 seed)
{
    std::mt19937_64 random(seed);
    auto between = [&](qint64 lo, qint64 hi) { return lo + qint64(random() % quint64(hi - lo + 1)); };
    std::vector<qint64> w;
    for (int t = 0; t < n / 3; ++t) {
        const qint64 first = between(380, 490);
        const qint64 left = TripletCapacity - first;
        const qint64 second = between(250, left / 2);
        w.insert(w.end(), {first, second, left - second});
    }
    for (size_t i = w.size(); i > 1; --i)
        std::swap(w[i - 1], w[random() % i]);
    return w;
}

// Falkenauer's uniform class: n items between 20 and 100, capacity 150.
inline std::vector<qint64> UniformWeights(int n, quint64 seed)
{
    std::mt19937_64 random(seed);
    std::vector<qint64> w(static_cast<size_t>(n));
    for (qint64& x : w)
        x = 20 + qint64(random() % 81);
    return w;
}

inline std::vector<qint64> HeaviestFirst(std::vector<qint64> w)
{
    std::sort(w.rbegin(), w.rend());
    return w;
}

} // namespace fardello::testing
