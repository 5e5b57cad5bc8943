/*
 * Keeps an ordered tree of nodes whose positions, parents and counts callers read directly, and
 * reports each structural change to an optional listener. Each node is one allocation with its
 * name stored right behind it; the folder part of its text is a shared NodeFolder, reused while
 * consecutive paths share a folder. A parent's children sit in a Children block made on the first
 * child, with a chained hash index of names and targets that is built on the first name query.
 * Single inserts, moves and deletes keep that index current; the batch operations drop it for the
 * next query to rebuild. Every operation leaves each child's m_index equal to its slot, and
 * m_nodeCount equal to the number of nodes below the hidden root.
 */
#include "app/core/itemtree.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

namespace fardello {

namespace {

// The key of the name index: the name, and the target of a unit that has one. A unit at the
// medium's top and a node without target share the key of their name alone.
quint32 NameHash(QStringView name, QStringView target = {})
{
    // An empty target hashes the name alone, so a lookup without a target meets exactly the nodes
    // whose target is empty.
    return static_cast<quint32>(target.isEmpty() ? qHash(name) : qHash(name, qHash(target)));
}

// Largest key first, equal keys in their order. A million items are sorted by their keys'
// 16-bit digits, least significant first (each pass stable), skipping digits all keys share;
// a few are merged as usual.
void StableSortDescending(std::vector<std::pair<qint64, TreeNode*>>& items)
{
    // Below this size a plain stable sort is used; the greater-than comparison keeps equal keys in
    // their old order.
    if (items.size() < 4096) {
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        return;
    }
    // Ascending order of this value is descending order of the key.
    auto rank = [](qint64 key) { return ~(static_cast<quint64>(key) ^ (quint64(1) << 63)); };
    // Collects every bit in which some rank differs from the first. For keys 0 to 65535 only the
    // lowest 16-bit digit differs, so only one pass runs.
    quint64 differ = 0;
    const quint64 firstRank = rank(items.front().first);
    for (const auto& item : items)
        differ |= rank(item.first) ^ firstRank;
    std::vector<std::pair<qint64, TreeNode*>> buffer(items.size());
    // One counter per 16-bit digit value; the same array is reused by every pass.
    std::vector<size_t> count(size_t(1) << 16);
    for (int shift = 0; shift < 64; shift += 16) {
        if (((differ >> shift) & 0xFFFF) == 0)
            continue;
        std::fill(count.begin(), count.end(), 0);
        for (const auto& item : items)
            ++count[(rank(item.first) >> shift) & 0xFFFF];
        size_t at = 0;
        // Exclusive prefix sum: each count becomes the first output slot for its digit. Counts
        // {3,0,2} become {0,3,3}.
        for (size_t& c : count)
            at += std::exchange(c, at);
        // Scattering in input order keeps items with equal digits in their previous order; the
        // later passes rely on this.
        for (const auto& item : items)
            buffer[count[(rank(item.first) >> shift) & 0xFFFF]++] = item;
        // After each pass the sorted data is in items, so the result ends there whatever number of
        // passes ran.
        items.swap(buffer);
    }
}

} // namespace

// A node with its record fits one cache line; with its name and its slot in the parent, a file
// costs about a hundred bytes.
static_assert(sizeof(TreeNode) <= 64);

TreeNode::~TreeNode()
{
    // Free deep subtrees without deep recursion: a project file may nest groups very deeply.
    if (!m_kids)
        return;
    // Children are taken over by a flat list. Each popped node hands its own children to the list
    // before it is destroyed, so no destructor runs more than one level deep.
    std::vector<std::unique_ptr<TreeNode>> pending = std::move(m_kids->nodes);
    while (!pending.empty()) {
        std::unique_ptr<TreeNode> node = std::move(pending.back());
        pending.pop_back();
        if (!node->m_kids)
            continue;
        for (auto& child : node->m_kids->nodes)
            pending.push_back(std::move(child));
        // The moved-from slots are null; clearing them gives the node's destructor an empty list
        // to walk.
        node->m_kids->nodes.clear();
    }
}

// Builds the text in one allocation, folder plus '/' plus name: folder "/home/a" and name "b.txt"
// give "/home/a/b.txt". A folder without text, meaning only a target, yields the bare name.
QString TreeNode::Text() const
{
    if (!m_folder || !m_folder->hasText)
        return Name().toString();
    const QString& folder = m_folder->text;
    QString text(folder.size() + 1 + m_nameLength, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    std::memcpy(out, folder.utf16(), sizeof(char16_t) * size_t(folder.size()));
    out[folder.size()] = u'/';
    std::memcpy(out + folder.size() + 1, NameData(), sizeof(char16_t) * size_t(m_nameLength));
    return text;
}

bool TreeNode::TextEquals(QStringView text) const
{
    if (!m_folder || !m_folder->hasText)
        return text == Name();
    const QString& folder = m_folder->text;
    // The length and the '/' are checked first, so most mismatches fail before any characters are
    // compared.
    return text.size() == folder.size() + 1 + m_nameLength && text.at(folder.size()) == QLatin1Char('/')
        && text.first(folder.size()) == folder && text.sliced(folder.size() + 1) == Name();
}

TreeNode* TreeNode::Parent() const
{
    // A top-level node's m_parent is the hidden root, whose own m_parent is null, so top-level
    // nodes report no parent.
    return (m_parent && m_parent->m_parent) ? m_parent : nullptr;
}

TreeNode* TreeNode::GetNextSibling() const
{
    // Depends on m_index being current, which every change keeps by reindexing.
    if (!m_parent)
        return nullptr;
    const int next = m_index + 1;
    return next < m_parent->Count() ? m_parent->Child(next) : nullptr;
}

TreeNode* TreeNode::GetPrevSibling() const
{
    if (!m_parent || m_index == 0)
        return nullptr;
    return m_parent->Child(m_index - 1);
}

int TreeNode::Level() const
{
    int level = 0;
    for (const TreeNode* p = Parent(); p; p = p->Parent())
        ++level;
    return level;
}

bool TreeNode::IsDescendantOf(const TreeNode* ancestor) const
{
    // Counts the node itself, and stops at the top level because Parent() never yields the hidden
    // root.
    for (const TreeNode* n = this; n; n = n->Parent())
        if (n == ancestor)
            return true;
    return false;
}

std::unique_ptr<TreeNode> ItemTree::MakeNode(const NodeFolderRef& folder, QStringView name)
{
    // The node and its name share one block. TreeNode::operator delete frees it with the matching
    // ::operator delete.
    const size_t bytes = sizeof(TreeNode) + sizeof(char16_t) * size_t(name.size());
    void* memory = ::operator new(bytes);
    std::unique_ptr<TreeNode> node(::new (memory) TreeNode);
    if (!name.isEmpty()) // an empty view may have no data at all
        std::memcpy(static_cast<char*>(memory) + sizeof(TreeNode), name.data(), sizeof(char16_t) * size_t(name.size()));
    node->m_folder = folder;
    node->m_nameLength = static_cast<int>(name.size());
    // The target is part of the hash, so equal names with different targets fall into different
    // keys.
    node->m_nameHash = NameHash(name, folder ? QStringView(folder->target) : QStringView());
    return node;
}

// The hidden root has no name and no folder; the top-level nodes are its children.
ItemTree::ItemTree() : m_root(MakeNode({}, {})) {}

ItemTree::~ItemTree() = default;

QString ItemTree::NamePart(const QString& text)
{
    return NamePart(QStringView(text)).toString();
}

QStringView ItemTree::NamePart(QStringView text)
{
    // lastIndexOf answers -1 when there is no '/', so the slice starts at 0 and returns the whole
    // text. "a/b" gives "b", and "a/" gives an empty name.
    return text.sliced(text.lastIndexOf(QLatin1Char('/')) + 1);
}

void ItemTree::BeginUpdate()
{
    // Only the outermost BeginUpdate reports; nested calls only raise the depth.
    if (m_updateDepth++ == 0 && m_listener)
        m_listener->beginReset();
}

void ItemTree::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, so the depth never goes below zero.
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth == 0 && m_listener)
        m_listener->endReset();
}

