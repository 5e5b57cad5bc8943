// The local search of the "Fewest media" optimiser. One medium of a plan is emptied and its
// items wait in a pool; the search then tries to place them all on the other media:
//  - pool items that fit go onto the medium with the least room for them;
//  - exchanges between two media move load to the fuller one, gathering the room left on fewer
//    media; when there is nothing better, one such exchange just moves a medium's room elsewhere;
//  - every step swaps up to two items of one medium with up to two of the pool, so that the
//    pool's sum of squared weights falls most (several light items are easier to place than one
//    heavy one) or, when nothing lowers it, rises least; items just swapped out may not go back
//    into the same medium for a few steps (tabu), which keeps the search moving;
//  - when the pool stops getting lighter, the exact search repacks some pool items with a few
//    media around them (a large-neighbourhood move).
// Success is an empty pool. Based on Buljubasic and Vasquez's consistent neighbourhood search.

#include "app/core/fewestsearch.h"

#include <algorithm>
#include <numeric>

namespace fardello::fewest {

namespace {

// splitmix64: the same numbers on every platform, unlike the distributions of the standard
// library.
class Random {
public:
    explicit Random(quint64 seed) : m_state(seed) {}
    quint64 Next()
    {
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    qint64 Below(qint64 n) { return qint64(Next() % quint64(n)); }

private:
    quint64 m_state;
};

struct Move {
    int bin = -1;
    int out[2] = {-1, -1}; // items leaving the medium
    int in[2] = {-1, -1}; // items of the pool going onto it
    Wide gain = 0; // squared weights taken out of the pool
};

// Pairs of items of one medium are tried only for media of at most this many items.
constexpr size_t PairLimit = 24;
// A try ends when the pool has not got lighter for StallWork + StallWorkPerItem * items units.
constexpr qint64 StallWork = 100000;
constexpr qint64 StallWorkPerItem = 1000;
// Load moves between media: passes per step, and how many of the fullest media with room
// take load.
constexpr int ConsolidatePasses = 4;
constexpr size_t ConsolidateTakers = 8;
// Every RepairEvery steps without a lighter pool, the exact search gets pool items and at most
// RepairItems items around them, for at most RepairWork units.
constexpr qint64 RepairEvery = 5;
constexpr size_t RepairItems = 60;
constexpr qint64 RepairWork = 20000;

class TabuSearch {
public:
    TabuSearch(const std::vector<qint64>& w, qint64 capacity, Budget& budget, quint64 seed)
        : m_w(w), m_c(capacity), m_budget(budget), m_random(seed), m_tabuUntil(w.size(), -1), m_tabuBin(w.size(), -1),
          m_lockedUntil(w.size(), -1)
    {
    }

    std::optional<Bins> Reduce(const Bins& start)
    {
        if (start.size() < 2)
            return std::nullopt;
        Wide total = 0;
        size_t items = 0;
        std::vector<qint64> load(start.size(), 0);
        for (size_t b = 0; b < start.size(); ++b) {
            for (int i : start[b])
                load[b] += m_w[size_t(i)];
            total += load[b];
            items += start[b].size();
        }
        if (total > Wide(m_c) * Wide(start.size() - 1))
            return std::nullopt;
        // The emptiest media are the first to be emptied; each try starts afresh from the plan.
        std::vector<size_t> order(start.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return load[a] < load[b]; });
        // A try ends when the pool has not got lighter for this much work.
        const qint64 stallLimit = StallWork + StallWorkPerItem * qint64(items);
        for (size_t round = 0;; ++round) {
            const size_t drop = order[round % order.size()];
            m_bins.clear();
            m_load.clear();
            m_pool.clear();
            for (size_t b = 0; b < start.size(); ++b) {
                if (b == drop) {
                    m_pool = start[b];
                } else {
                    m_bins.push_back(start[b]);
                    m_load.push_back(load[b]);
                }
            }
            std::fill(m_tabuUntil.begin(), m_tabuUntil.end(), -1);
            std::fill(m_lockedUntil.begin(), m_lockedUntil.end(), -1);
            if (Run(stallLimit))
                return m_bins;
            if (m_budget.Stopped())
                return std::nullopt;
        }
    }

private:
    bool Tabu(int item, size_t bin) const
    {
        return item >= 0 && m_tabuBin[size_t(item)] == int(bin) && m_tabuUntil[size_t(item)] > m_iteration;
    }
    bool Locked(int item) const { return m_lockedUntil[size_t(item)] > m_iteration; }
    qint64 W(int item) const { return m_w[size_t(item)]; }
    Wide Square(int item) const { return item < 0 ? 0 : Wide(W(item)) * W(item); }

