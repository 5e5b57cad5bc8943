#include "app/core/optimizer.h"

#include "app/core/dispatchlist.h"
#include "app/core/fsroom.h"
#include "app/core/packer.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace fardello {

namespace {

QString WasteText(const Translator& tr, const char* caption, long double percent)
{
    return Translate(tr, caption) + QStringLiteral(" ") + FormatFixed2(percent) + QStringLiteral(" %");
}

// The folders that units keep on the medium take room too, on every medium that holds one of
// their units. Each folder (and each folder above it) is counted once: what all of them take.
qint64 TargetFoldersRoom(const ItemTree& tree, std::unordered_map<const NodeFolder*, qint64>& chains)
{
    std::unordered_set<QString> folders;
    const NodeFolder* last = nullptr;
    for (int i = 0; i < tree.TopLevelCount(); ++i) {
        const NodeFolder* f = tree.TopLevel(i)->Folder().data();
        if (!f || f == last || f->target.isEmpty())
            continue;
        last = f;
        auto [it, added] = chains.try_emplace(f, 0);
        if (!added)
            continue;
        QStringView target(f->target);
        for (qsizetype cut = target.size(); cut > 0; cut = target.lastIndexOf(QLatin1Char('\\'), cut - 1)) {
            const QStringView folder = target.first(cut);
            it->second += RoomyFolderWeight(folder.sliced(folder.lastIndexOf(QLatin1Char('\\')) + 1));
            folders.insert(folder.toString());
        }
    }
    qint64 room = 0;
    for (const QString& folder : folders)
        room += RoomyFolderWeight(QStringView(folder).sliced(folder.lastIndexOf(QLatin1Char('\\')) + 1));
    return room;
}

} // namespace