TreeNode* ItemTree::Container(const TreeNode* parent) const
{
    return parent ? const_cast<TreeNode*>(parent) : m_root.get();
}

std::vector<std::unique_ptr<TreeNode>>& ItemTree::Kids(TreeNode* container)
{
    // Creates the Children block on first use. Read paths such as Count treat a missing block as
    // having no children.
    if (!container->m_kids)
        container->m_kids = std::make_unique<TreeNode::Children>();
    return container->m_kids->nodes;
}

int ItemTree::ChildCount(const TreeNode* parent) const
{
    return Container(parent)->Count();
}

TreeNode* ItemTree::ChildAt(const TreeNode* parent, int row) const
{
    const TreeNode* c = Container(parent);
    if (row < 0 || row >= c->Count())
        return nullptr;
    return c->Child(row);
}

TreeNode* ItemTree::GetFirstNode() const
{
    return m_root->GetFirstChild();
}

TreeNode* ItemTree::GetNext(const TreeNode* node) const
{
    if (!node)
        return nullptr;
    if (node->HasChildren())
        return node->GetFirstChild();
    // Pre-order: climbs until some ancestor has a next sibling, and stops at the hidden root.
    for (const TreeNode* n = node; n && n != m_root.get(); n = n->m_parent)
        if (TreeNode* s = n->GetNextSibling())
            return s;
    return nullptr;
}

