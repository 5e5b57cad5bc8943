#include "app/core/dispatchlist.h"

#include "app/core/audioacceptance.h"
#include "app/core/fsroom.h"
#include "util/fileops.h"
#include "util/log.h"
#include "util/namecodec.h"
#include "util/textops.h"

#include <QFile>

#include <algorithm>
#include <sys/stat.h>
#include <unordered_set>

namespace fardello {

std::optional<qint64> ExistingFileSize(const QString& path)
{
    struct stat st;
    // Only regular files: a pipe or a device is nothing to put on a disc, and opening a pipe
    // to weigh it would wait for a writer that never comes.
    if (path.isEmpty() || ::stat(EncodeFileName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<qint64>(st.st_size);
}

DispatchList::DispatchList() : AudioWeigher(&WeighAudioFile), m_media(MakeMediaTable()) {}

void DispatchList::Message(const QString& text) const
{
    if (OnMessage)
        OnMessage(text);
}

// --- Mode, media, capacity ---------------------------------------------------------------

void DispatchList::Start()
{
    m_media = MakeMediaTable(m_tr);
    m_mode = 128;
    SwitchMode(DataMode);
}

void DispatchList::SetMediaIndex(int index)
{
    m_mediaIndex = index;
    const qint64 capacity = Capacity();
    m_tree.ForEachNode([&](TreeNode* n) {
        const int icon = n->Weight() > capacity ? IconTooBig : (n->HasChildren() ? IconGroup : IconFile);
        m_tree.SetImageIndex(n, icon, icon);
    });
}

bool DispatchList::SelectMedia(const QString& name)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].compare(name, Qt::CaseInsensitive) == 0) {
            SetMediaIndex(i);
            return true;
        }
    }
    return false;
}

qint64 DispatchList::Capacity() const
{
    if (m_capacityOverride)
        return *m_capacityOverride;
    return MediaCapacity(m_mode, m_mediaIndex, static_cast<int>(m_entries.size()), m_media);
}

bool DispatchList::LeavesFileSystemRoom() const
{
    return m_fsRoomOverride ? *m_fsRoomOverride : FileSystemRoomSetting();
}

QString DispatchList::ModeDescription(int mode) const
{
    return mode == AudioMode
        ? Translate(m_tr, "In this mode, Fardello will minimize the time wasted on every CD of your compilation.")
        : Translate(m_tr, "In this mode, Fardello will minimize the space wasted on every CD / DVD of your media set.");
}

void DispatchList::Retranslate()
{
    if (m_mode != DataMode && m_mode != AudioMode)
        return;
    m_media = MakeMediaTable(m_tr);
    m_entries = MediaListEntries(m_mode, m_media, m_tr);
}

bool DispatchList::SwitchMode(int m)
{
    if (m == m_mode)
        return false;
    m_entries.clear();
    m_tree.Clear();
    m_total = 0;
    m_entries = MediaListEntries(m, m_media, m_tr);
    m_mediaIndex = 1;
    m_mode = m;
    if (OnModeChanged)
        OnModeChanged(m);
    RefreshTotal();
    return true;
}

// --- Weights and tree operations ----------------------------------------------------------

void DispatchList::AddWeightToChain(TreeNode* node, qint64 weight)
{
    for (TreeNode* n = node; n; n = n->Parent())
        if (TItemData* d = n->Data())
            d->Weight += weight;
}

void DispatchList::SubtractWeightFromChain(TreeNode* node, qint64 weight)
{
    for (TreeNode* n = node; n; n = n->Parent()) {
        if (TItemData* d = n->Data()) {
            d->Weight -= weight;
            if (d->Weight < 0)
                d->Weight = 0;
        }
    }
}

TreeNode* DispatchList::FindOrCreatePath(const QString& path, TreeNode* from)
{
    TreeNode* current = from;
    for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        TreeNode* found = m_tree.FindChildByText(current, part);
        if (!found) {
            found = m_tree.AddChild(current, part, std::make_unique<TItemData>());
            m_tree.SetImageIndex(found, IconGroup, IconGroup);
        }
        current = found;
    }
    return current;
}

bool DispatchList::IsDuplicate(const QString& fileName, TreeNode* parent)
{
    return m_tree.HasChildNamed(parent, fileName);
}

void DispatchList::DeleteNode(TreeNode* node)
{
    m_tree.DeleteNode(node);
}

void DispatchList::SetImageIdx(TreeNode* node)
{
    if (!node)
        return;
    const int icon = node->Weight() > Capacity() ? IconTooBig : (node->HasChildren() ? IconGroup : IconFile);
    m_tree.SetImageIndex(node, icon, icon);
}

QString DispatchList::TotalText() const
{
    if (m_mode == AudioMode)
        return FormatText(Translate(m_tr, "Total duration : %s"), {FormatDuration(m_total, m_tr)});
    return FormatText(Translate(m_tr, "Total size : %s"), {FormatSize(m_total, m_tr)});
}