    bool Run(qint64 stallLimit)
    {
        Wide best = PoolWeight();
        qint64 stall = 0;
        qint64 since = m_budget.Used();
        for (;;) {
            InsertGreedily();
            if (!m_pool.empty() && Consolidate())
                InsertGreedily();
            if (m_pool.empty())
                return true;
            const Wide now = PoolWeight();
            if (now < best) {
                best = now;
                stall = 0;
                since = m_budget.Used();
            } else {
                if (m_budget.Used() - since > stallLimit)
                    return false;
                if (++stall % RepairEvery == 0) {
                    Repair();
                    continue;
                }
            }
            if (!m_budget.Spend(1 + qint64(m_bins.size())))
                return false;
            // Pool swaps that lighten the pool first; when there are none, every other step
            // moves the room left instead.
            Move move;
            const bool found = BestMove(move);
            ++m_iteration;
            if ((!found || move.gain <= 0) && m_iteration % 2 == 0 && Exchange(false))
                continue;
            if (!found)
                return false;
            Apply(move);
        }
    }

    struct Subset {
        int a = -1;
        int b = -1;
        qint64 weight = 0;
    };

    // Nothing, each item, and each pair of items (for small media) of one medium.
    void Subsets(const Bin& bin, std::vector<Subset>& out) const
    {
        out.clear();
        out.push_back({});
        for (size_t x = 0; x < bin.size(); ++x) {
            out.push_back({bin[x], -1, W(bin[x])});
            if (bin.size() > PairLimit)
                continue;
            for (size_t y = x + 1; y < bin.size(); ++y)
                out.push_back({bin[x], bin[y], W(bin[x]) + W(bin[y])});
        }
    }

    // Exchanges of up to two items between two media that move load to the fuller of them (the
    // sum of squared loads grows): the room left gathers on fewer media, where pool items fit.
    bool Consolidate()
    {
        bool moved = false;
        for (int pass = 0; pass < ConsolidatePasses && Exchange(true); ++pass)
            moved = true;
        return moved;
    }