void ItemTree::Reindex(TreeNode* container, int from)
{
    if (!container->m_kids)
        return;
    auto& kids = container->m_kids->nodes;
    // A negative start is clamped to 0.
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < kids.size(); ++i)
        kids[i]->m_index = static_cast<int>(i);
}

// --- The name index: one chained hash table per parent, made on the first name query and
// followed by single changes; a bulk change drops it, and the next query makes it anew.

void ItemTree::IndexName(TreeNode* container, TreeNode* child)
{
    TreeNode::Children* kids = container->m_kids.get();
    // While no index exists nothing is recorded; EnsureNames later builds it from all children.
    if (!kids || kids->buckets.empty())
        return;
    // Keeps at most one child per bucket on average. With 8 buckets, a ninth child triggers a
    // rebuild to 16. The rebuild already includes the child, since it has been pushed.
    if (kids->nodes.size() > kids->buckets.size()) {
        DropNames(container);
        EnsureNames(container);
        return;
    }
    // Masking works only because EnsureNames makes the bucket count a power of two.
    TreeNode*& head = kids->buckets[child->m_nameHash & (kids->buckets.size() - 1)];
    child->m_nextNamed = head;
    head = child;
}

void ItemTree::UnindexName(TreeNode* container, TreeNode* child)
{
    TreeNode::Children* kids = container->m_kids.get();
    if (!kids || kids->buckets.empty())
        return;
    // Walks the chain through a pointer to each link, so the head and the inner links are unlinked
    // the same way. A node not found changes nothing.
    TreeNode** link = &kids->buckets[child->m_nameHash & (kids->buckets.size() - 1)];
    while (*link && *link != child)
        link = &(*link)->m_nextNamed;
    if (*link)
        *link = child->m_nextNamed;
    child->m_nextNamed = nullptr;
}

void ItemTree::DropTarget(TreeNode* node)
{
    if (node->Target().isEmpty())
        return;
    // The node gets its own folder, copied from the old text but without the target, and is
    // rehashed by name alone. Callers do this before IndexName in the new parent, so the node
    // lands in the right bucket.
    node->m_folder = node->m_folder->hasText ? NodeFolderRef(new NodeFolder(node->m_folder->text)) : NodeFolderRef();
    node->m_nameHash = NameHash(node->Name());
}

void ItemTree::DropNames(TreeNode* container)
{
    if (container->m_kids) {
        container->m_kids->buckets.clear();
        // Frees the bucket memory too; the next name query rebuilds the index.
        container->m_kids->buckets.shrink_to_fit();
    }
}

void ItemTree::EnsureNames(TreeNode* container)
{
    TreeNode::Children* kids = container->m_kids.get();
    if (!kids || !kids->buckets.empty() || kids->nodes.empty())
        return;
    // Picks the smallest power of two at or above both 8 and the child count; 1000 children give
    // 1024 buckets.
    size_t size = 8;
    while (size < kids->nodes.size())
        size *= 2;
    kids->buckets.assign(size, nullptr);
    for (auto& child : kids->nodes) {
        TreeNode*& head = kids->buckets[child->m_nameHash & (size - 1)];
        child->m_nextNamed = head;
        head = child.get();
    }
}