void DispatchList::RefreshTotal()
{
    if (OnTotalText)
        OnTotalText(TotalText());
    // The capacity cannot change during the pass, so it is read once.
    SetMediaIndex(m_mediaIndex);
}

void DispatchList::SortForPacking(const std::function<qint64(const TreeNode*)>& weight)
{
    if (weight)
        m_tree.SortTopLevelByKeyDescending(weight);
    else
        m_tree.SortTopLevelByKeyDescending([](const TreeNode* n) { return n->Weight(); });
    for (int i = 0; i < m_tree.TopLevelCount(); ++i)
        if (TItemData* d = m_tree.TopLevel(i)->Data())
            d->Placed = false;
}

// --- Commands ---------------------------------------------------------------------------------

void DispatchList::Remove(const std::vector<TreeNode*>& selection)
{
    if (selection.empty())
        return;
    // From the last selected to the first. A node inside a subtree removed before it is gone
    // already; a node removed before its selected ancestor has left that ancestor's weight.
    std::unordered_set<const TreeNode*> removed;
    std::vector<TreeNode*> order;
    for (auto it = selection.rbegin(); it != selection.rend(); ++it) {
        TreeNode* node = *it;
        if (!node)
            continue;
        bool gone = false;
        for (const TreeNode* p = node; p && !gone; p = p->Parent())
            gone = removed.count(p) != 0;
        if (gone)
            continue;
        const qint64 w = node->Weight();
        m_total -= w;
        SubtractWeightFromChain(node->Parent(), w);
        removed.insert(node);
        order.push_back(node);
    }
    // Only the outermost removed nodes need deleting; the rest go with them.
    std::vector<TreeNode*> roots;
    for (TreeNode* node : order) {
        bool inner = false;
        for (const TreeNode* p = node->Parent(); p && !inner; p = p->Parent())
            inner = removed.count(p) != 0;
        if (!inner)
            roots.push_back(node);
    }
    if (roots.size() > m_bulkThreshold) {
        m_tree.DetachMany(roots);
    } else {
        for (TreeNode* node : roots)
            m_tree.DeleteNode(node);
    }
    RefreshTotal();
}

void DispatchList::Reset()
{
    m_tree.BeginUpdate();
    m_tree.Clear();
    m_tree.EndUpdate();
    m_total = 0;
    RefreshTotal();
}

TreeNode* DispatchList::Group(const std::vector<TreeNode*>& selection, const QString& name)
{
    if (selection.empty() || !selection.front() || name.isEmpty())
        return nullptr;
    // The group goes beside the first selected node, under its own parent: looking the parent
    // up again by its texts could land on a namesake group elsewhere.
    TreeNode* group = FindOrCreatePath(name, selection.front()->Parent());
    if (!group)
        return nullptr;

    // Nodes that can move: not the group itself, not one of its ancestors (that would put a node
    // inside itself), each once.
    std::vector<TreeNode*> moving;
    std::unordered_set<const TreeNode*> seen;
    for (TreeNode* node : selection) {
        if (!node || group->IsDescendantOf(node) || !seen.insert(node).second)
            continue;
        moving.push_back(node);
    }
    bool nested = false;
    for (TreeNode* node : moving)
        for (const TreeNode* p = node->Parent(); p && !nested; p = p->Parent())
            nested = seen.count(p) != 0;

    // Each node's weight leaves its old chain and joins the group's; for siblings of the group
    // that comes down to the group's own weight rising by it.
    if (moving.size() > m_bulkThreshold && !nested) {
        for (TreeNode* node : moving)
            SubtractWeightFromChain(node->Parent(), node->Weight());
        std::vector<std::unique_ptr<TreeNode>> detached = m_tree.DetachMany(moving);
        std::reverse(detached.begin(), detached.end());
        m_tree.InsertFront(group, std::move(detached));
        for (TreeNode* node : moving)
            AddWeightToChain(group, node->Weight());
    } else {
        for (TreeNode* node : moving) {
            const qint64 w = node->Weight();
            SubtractWeightFromChain(node->Parent(), w);
            m_tree.MoveToFirstChild(node, group);
            AddWeightToChain(group, w);
        }
    }
    return group;
}