OptimizeRun Optimize(DispatchList& list, ResultSet& results, const MediaPacker& packer)
{
    OptimizeRun run;
    const Translator& tr = list.Tr();
    ItemTree& tree = list.Tree();
    if (tree.IsEmpty()) {
        run.status = OptimizeRun::Status::NoFiles;
        run.message = Translate(tr, "No files to optimize");
        return run;
    }
    const qint64 capacity = list.Capacity();
    run.capacity = capacity;
    if (capacity == 0) {
        run.status = OptimizeRun::Status::InvalidCapacity;
        run.message = Translate(tr, "Invalid custom size");
        return run;
    }
    // A size that reached the largest weight is not a size the sums can be checked against.
    if (capacity >= MaxWeight) {
        run.status = OptimizeRun::Status::InvalidCapacity;
        run.message = Translate(tr, "Custom size too large");
        return run;
    }
    results.Clear();
    results.SetMode(list.Mode());
    run.totalText = list.TotalText();

    // With room for the file system, an item weighs what it takes on a disc and every medium
    // keeps the room of the image's own structures; what the pass leaves on a medium is then
    // what the disc has left.
    const bool room = list.Mode() == DataMode && list.LeavesFileSystemRoom();
    qint64 packCapacity = room ? RoomyCapacity(capacity) : capacity;
    // The folders of units' targets: kept on every medium while they are few, else each unit
    // carries its own folders (both leave enough room; the first wastes less with many units).
    std::unordered_map<const NodeFolder*, qint64> chains;
    bool unitsCarryFolders = false;
    if (room) {
        const qint64 folders = TargetFoldersRoom(tree, chains);
        unitsCarryFolders = folders > packCapacity / 8;
        if (!unitsCarryFolders)
            packCapacity -= folders;
    }
    std::function<qint64(const TreeNode*)> roomy = [&](const TreeNode* n) {
        const qint64 weight = RoomyWeight(n);
        if (!unitsCarryFolders || n->Target().isEmpty())
            return weight;
        return SaturatedAdd(weight, chains[n->Folder().data()]);
    };
    // An audio CD plays its tracks in the order of the list (an album in its track order), so
    // Audio mode remembers that order and gives it back to the list and to each CD after packing.
    const bool keepOrder = list.Mode() == AudioMode;
    std::unordered_map<const TreeNode*, int> listOrder;
    if (keepOrder) {
        listOrder.reserve(size_t(tree.TopLevelCount()));
        for (int i = 0; i < tree.TopLevelCount(); ++i)
            listOrder.emplace(tree.TopLevel(i), i);
    }
    // However the run ends. Heaviest first by the negated position is the list's own order.
    struct RestoreOrder {
        ItemTree& tree;
        const std::unordered_map<const TreeNode*, int>& order;
        ~RestoreOrder()
        {
            if (!order.empty())
                tree.SortTopLevelByKeyDescending([this](const TreeNode* n) { return -qint64(order.at(n)); });
        }
    } restoreOrder{tree, listOrder};
    // Each item's packing weight, taken once, heaviest first.
    const std::vector<qint64> weights = list.SortForPacking(room ? roomy : nullptr);
    TreeNode* first = tree.TopLevel(0);
    if (weights.front() > packCapacity) {
        tree.SetImageIndex(first, DispatchList::IconTooBig, first->SelectedIndex());
        run.status = OptimizeRun::Status::TooBig;
        run.tooBig = first;
        run.message = Translate(tr, "A file/group is bigger than the media space") + QStringLiteral("\n\r") + first->Text()
            + QStringLiteral(" [") + FormatWeight(list.Mode(), weights.front(), tr) + QStringLiteral("]");
        return run;
    }

    const PackResult pack = packer ? packer(weights, packCapacity) : PackMedia(weights, packCapacity);
    const size_t media = pack.left.size();
    // Every item on one of the media: nothing else can be shown.
    const bool placed = pack.medium.size() == weights.size()
        && std::all_of(pack.medium.begin(), pack.medium.end(), [media](int m) { return m >= 0 && size_t(m) < media; });
    if (!placed) {
        run.status = OptimizeRun::Status::Unpackable;
        run.message = Translate(tr, "The items cannot be packed");
        return run;
    }
    // The room of the whole set must be countable too (only sizes near the largest weight fail).
    qint64 used = 0;
    if (__builtin_mul_overflow(static_cast<qint64>(media), capacity, &used)) {
        run.status = OptimizeRun::Status::InvalidCapacity;
        run.message = Translate(tr, "Custom size too large");
        return run;
    }

    // Onto the media in the pass's own order: medium by medium, items in tree order, sorted by
    // medium in one counting pass.
    const int count = tree.TopLevelCount();
    std::vector<size_t> start(media + 1, 0);
    for (const int m : pack.medium)
        ++start[size_t(m) + 1];
    for (size_t m = 0; m < media; ++m)
        start[m + 1] += start[m];
    std::vector<const TreeNode*> byMedium(size_t(count), nullptr);
    {
        std::vector<size_t> next(start.begin(), start.end() - 1);
        for (int i = 0; i < count; ++i)
            byMedium[next[size_t(pack.medium[size_t(i)])]++] = tree.TopLevel(i);
    }
    if (keepOrder) {
        const auto inListOrder = [&listOrder](const TreeNode* a, const TreeNode* b) { return listOrder.at(a) < listOrder.at(b); };
        for (size_t m = 0; m < media; ++m)
            std::sort(byMedium.begin() + qsizetype(start[m]), byMedium.begin() + qsizetype(start[m + 1]), inListOrder);
    }
    run.minimumLeft = capacity;
    run.maximumLeft = 0;
    run.wasteLines.reserve(qsizetype(media));
    for (size_t m = 0; m < media; ++m) {
        const int medium = results.AddMedium(QStringLiteral("CD ") + QString::number(m + 1));
        results.AddItemsToMedium(medium, std::vector<const TreeNode*>(byMedium.begin() + qsizetype(start[m]), byMedium.begin() + qsizetype(start[m + 1])));
        const qint64 left = pack.left[m];
        run.minimumLeft = std::min(run.minimumLeft, left);
        run.maximumLeft = std::max(run.maximumLeft, left);
        run.wasteLines << QStringLiteral("CD #") + QString::number(m + 1) + QStringLiteral(" : ") + FormatFixed2(PercentOf(left, capacity)) + QStringLiteral(" %");
    }
    // Every item is on a medium now. Rows are in weight order, nodes anywhere in memory: fetch
    // ahead.
    for (int i = 0; i < count; ++i) {
        if (i + 16 < count)
            __builtin_prefetch(tree.TopLevel(i + 16), 1);
        if (TItemData* d = tree.TopLevel(i)->Data())
            d->Placed = true;
    }
    run.mediaCount = static_cast<qint64>(media);
    run.totalWeight = list.TotalWeight();
    if (room) {
        // What the media hold, file system included.
        run.totalWeight = used;
        for (const qint64 left : pack.left)
            run.totalWeight -= left;
    }

    run.usedText = list.Mode() == AudioMode ? FormatText(Translate(tr, "Time Used : %s"), {FormatWeight(AudioMode, used, tr)})
                                            : FormatText(Translate(tr, "Space Used : %s"), {FormatSize(used, tr)});
    run.globalWasteText = WasteText(tr, "Global Waste :", 100.0L - PercentOf(run.totalWeight, used));
    run.minimumWasteText = WasteText(tr, "Minimum Waste :", PercentOf(run.minimumLeft, capacity));
    run.maximumWasteText = WasteText(tr, "Maximum Waste :", PercentOf(run.maximumLeft, capacity));
    run.withoutFileSystemRoom = list.Mode() == DataMode && !room;
    run.status = OptimizeRun::Status::Done;
    return run;
}

} // namespace fardello