qint64 ItemTree::SubtreeSize(const TreeNode* node)
{
    qint64 count = 0;
    // Iterative, and counts the node itself.
    std::vector<const TreeNode*> stack{node};
    while (!stack.empty()) {
        const TreeNode* n = stack.back();
        stack.pop_back();
        ++count;
        for (int i = 0; i < n->Count(); ++i)
            stack.push_back(n->Child(i));
    }
    return count;
}

NodeFolderRef ItemTree::InternFolder(QStringView folder, QStringView target)
{
    // Only the previous folder is reused, so files of one folder added out of turn get separate,
    // equal NodeFolder copies.
    if (!m_lastFolder || m_lastFolder->text != folder || m_lastFolder->target != target)
        m_lastFolder = NodeFolderRef(new NodeFolder(folder.toString(), target.toString()));
    return m_lastFolder;
}

TreeNode* ItemTree::Insert(TreeNode* parent, std::unique_ptr<TreeNode> node)
{
    TreeNode* c = Container(parent);
    auto& kids = Kids(c);
    TreeNode* raw = node.get();
    const int row = static_cast<int>(kids.size());
    raw->m_parent = c;
    raw->m_index = row;
    // The row is announced before the push, as beginInsert expects. The index is updated only
    // after the node is in the list.
    if (Notify())
        m_listener->beginInsert(parent, row, row);
    kids.push_back(std::move(node));
    IndexName(c, raw);
    ++m_nodeCount;
    if (Notify())
        m_listener->endInsert();
    return raw;
}

TreeNode* ItemTree::AddChild(TreeNode* parent, const NodeFolderRef& folder, QStringView name, const TItemData* data)
{
    std::unique_ptr<TreeNode> node = MakeNode(folder, name);
    if (data) {
        // The record is copied into the node. Without one, m_hasData stays false and Data()
        // answers null.
        node->m_data = *data;
        node->m_hasData = true;
    }
    return Insert(parent, std::move(node));
}

TreeNode* ItemTree::AddChild(TreeNode* parent, const QString& text, const TItemData& data)
{
    const qsizetype cut = text.lastIndexOf(QLatin1Char('/'));
    // Splits at the last '/': "/a/b" gives folder "/a" and name "b", while "x" gives no folder.
    const NodeFolderRef folder = cut < 0 ? NodeFolderRef() : InternFolder(QStringView(text).first(cut));
    return AddChild(parent, folder, QStringView(text).sliced(cut + 1), &data);
}

TreeNode* ItemTree::AddChild(TreeNode* parent, const QString& text, std::unique_ptr<TItemData> data)
{
    if (data)
        return AddChild(parent, text, *data);
    const qsizetype cut = text.lastIndexOf(QLatin1Char('/'));
    const NodeFolderRef folder = cut < 0 ? NodeFolderRef() : InternFolder(QStringView(text).first(cut));
    return AddChild(parent, folder, QStringView(text).sliced(cut + 1), nullptr);
}

TreeNode* ItemTree::AddUnit(const QString& text, QStringView target, const TItemData& data)
{
    const qsizetype cut = text.lastIndexOf(QLatin1Char('/'));
    NodeFolderRef folder;
    // A bare name with a target gets a target-only folder, so Text() still answers just the name.
    if (cut >= 0)
        folder = InternFolder(QStringView(text).first(cut), target);
    else if (!target.isEmpty())
        folder = NodeFolderRef(NodeFolder::TargetOnly(target.toString()));
    return AddChild(nullptr, folder, QStringView(text).sliced(cut + 1), &data);
}

void ItemTree::DeleteNode(TreeNode* node)
{
    if (!node)
        return;
    TreeNode* c = node->m_parent;
    const int row = node->m_index;
    // Outer reports a top-level parent as null to the listener.
    if (Notify())
        m_listener->beginRemove(Outer(c), row, row);
    // Unindexed and counted before the erase, because the erase destroys the node and its subtree.
    UnindexName(c, node);
    m_nodeCount -= SubtreeSize(node);
    auto& kids = Kids(c);
    kids.erase(kids.begin() + row);
    Reindex(c, row);
    if (Notify())
        m_listener->endRemove();
}