void DispatchList::Ungroup(const std::vector<TreeNode*>& selection)
{
    std::unordered_set<const TreeNode*> done;
    const qint64 totalBefore = m_total;
    for (TreeNode* node : selection) {
        if (!node || !done.insert(node).second)
            continue;
        TreeNode* parent = node->Parent();
        if (node->HasChildren()) {
            // Children go ahead of their former siblings, in reverse order; they stay below the
            // same ancestors, so no weight changes.
            if (static_cast<size_t>(node->Count()) > m_bulkThreshold) {
                std::vector<TreeNode*> children;
                for (int i = 0; i < node->Count(); ++i)
                    children.push_back(node->Child(i));
                std::vector<std::unique_ptr<TreeNode>> detached = m_tree.DetachMany(children);
                std::reverse(detached.begin(), detached.end());
                m_tree.InsertFront(parent, std::move(detached));
            } else {
                while (TreeNode* child = node->GetFirstChild())
                    m_tree.MoveToFirstChild(child, parent);
            }
        } else {
            // A node without children leaves as Remove takes it out, so the total and the
            // ancestors' weights stay right.
            const qint64 w = node->Weight();
            m_total -= w;
            SubtractWeightFromChain(parent, w);
        }
        m_tree.DeleteNode(node);
    }
    // Moving children changes no total; a file taken out does, and its label must follow.
    if (m_total != totalBefore)
        RefreshTotal();
}

// --- Adding -------------------------------------------------------------------------------------

QString DispatchList::AudioFilterText() const
{
    return Translate(m_tr, "All Supported Audio Files")
        + QStringLiteral("|*.mp1;*.mp2;*.mp3;*.mpa;*.ogg;*.wav;*.wma;*.asf;*.ape;*.flac;*.mpc;*.opus;*.ac3")
        + QStringLiteral("|") + Translate(m_tr, "MPEG Audio") + QStringLiteral("|*.mp1;*.mp2;*.mp3;*.mpa")
        + QStringLiteral("|") + Translate(m_tr, "OGG Files") + QStringLiteral("|*.ogg")
        + QStringLiteral("|") + Translate(m_tr, "Wav Files") + QStringLiteral("|*.wav")
        + QStringLiteral("|") + Translate(m_tr, "Microsoft Audio Files") + QStringLiteral("|*.wma;*.asf")
        + QStringLiteral("|") + Translate(m_tr, "APE Files") + QStringLiteral("|*.ape")
        + QStringLiteral("|") + Translate(m_tr, "FLAC Files") + QStringLiteral("|*.flac")
        + QStringLiteral("|") + Translate(m_tr, "Musepack Files") + QStringLiteral("|*.mpc")
        + QStringLiteral("|") + Translate(m_tr, "Opus Files") + QStringLiteral("|*.opus")
        + QStringLiteral("|") + Translate(m_tr, "DVD Audio") + QStringLiteral("|*.ac3");
}

QString DispatchList::DataFilterText() const
{
    return Translate(m_tr, "All Files") + QStringLiteral(" (*.*)|*.*");
}

bool DispatchList::AudioExtensionAllowed(const QString& path) const
{
    const QString ext = WideExtractFileExt(path);
    // An empty text occurs everywhere; a file without extension is never allowed.
    if (ext.isEmpty() || ext == QLatin1String("."))
        return false;
    return ContainsText(ext.toLocal8Bit(), AudioFilterText().toLocal8Bit());
}

AddResult DispatchList::AddFile(const QString& path, TreeNode* parent, bool skipDuplicateTest)
{
    return AddFileImpl(path, parent, skipDuplicateTest, std::nullopt);
}

AddResult DispatchList::AddFoundFile(const QString& path, TreeNode* parent, qint64 size)
{
    return AddFileImpl(path, parent, false, size);
}

AddResult DispatchList::AddFileImpl(const QString& path, TreeNode* parent, bool skipDuplicateTest, std::optional<qint64> knownSize)
{
    LogAdd(m_log, QByteArray("Adding file : ") + path.toUtf8(), TKLog::Info);
    if (!knownSize) {
        knownSize = ExistingFileSize(path);
        if (!knownSize)
            return AddResult::Missing;
    }
    if (!skipDuplicateTest) {
        const QString name = ItemTree::NamePart(path);
        if (IsDuplicate(name, parent)) {
            LogAdd(m_log, QByteArray("Duplicate found : ") + path.toUtf8(), TKLog::Info);
            Message(Translate(m_tr, "Duplicate Found :") + QLatin1Char(' ') + name);
            return AddResult::Duplicate;
        }
    }
    qint64 weight = 0;
    if (m_mode == AudioMode) {
        if (!AudioExtensionAllowed(path)) {
            LogAdd(m_log, QByteArray("Rejecting file (not allowed) : ") + path.toUtf8(), TKLog::Info);
            return AddResult::NotAllowed;
        }
        const std::optional<qint64> seconds = AudioWeigher ? AudioWeigher(path, m_log) : std::nullopt;
        if (!seconds)
            return AddResult::NotValid;
        weight = *seconds;
    } else {
        weight = *knownSize;
    }
    auto data = std::make_unique<TItemData>();
    data->Weight = weight;
    m_tree.AddChild(parent, path, std::move(data));
    AddWeightToChain(parent, weight);
    m_total += weight;
    return AddResult::Added;
}

} // namespace fardello