    // One exchange between a medium with room (one of the fullest such) and any other. improve:
    // the one that gathers the most room; otherwise one at random among those that swap the two
    // loads, so that the room left moves to another medium (a step on a plateau, where the
    // moved items may not go straight back).
    bool Exchange(bool improve)
    {
        m_subsets.resize(m_bins.size());
        std::vector<size_t> takers;
        for (size_t b = 0; b < m_bins.size(); ++b) {
            Subsets(m_bins[b], m_subsets[b]);
            std::sort(m_subsets[b].begin(), m_subsets[b].end(), [](const Subset& x, const Subset& y) { return x.weight < y.weight; });
            if (m_load[b] < m_c)
                takers.push_back(b);
        }
        std::stable_sort(takers.begin(), takers.end(), [this](size_t x, size_t y) { return m_load[x] > m_load[y]; });
        if (takers.size() > ConsolidateTakers)
            takers.resize(ConsolidateTakers);
        Wide bestGain = 0;
        qint64 ties = 0;
        size_t bestS = 0;
        size_t bestT = 0;
        const Subset* bestX = nullptr;
        const Subset* bestY = nullptr;
        qint64 work = 0;
        auto lighter = [](const Subset& y, qint64 w) { return y.weight < w; };
        for (size_t s : takers) {
            const qint64 roomS = m_c - m_load[s];
            for (size_t t = 0; t < m_bins.size(); ++t) {
                if (t == s || (!improve && m_load[t] <= m_load[s]))
                    continue;
                const std::vector<Subset>& ys = m_subsets[t];
                work += qint64(m_subsets[s].size());
                for (const Subset& x : m_subsets[s]) {
                    // y - x is the load moving from t to s.
                    if (improve) {
                        // The gain grows with the load moved: take the heaviest y that fits.
                        auto y = std::lower_bound(ys.begin(), ys.end(), x.weight + roomS + 1, lighter);
                        if (y == ys.begin() || (--y)->weight <= x.weight)
                            continue;
                        const qint64 delta = y->weight - x.weight;
                        const Wide gain = Wide(delta) * (Wide(m_load[s]) - m_load[t] + delta);
                        if (gain <= bestGain)
                            continue;
                        bestGain = gain;
                        bestS = s;
                        bestT = t;
                        bestX = &x;
                        bestY = &*y;
                    } else {
                        // Exactly the difference of the loads, so that they trade places.
                        const qint64 want = x.weight + (m_load[t] - m_load[s]);
                        for (auto y = std::lower_bound(ys.begin(), ys.end(), want, lighter); y != ys.end() && y->weight == want; ++y) {
                            if (Tabu(x.a, t) || Tabu(x.b, t) || Tabu(y->a, s) || Tabu(y->b, s) || m_random.Below(++ties) != 0)
                                continue;
                            bestS = s;
                            bestT = t;
                            bestX = &x;
                            bestY = &*y;
                        }
                    }
                }
            }
        }
        m_budget.Spend(1 + work / 16);
        if (!bestX)
            return false;
        // Both sides leave before either arrives, so that no load passes the capacity (nor
        // 64 bits) on the way.
        const Subset x = *bestX;
        const Subset y = *bestY;
        for (int i : {x.a, x.b, y.a, y.b}) {
            if (i < 0)
                continue;
            const size_t from = i == x.a || i == x.b ? bestS : bestT;
            Bin& bin = m_bins[from];
            bin.erase(std::find(bin.begin(), bin.end(), i));
            m_load[from] -= W(i);
        }
        for (int i : {x.a, x.b, y.a, y.b}) {
            if (i < 0)
                continue;
            const bool fromS = i == x.a || i == x.b;
            const size_t to = fromS ? bestT : bestS;
            m_bins[to].push_back(i);
            m_load[to] += W(i);
            if (!improve) {
                m_tabuBin[size_t(i)] = int(fromS ? bestS : bestT);
                m_tabuUntil[size_t(i)] = m_iteration + 4 + m_random.Below(8);
            }
        }
        return true;
    }