bool ItemTree::MoveToFirstChild(TreeNode* node, TreeNode* newParent)
{
    // IsDescendantOf includes the node itself, so moving a node into itself is refused too.
    if (!node || (newParent && newParent->IsDescendantOf(node)))
        return false;
    TreeNode* src = node->m_parent;
    TreeNode* dst = Container(newParent);
    const int row = node->m_index;
    if (src == dst && row == 0)
        return true;
    if (Notify())
        m_listener->beginMove(Outer(src), row, row, newParent, 0);
    auto& from = Kids(src);
    // Ownership is taken before the slot is erased; erasing first would destroy the node.
    std::unique_ptr<TreeNode> owned = std::move(from[static_cast<size_t>(row)]);
    from.erase(from.begin() + row);
    UnindexName(src, node);
    Reindex(src, row);
    owned->m_parent = dst;
    // Only a move into a group drops the target; a node moved to the top level keeps it.
    if (newParent)
        DropTarget(node);
    auto& to = Kids(dst);
    to.insert(to.begin(), std::move(owned));
    IndexName(dst, node);
    // Every child of dst shifts down one row, so all of them are renumbered.
    Reindex(dst, 0);
    if (Notify())
        m_listener->endMove();
    return true;
}

void ItemTree::Clear()
{
    if (m_root->Count() == 0)
        return;
    BeginUpdate();
    // Dropping the root's Children destroys every node through the destructor's flat walk.
    m_root->m_kids.reset();
    m_nodeCount = 0;
    m_lastFolder.reset();
    EndUpdate();
}

void ItemTree::SetImageIndex(TreeNode* node, int normal, int selected)
{
    // An unchanged icon pair sends no notification.
    if (!node || (node->m_image == normal && node->m_selected == selected))
        return;
    // A node keeps its icon indexes in a byte each; the icon lists have a handful of entries.
    Q_ASSERT(normal >= -1 && normal <= 127 && selected >= -1 && selected <= 127);
    node->m_image = static_cast<qint8>(normal);
    node->m_selected = static_cast<qint8>(selected);
    if (Notify())
        m_listener->nodeChanged(node);
}

void ItemTree::SortTopLevel(const std::function<bool(const TreeNode*, const TreeNode*)>& less)
{
    if (m_root->Count() < 2)
        return;
    auto& kids = Kids(m_root.get());
    if (Notify())
        m_listener->beginLayoutChange();
    std::stable_sort(kids.begin(), kids.end(),
                     [&](const std::unique_ptr<TreeNode>& a, const std::unique_ptr<TreeNode>& b) { return less(a.get(), b.get()); });
    // The name index is kept, since buckets do not depend on position. FindChildByText compares
    // the renumbered rows.
    Reindex(m_root.get(), 0);
    if (Notify())
        m_listener->endLayoutChange();
}

std::vector<qint64> ItemTree::SortTopLevelByKeyDescending(const std::function<qint64(const TreeNode*)>& key)
{
    const int count = m_root->Count();
    std::vector<qint64> keys;
    keys.reserve(size_t(count));
    // With fewer than two nodes nothing moves and the listener hears nothing.
    if (count < 2) {
        if (count == 1)
            keys.push_back(key(m_root->Child(0)));
        return keys;
    }
    auto& kids = Kids(m_root.get());
    if (Notify())
        m_listener->beginLayoutChange();
    // Keys side by side with the rows: the sort then never chases a node pointer.
    std::vector<std::pair<qint64, TreeNode*>> order(kids.size());
    for (size_t i = 0; i < kids.size(); ++i)
        order[i] = {key(kids[i].get()), kids[i].release()};
    // A million rows: their slots and name index go while the sort needs its room, and come
    // back after it (the index when a name is asked for).
    DropNames(m_root.get());
    // Swapping with an empty vector frees the old slot storage while the radix sort needs its
    // buffer.
    std::vector<std::unique_ptr<TreeNode>>().swap(kids);
    StableSortDescending(order);
    kids.resize(order.size());
    // The nodes now come in no order in memory: fetch ahead of the rows being written.
    constexpr size_t ahead = 16;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + ahead < order.size())
            __builtin_prefetch(order[i + ahead].second, 1);
        kids[i].reset(order[i].second);
        kids[i]->m_index = static_cast<int>(i);
        keys.push_back(order[i].first);
    }
    if (Notify())
        m_listener->endLayoutChange();
    return keys;
}

