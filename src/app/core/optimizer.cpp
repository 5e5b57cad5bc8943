#include "app/core/optimizer.h"

#include "app/core/dispatchlist.h"
#include "app/core/fsroom.h"
#include "app/core/packer.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace fardello {

namespace {

QString WasteText(const Translator& tr, const char* caption, long double percent)
{
    return Translate(tr, caption) + QStringLiteral(" ") + FormatFixed2(percent) + QStringLiteral(" %");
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
    std::unordered_map<const TreeNode*, qint64> roomy;
    if (room) {
        roomy.reserve(static_cast<size_t>(tree.TopLevelCount()));
        for (int i = 0; i < tree.TopLevelCount(); ++i)
            roomy.emplace(tree.TopLevel(i), RoomyWeight(tree.TopLevel(i)));
    }
    auto packWeight = [&](const TreeNode* n) { return room ? roomy.at(n) : n->Weight(); };
    const qint64 packCapacity = room ? RoomyCapacity(capacity) : capacity;

    list.SortForPacking(room ? std::function<qint64(const TreeNode*)>(packWeight) : nullptr);
    TreeNode* first = tree.TopLevel(0);
    if (packWeight(first) > packCapacity) {
        tree.SetImageIndex(first, DispatchList::IconTooBig, first->SelectedIndex());
        run.status = OptimizeRun::Status::TooBig;
        run.tooBig = first;
        run.message = Translate(tr, "A file/group is bigger than the media space") + QStringLiteral("\n\r") + first->Text()
            + QStringLiteral(" [") + FormatWeight(list.Mode(), packWeight(first), tr) + QStringLiteral("]");
        return run;
    }

    const int count = tree.TopLevelCount();
    std::vector<qint64> weights(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        weights[static_cast<size_t>(i)] = packWeight(tree.TopLevel(i));
    const PackResult pack = packer ? packer(weights, packCapacity) : PackMedia(weights, packCapacity);
    if (pack.medium.size() != weights.size()) {
        run.status = OptimizeRun::Status::Unpackable;
        run.message = Translate(tr, "The items cannot be packed");
        return run;
    }
    const size_t media = pack.left.size();
    // The room of the whole set must be countable too (only sizes near the largest weight fail).
    qint64 used = 0;
    if (__builtin_mul_overflow(static_cast<qint64>(media), capacity, &used)) {
        run.status = OptimizeRun::Status::InvalidCapacity;
        run.message = Translate(tr, "Custom size too large");
        return run;
    }

    // Copy onto the media in the pass's own order: medium by medium, items in tree order.
    std::vector<std::vector<int>> onMedium(media);
    for (int i = 0; i < count; ++i)
        onMedium[static_cast<size_t>(pack.medium[static_cast<size_t>(i)])].push_back(i);
    results.Tree().BeginUpdate();
    run.minimumLeft = capacity;
    run.maximumLeft = 0;
    for (size_t m = 0; m < media; ++m) {
        TreeNode* medium = results.FindOrCreatePath(QStringLiteral("CD %1").arg(m + 1));
        for (int i : onMedium[m]) {
            TreeNode* node = tree.TopLevel(i);
            results.AddItemUnder(node, medium);
            if (TItemData* d = node->Data())
                d->Placed = true;
        }
        const qint64 left = pack.left[m];
        run.minimumLeft = std::min(run.minimumLeft, left);
        run.maximumLeft = std::max(run.maximumLeft, left);
        run.wasteLines << QStringLiteral("CD #%1 : %2 %").arg(m + 1).arg(FormatFixed2(PercentOf(left, capacity)));
    }
    results.Tree().EndUpdate();
    run.mediaCount = static_cast<qint64>(media);
    run.totalWeight = list.TotalWeight();
    if (room) {
        // What the media hold, file system included.
        run.totalWeight = used;
        for (const qint64 left : pack.left)
            run.totalWeight -= left;
    }

    run.usedText = list.Mode() == AudioMode ? FormatText(Translate(tr, "Time Used : %s"), {FormatDuration(used, tr)})
                                            : FormatText(Translate(tr, "Space Used : %s"), {FormatSize(used, tr)});
    run.globalWasteText = WasteText(tr, "Global Waste :", 100.0L - PercentOf(run.totalWeight, used));
    run.minimumWasteText = WasteText(tr, "Minimum Waste :", PercentOf(run.minimumLeft, capacity));
    run.maximumWasteText = WasteText(tr, "Maximum Waste :", PercentOf(run.maximumLeft, capacity));
    run.status = OptimizeRun::Status::Done;
    return run;
}

} // namespace fardello