    // When swaps alone stall: some pool items (all of them, or one at random) and the items of
    // a few media (those with the most room, then media holding what would complete loose items,
    // then any) go to the exact search, which may fit them all onto those media.
    void Repair()
    {
        std::vector<int> taken = m_pool;
        if (taken.size() > 1 && m_random.Below(2) == 0)
            taken = {m_pool[size_t(m_random.Below(qint64(m_pool.size())))]};
        Wide pool = 0;
        for (int i : taken)
            pool += W(i);
        const size_t limit = RepairItems;
        std::vector<size_t> order(m_bins.size());
        std::iota(order.begin(), order.end(), size_t{0});
        for (size_t i = order.size(); i > 1; --i)
            std::swap(order[i - 1], order[size_t(m_random.Below(qint64(i)))]);
        std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) { return m_load[a] < m_load[b]; });
        std::vector<size_t> chosen;
        Wide room = 0;
        size_t items = taken.size();
        size_t k = 0;
        for (; k < order.size() && room < pool; ++k) {
            chosen.push_back(order[k]);
            room += m_c - m_load[order[k]];
            items += m_bins[order[k]].size();
        }
        if (room < pool || items > limit)
            return;
        // Every other time, media holding the complement of one or two loose items (what would
        // fill a medium with them) come next: the exact search can form full media from them.
        std::vector<char> in(m_bins.size(), 0);
        for (size_t m : chosen)
            in[m] = 1;
        if (m_random.Below(2) == 0) {
            std::vector<int> loose = taken;
            for (size_t m : chosen)
                loose.insert(loose.end(), m_bins[m].begin(), m_bins[m].end());
            std::vector<std::pair<qint64, size_t>> byWeight;
            for (size_t b = 0; b < m_bins.size(); ++b)
                if (!in[b])
                    for (int i : m_bins[b])
                        byWeight.push_back({W(i), b});
            std::sort(byWeight.begin(), byWeight.end());
            const Wide spare = room - pool;
            for (size_t tries = 0; tries < 8 * loose.size() && items < limit; ++tries) {
                const int u = loose[size_t(m_random.Below(qint64(loose.size())))];
                const qint64 v = m_random.Below(2) == 0 ? 0 : W(loose[size_t(m_random.Below(qint64(loose.size())))]);
                const Wide want = Wide(m_c) - W(u) - v;
                if (want <= 0)
                    continue;
                const auto lo = std::lower_bound(byWeight.begin(), byWeight.end(), want - spare,
                                                 [](const std::pair<qint64, size_t>& e, Wide x) { return e.first < x; });
                const auto hi = std::upper_bound(byWeight.begin(), byWeight.end(), want,
                                                 [](Wide x, const std::pair<qint64, size_t>& e) { return x < e.first; });
                if (lo >= hi)
                    continue;
                const size_t b = (lo + m_random.Below(hi - lo))->second;
                if (in[b] || items + m_bins[b].size() > limit)
                    continue;
                in[b] = 1;
                chosen.push_back(b);
                items += m_bins[b].size();
                loose.insert(loose.end(), m_bins[b].begin(), m_bins[b].end());
            }
        }
        std::vector<size_t> rest;
        for (size_t m : order)
            if (!in[m])
                rest.push_back(m);
        for (size_t i = rest.size(); i > 1; --i)
            std::swap(rest[i - 1], rest[size_t(m_random.Below(qint64(i)))]);
        for (size_t m : rest) {
            if (items + m_bins[m].size() > limit)
                break;
            chosen.push_back(m);
            items += m_bins[m].size();
        }
        std::vector<int> local = taken;
        for (size_t m : chosen)
            local.insert(local.end(), m_bins[m].begin(), m_bins[m].end());
        std::vector<qint64> weights;
        for (int i : local)
            weights.push_back(W(i));
        Bins found;
        {
            const Budget::Phase phase(m_budget, RepairWork);
            if (PackExactly(weights, m_c, qint64(chosen.size()), m_budget, &found, Branching::FewestWays) != Exact::Found)
                return;
        }
        for (size_t j = 0; j < chosen.size(); ++j) {
            Bin& bin = m_bins[chosen[j]];
            bin.clear();
            if (j < found.size())
                for (int i : found[j])
                    bin.push_back(local[size_t(i)]);
            m_load[chosen[j]] = 0;
            for (int i : bin)
                m_load[chosen[j]] += W(i);
        }
        for (int i : taken)
            m_pool.erase(std::find(m_pool.begin(), m_pool.end(), i));
        // Media the exact search left empty are dropped.
        for (size_t b = m_bins.size(); b-- > 0;) {
            if (m_bins[b].empty()) {
                m_bins.erase(m_bins.begin() + qint64(b));
                m_load.erase(m_load.begin() + qint64(b));
            }
        }
    }

    Wide PoolWeight() const
    {
        Wide sum = 0;
        for (int i : m_pool)
            sum += W(i);
        return sum;
    }

    void SortPool()
    {
        std::sort(m_pool.begin(), m_pool.end(), [this](int a, int b) { return W(a) != W(b) ? W(a) > W(b) : a < b; });
    }

    // Heaviest first, each pool item onto the medium with the least room that takes it.
    void InsertGreedily()
    {
        SortPool();
        std::vector<int> kept;
        for (int item : m_pool) {
            size_t bestBin = m_bins.size();
            qint64 bestRoom = 0;
            for (size_t b = 0; b < m_bins.size(); ++b) {
                const qint64 room = m_c - m_load[b];
                if (room >= W(item) && (bestBin == m_bins.size() || room < bestRoom) && !Tabu(item, b)) {
                    bestBin = b;
                    bestRoom = room;
                }
            }
            if (bestBin == m_bins.size()) {
                kept.push_back(item);
                continue;
            }
            m_bins[bestBin].push_back(item);
            m_load[bestBin] += W(item);
        }
        m_pool.swap(kept);
    }