TreeNode* ItemTree::FindChildByText(TreeNode* parent, QStringView text, QStringView target)
{
    TreeNode* c = Container(parent);
    if (c->Count() == 0)
        return nullptr;
    EnsureNames(c);
    const QStringView name = NamePart(text);
    const quint32 hash = NameHash(name, target);
    const auto& buckets = c->m_kids->buckets;
    TreeNode* best = nullptr;
    // Among equal texts the lowest row wins. Matches at rows 5 and 2 answer row 2, the first
    // child. The stored hash is compared before any characters are.
    for (TreeNode* n = buckets[hash & (buckets.size() - 1)]; n; n = n->m_nextNamed)
        if (n->m_nameHash == hash && (!best || n->m_index < best->m_index) && n->Name() == name && n->Target() == target
            && n->TextEquals(text))
            best = n;
    return best;
}

bool ItemTree::HasChildNamed(TreeNode* parent, QStringView name, QStringView target)
{
    TreeNode* c = Container(parent);
    if (c->Count() == 0)
        return false;
    EnsureNames(c);
    const quint32 hash = NameHash(name, target);
    const auto& buckets = c->m_kids->buckets;
    // The same walk as FindChildByText, but only the name and target are compared, and any match
    // answers.
    for (TreeNode* n = buckets[hash & (buckets.size() - 1)]; n; n = n->m_nextNamed)
        if (n->m_nameHash == hash && n->Name() == name && n->Target() == target)
            return true;
    return false;
}

std::vector<std::unique_ptr<TreeNode>> ItemTree::DetachMany(const std::vector<TreeNode*>& nodes)
{
    std::vector<std::unique_ptr<TreeNode>> out(nodes.size());
    if (nodes.empty())
        return out;
    BeginUpdate();
    // Where each node goes in the answer.
    std::unordered_map<const TreeNode*, size_t> slot;
    slot.reserve(nodes.size());
    // The answer slot of each node, so the output keeps the caller's order whatever the order
    // within each parent.
    for (size_t i = 0; i < nodes.size(); ++i)
        slot.emplace(nodes[i], i);
    std::vector<TreeNode*> containers;
    for (TreeNode* n : nodes)
        containers.push_back(n->m_parent);
    // Sorting and removing duplicates means each parent is compacted once, however many of its
    // children go.
    std::sort(containers.begin(), containers.end());
    containers.erase(std::unique(containers.begin(), containers.end()), containers.end());
    for (TreeNode* c : containers) {
        DropNames(c);
        auto& kids = Kids(c);
        // Compacts in place: kept children slide down in their order, and taken ones go to their
        // answer slots.
        size_t keep = 0;
        for (size_t i = 0; i < kids.size(); ++i) {
            auto it = slot.find(kids[i].get());
            if (it != slot.end()) {
                m_nodeCount -= SubtreeSize(kids[i].get());
                kids[i]->m_parent = nullptr;
                // The parent's index is dropped above, so the old chain link must not survive into
                // a later index.
                kids[i]->m_nextNamed = nullptr;
                out[it->second] = std::move(kids[i]);
            } else {
                if (keep != i)
                    kids[keep] = std::move(kids[i]);
                ++keep;
            }
        }
        kids.resize(keep);
        Reindex(c, 0);
    }
    EndUpdate();
    return out;
}

