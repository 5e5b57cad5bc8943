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

// n weights drawn evenly from lightest to heaviest.
inline std::vector<qint64> WeightsBetween(int n, quint64 seed, qint64 lightest, qint64 heaviest)
{
    std::mt19937_64 random(seed);
    std::vector<qint64> w(static_cast<size_t>(n));
    for (qint64& x : w)
        x = lightest + qint64(random() % quint64(heaviest - lightest + 1));
    return w;
}

// Falkenauer's uniform class: n items between 20 and 100, capacity 150.
inline std::vector<qint64> UniformWeights(int n, quint64 seed) { return WeightsBetween(n, seed, 20, 100); }

// n items between 1 and 800 on media of 1,000 (SpreadCapacity): most such lists are easy, but
// now and then one has its optimum a medium below what local searches find.
inline constexpr qint64 SpreadCapacity = 1000;
inline std::vector<qint64> SpreadWeights(int n, quint64 seed) { return WeightsBetween(n, seed, 1, 800); }

// Hard instances: media of capacity HardCapacity, each filled exactly by 3 to 5 items whose
// weights are drawn over the whole range (every item at least HardLightest), n items in all
// (n >= 3), shuffled. The optimum is the number of media, which equals the continuous bound;
// first fit in decreasing weight usually needs a medium or more beyond it.
inline constexpr qint64 HardCapacity = 1000;
inline constexpr qint64 HardLightest = 20;

struct HardInstance {
    std::vector<qint64> weights;
    qint64 media = 0;
};

inline HardInstance HardWeights(int n, quint64 seed)
{
    std::mt19937_64 random(seed);
    HardInstance out;
    for (int left = n; left > 0;) {
        // 3 to 5 items, leaving either nothing or at least 3 for the next medium.
        int k = 3 + int(random() % 3);
        if (left <= 5)
            k = left;
        else if (left - k < 3)
            k = 3;
        // k parts of the room above k * HardLightest, at sorted random cuts.
        const qint64 spare = HardCapacity - k * HardLightest;
        std::vector<qint64> cuts{0, spare};
        for (int j = 1; j < k; ++j)
            cuts.push_back(qint64(random() % quint64(spare + 1)));
        std::sort(cuts.begin(), cuts.end());
        for (int j = 0; j < k; ++j)
            out.weights.push_back(HardLightest + cuts[size_t(j) + 1] - cuts[size_t(j)]);
        ++out.media;
        left -= k;
    }
    for (size_t i = out.weights.size(); i > 1; --i)
        std::swap(out.weights[i - 1], out.weights[random() % i]);
    return out;
}

// The optimum by exhaustive search over subsets (3^n), for a handful of items.
inline int ExhaustiveOptimum(const std::vector<qint64>& w, qint64 capacity)
{
    const size_t n = w.size();
    const unsigned all = (1u << n) - 1;
    std::vector<qint64> sum(all + 1, 0);
    std::vector<int> best(all + 1, int(n) + 1);
    best[0] = 0;
    for (unsigned set = 1; set <= all; ++set) {
        sum[set] = sum[set & (set - 1)] + w[size_t(__builtin_ctz(set))];
        // The medium of the lowest item, with any of the others.
        const unsigned low = set & (0u - set);
        const unsigned rest = set ^ low;
        for (unsigned others = rest;; others = (others - 1) & rest) {
            const unsigned medium = others | low;
            if (sum[medium] <= capacity)
                best[set] = std::min(best[set], best[set ^ medium] + 1);
            if (others == 0)
                break;
        }
    }
    return std::max(best[all], 1);
}

inline std::vector<qint64> HeaviestFirst(std::vector<qint64> w)
{
    std::sort(w.rbegin(), w.rend());
    return w;
}

} // namespace fardello::testing