    // The best swap of up to two items of one medium against up to two of the (sorted) pool;
    // equal gains are broken at random.
    bool BestMove(Move& best)
    {
        SortPool();
        qint64 ties = 0;
        std::vector<int> allowed;
        std::vector<int> movable;
        auto offer = [&](size_t b, int o1, int o2, int i1, int i2) {
            // Swapping items of equal weights changes nothing worth a step.
            if (o1 >= 0 && (o2 < 0) == (i2 < 0)) {
                const bool same = o2 < 0 ? W(o1) == W(i1)
                                         : (W(o1) == W(i1) && W(o2) == W(i2)) || (W(o1) == W(i2) && W(o2) == W(i1));
                if (same)
                    return;
            }
            // Squares: a pool of several light items beats one heavy item of the same weight,
            // as light items fit into more of the room left.
            const Wide gain = Square(i1) + Square(i2) - Square(o1) - Square(o2);
            if (best.bin >= 0 && gain < best.gain)
                return;
            if (best.bin >= 0 && gain == best.gain) {
                if (m_random.Below(++ties) != 0)
                    return;
            } else {
                ties = 1;
            }
            best.bin = int(b);
            best.out[0] = o1;
            best.out[1] = o2;
            best.in[0] = i1;
            best.in[1] = i2;
            best.gain = gain;
        };
        // For the room r: the heaviest allowed pool item that fits, and the heaviest pair.
        auto tryRoom = [&](size_t b, Wide room, int o1, int o2) {
            const auto fits = std::partition_point(allowed.begin(), allowed.end(), [&](int i) { return W(i) > room; });
            if (fits == allowed.end())
                return;
            offer(b, o1, o2, *fits, -1);
            // Two pointers over the heaviest-first list for the heaviest pair within room.
            size_t lo = size_t(fits - allowed.begin());
            size_t hi = allowed.size() - 1;
            Wide bestPair = -1;
            int p1 = -1;
            int p2 = -1;
            while (lo < hi) {
                const Wide sum = Wide(W(allowed[lo])) + W(allowed[hi]);
                if (sum > room) {
                    ++lo;
                } else {
                    if (sum > bestPair) {
                        bestPair = sum;
                        p1 = allowed[lo];
                        p2 = allowed[hi];
                    }
                    if (sum == room)
                        break;
                    --hi;
                }
            }
            if (p1 >= 0)
                offer(b, o1, o2, p1, p2);
        };
        for (size_t b = 0; b < m_bins.size(); ++b) {
            allowed.clear();
            for (int i : m_pool)
                if (!Tabu(i, b))
                    allowed.push_back(i);
            if (allowed.empty())
                continue;
            movable.clear();
            for (int i : m_bins[b])
                if (!Locked(i))
                    movable.push_back(i);
            const Wide room = m_c - m_load[b];
            tryRoom(b, room, -1, -1);
            for (size_t x = 0; x < movable.size(); ++x) {
                const int a = movable[x];
                tryRoom(b, room + W(a), a, -1);
                if (movable.size() > PairLimit)
                    continue;
                for (size_t y = x + 1; y < movable.size(); ++y) {
                    const int c = movable[y];
                    tryRoom(b, room + W(a) + W(c), a, c);
                }
            }
        }
        return best.bin >= 0;
    }

    void Apply(const Move& move)
    {
        const size_t b = size_t(move.bin);
        Bin& bin = m_bins[b];
        for (int o : move.out) {
            if (o < 0)
                continue;
            bin.erase(std::find(bin.begin(), bin.end(), o));
            m_load[b] -= W(o);
            m_pool.push_back(o);
            m_tabuBin[size_t(o)] = int(b);
            m_tabuUntil[size_t(o)] = m_iteration + 4 + m_random.Below(8);
        }
        for (int i : move.in) {
            if (i < 0)
                continue;
            m_pool.erase(std::find(m_pool.begin(), m_pool.end(), i));
            bin.push_back(i);
            m_load[b] += W(i);
            m_lockedUntil[size_t(i)] = m_iteration + 2 + m_random.Below(4);
        }
    }

    const std::vector<qint64>& m_w;
    const qint64 m_c;
    Budget& m_budget;
    Random m_random;

    Bins m_bins;
    std::vector<qint64> m_load;
    std::vector<int> m_pool;
    std::vector<qint64> m_tabuUntil;
    std::vector<int> m_tabuBin;
    std::vector<qint64> m_lockedUntil;
    std::vector<std::vector<Subset>> m_subsets;
    qint64 m_iteration = 0;
};

} // namespace

std::optional<Bins> ReduceByLocalSearch(const std::vector<qint64>& weights, qint64 capacity, const Bins& start, Budget& budget,
                                        quint64 seed)
{
    return TabuSearch(weights, capacity, budget, seed).Reduce(start);
}

} // namespace fardello::fewest