void ItemTree::InsertFront(TreeNode* parent, std::vector<std::unique_ptr<TreeNode>> nodes)
{
    if (nodes.empty())
        return;
    BeginUpdate();
    TreeNode* c = Container(parent);
    DropNames(c);
    for (auto& n : nodes) {
        n->m_parent = c;
        // As in MoveToFirstChild, only nodes put into a group lose their targets.
        if (parent)
            DropTarget(n.get());
        m_nodeCount += SubtreeSize(n.get());
    }
    auto& kids = Kids(c);
    kids.insert(kids.begin(), std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
    Reindex(c, 0);
    EndUpdate();
}

// Each parent concerned keeps, until the end, the nodes moved to its front (in the order they
// came; the last one stands first) besides its old children. A node's row then tells where
// its owner is: 0 and up in the old children, below 0 in the front list (-1 the first slot).
struct ItemTree::Front {
    std::vector<std::unique_ptr<TreeNode>> nodes;
};

void ItemTree::Dissolve(const std::vector<TreeNode*>& nodes, const std::function<void(TreeNode*)>& childless)
{
    if (nodes.empty())
        return;
    BeginUpdate();
    std::unordered_map<TreeNode*, Front> fronts;
    std::vector<TreeNode*> touched; // in the order they were first changed
    // The first time a parent is touched, its index is dropped and the parent is recorded for the
    // merge at the end.
    auto front = [&](TreeNode* c) -> Front& {
        auto [it, added] = fronts.try_emplace(c);
        if (added) {
            DropNames(c);
            touched.push_back(c);
        }
        return it->second;
    };
    // Takes a node out of the list that owns it; its slot is left empty.
    auto take = [&](TreeNode* n) {
        TreeNode* c = n->m_parent;
        if (n->m_index >= 0)
            return std::move(Kids(c)[static_cast<size_t>(n->m_index)]);
        // A negative row -k names slot k-1 of the parent's front list. The slot is left null, as
        // in the old children.
        return std::move(fronts.at(c).nodes[static_cast<size_t>(-n->m_index - 1)]);
    };
    for (TreeNode* node : nodes) {
        TreeNode* parent = node->m_parent;
        Front& to = front(parent);
        // The node's children as they stand now: those moved to its front, last first, then
        // its own that are still there.
        std::vector<TreeNode*> children;
        // Children moved here from earlier dissolved nodes come first, newest first, because the
        // last one moved stands first.
        if (auto it = fronts.find(node); it != fronts.end())
            for (auto n = it->second.nodes.rbegin(); n != it->second.nodes.rend(); ++n)
                if (*n)
                    children.push_back(n->get());
        // Slots already taken are null and are skipped.
        for (int i = 0; i < node->Count(); ++i)
            if (TreeNode* child = node->Child(i))
                children.push_back(child);
        if (children.empty() && childless)
            childless(node);
        for (TreeNode* child : children) {
            std::unique_ptr<TreeNode> owned = take(child);
            owned->m_parent = parent;
            to.nodes.push_back(std::move(owned));
            // Writing -(slot+1) lets take find the node in its new owner. For example, a parent P
            // with children [A, B], where A has children [x, y]: dissolving A puts x at -1 and y
            // at -2. The merge then gives [y, x, B].
            child->m_index = -static_cast<int>(to.nodes.size());
        }
        // Its moved-in children have all been taken, leaving only null slots.
        fronts.erase(node);
        if (node->m_kids)
            node->m_kids->nodes.clear();
        // Only the node itself goes; its children stay in the tree.
        m_nodeCount -= 1;
        // The node may itself sit in a front list, if it was moved there by an earlier dissolve;
        // take finds it either way.
        take(node).reset();
    }
    for (TreeNode* c : touched) {
        auto it = fronts.find(c);
        if (it == fronts.end())
            continue; // dissolved itself
        auto& kids = Kids(c);
        std::vector<std::unique_ptr<TreeNode>> merged;
        merged.reserve(it->second.nodes.size() + kids.size());
        // The front list is reversed so the last node moved comes first, followed by the old
        // children still present.
        for (auto n = it->second.nodes.rbegin(); n != it->second.nodes.rend(); ++n)
            if (*n)
                merged.push_back(std::move(*n));
        for (auto& n : kids)
            if (n)
                merged.push_back(std::move(n));
        kids = std::move(merged);
        // All rows, including the negative ones, are made true slot numbers again.
        Reindex(c, 0);
    }
    EndUpdate();
}

} // namespace fardello
