#include "app/core/itemtree.h"

#include "util/fileops.h"

#include <algorithm>
#include <unordered_map>

namespace fardello {

TreeNode::~TreeNode()
{
    // Free deep subtrees without deep recursion: a project file may nest groups very deeply.
    std::vector<std::unique_ptr<TreeNode>> pending = std::move(m_children);
    while (!pending.empty()) {
        std::unique_ptr<TreeNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->m_children)
            pending.push_back(std::move(child));
        node->m_children.clear();
    }
}

TreeNode* TreeNode::Parent() const
{
    return (m_parent && m_parent->m_parent) ? m_parent : nullptr;
}

TreeNode* TreeNode::GetNextSibling() const
{
    if (!m_parent)
        return nullptr;
    const size_t next = static_cast<size_t>(m_index) + 1;
    return next < m_parent->m_children.size() ? m_parent->m_children[next].get() : nullptr;
}

TreeNode* TreeNode::GetPrevSibling() const
{
    if (!m_parent || m_index == 0)
        return nullptr;
    return m_parent->m_children[static_cast<size_t>(m_index) - 1].get();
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
    for (const TreeNode* n = this; n; n = n->Parent())
        if (n == ancestor)
            return true;
    return false;
}

ItemTree::ItemTree() : m_root(new TreeNode) {}

ItemTree::~ItemTree() = default;

QString ItemTree::NamePart(const QString& text)
{
    return WideExtractFileName(text);
}

void ItemTree::BeginUpdate()
{
    if (m_updateDepth++ == 0 && m_listener)
        m_listener->beginReset();
}

void ItemTree::EndUpdate()
{
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth == 0 && m_listener)
        m_listener->endReset();
}

TreeNode* ItemTree::Container(const TreeNode* parent) const
{
    return parent ? const_cast<TreeNode*>(parent) : m_root.get();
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
    for (const TreeNode* n = node; n && n != m_root.get(); n = n->m_parent)
        if (TreeNode* s = n->GetNextSibling())
            return s;
    return nullptr;
}

void ItemTree::Reindex(TreeNode* container, int from)
{
    auto& kids = container->m_children;
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < kids.size(); ++i)
        kids[i]->m_index = static_cast<int>(i);
}

void ItemTree::IndexName(TreeNode* container, TreeNode* child)
{
    if (container->m_names)
        container->m_names->insert(NamePart(child->m_text), child);
}

void ItemTree::UnindexName(TreeNode* container, TreeNode* child)
{
    if (container->m_names)
        container->m_names->remove(NamePart(child->m_text), child);
}

void ItemTree::EnsureNames(TreeNode* container)
{
    if (container->m_names)
        return;
    container->m_names = std::make_unique<QMultiHash<QString, TreeNode*>>();
    container->m_names->reserve(container->Count());
    for (auto& child : container->m_children)
        container->m_names->insert(NamePart(child->m_text), child.get());
}

qint64 ItemTree::SubtreeSize(const TreeNode* node)
{
    qint64 count = 0;
    std::vector<const TreeNode*> stack{node};
    while (!stack.empty()) {
        const TreeNode* n = stack.back();
        stack.pop_back();
        ++count;
        for (auto& c : n->m_children)
            stack.push_back(c.get());
    }
    return count;
}

TreeNode* ItemTree::AddChild(TreeNode* parent, const QString& text, std::unique_ptr<TItemData> data)
{
    TreeNode* c = Container(parent);
    std::unique_ptr<TreeNode> node(new TreeNode);
    node->m_text = text;
    node->m_parent = c;
    node->m_index = c->Count();
    node->m_data = std::move(data);
    TreeNode* raw = node.get();
    const int row = c->Count();
    if (Notify())
        m_listener->beginInsert(parent, row, row);
    c->m_children.push_back(std::move(node));
    IndexName(c, raw);
    ++m_nodeCount;
    if (Notify())
        m_listener->endInsert();
    return raw;
}

void ItemTree::DeleteNode(TreeNode* node)
{
    if (!node)
        return;
    TreeNode* c = node->m_parent;
    const int row = node->m_index;
    if (Notify())
        m_listener->beginRemove(Outer(c), row, row);
    UnindexName(c, node);
    m_nodeCount -= SubtreeSize(node);
    c->m_children.erase(c->m_children.begin() + row);
    Reindex(c, row);
    if (Notify())
        m_listener->endRemove();
}

bool ItemTree::MoveToFirstChild(TreeNode* node, TreeNode* newParent)
{
    if (!node || (newParent && newParent->IsDescendantOf(node)))
        return false;
    TreeNode* src = node->m_parent;
    TreeNode* dst = Container(newParent);
    const int row = node->m_index;
    if (src == dst && row == 0)
        return true;
    if (Notify())
        m_listener->beginMove(Outer(src), row, row, newParent, 0);
    std::unique_ptr<TreeNode> owned = std::move(src->m_children[static_cast<size_t>(row)]);
    src->m_children.erase(src->m_children.begin() + row);
    UnindexName(src, node);
    Reindex(src, row);
    owned->m_parent = dst;
    dst->m_children.insert(dst->m_children.begin(), std::move(owned));
    IndexName(dst, node);
    Reindex(dst, 0);
    if (Notify())
        m_listener->endMove();
    return true;
}

void ItemTree::Clear()
{
    if (m_root->m_children.empty())
        return;
    BeginUpdate();
    m_root->m_children.clear();
    m_root->m_names.reset();
    m_nodeCount = 0;
    EndUpdate();
}

void ItemTree::SetImageIndex(TreeNode* node, int normal, int selected)
{
    if (!node || (node->m_image == normal && node->m_selected == selected))
        return;
    node->m_image = normal;
    node->m_selected = selected;
    if (Notify())
        m_listener->nodeChanged(node);
}

void ItemTree::SortTopLevel(const std::function<bool(const TreeNode*, const TreeNode*)>& less)
{
    auto& kids = m_root->m_children;
    if (kids.size() < 2)
        return;
    if (Notify())
        m_listener->beginLayoutChange();
    std::stable_sort(kids.begin(), kids.end(),
                     [&](const std::unique_ptr<TreeNode>& a, const std::unique_ptr<TreeNode>& b) { return less(a.get(), b.get()); });
    Reindex(m_root.get(), 0);
    if (Notify())
        m_listener->endLayoutChange();
}

void ItemTree::SortTopLevelByKeyDescending(const std::function<qint64(const TreeNode*)>& key)
{
    auto& kids = m_root->m_children;
    if (kids.size() < 2)
        return;
    if (Notify())
        m_listener->beginLayoutChange();
    // Keys side by side with the rows: the sort then never chases a node pointer.
    std::vector<std::pair<qint64, size_t>> order(kids.size());
    for (size_t i = 0; i < kids.size(); ++i)
        order[i] = {key(kids[i].get()), i};
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::unique_ptr<TreeNode>> sorted(kids.size());
    for (size_t i = 0; i < order.size(); ++i)
        sorted[i] = std::move(kids[order[i].second]);
    kids = std::move(sorted);
    Reindex(m_root.get(), 0);
    if (Notify())
        m_listener->endLayoutChange();
}

TreeNode* ItemTree::FindChildByText(TreeNode* parent, const QString& text)
{
    TreeNode* c = Container(parent);
    if (c->m_children.empty())
        return nullptr;
    EnsureNames(c);
    TreeNode* best = nullptr;
    const auto [from, to] = c->m_names->equal_range(NamePart(text));
    for (auto it = from; it != to; ++it) {
        TreeNode* n = it.value();
        if ((!best || n->m_index < best->m_index) && n->m_text == text)
            best = n;
    }
    return best;
}

bool ItemTree::HasChildNamed(TreeNode* parent, const QString& name)
{
    TreeNode* c = Container(parent);
    if (c->m_children.empty())
        return false;
    EnsureNames(c);
    return c->m_names->contains(name);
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
    for (size_t i = 0; i < nodes.size(); ++i)
        slot.emplace(nodes[i], i);
    std::vector<TreeNode*> containers;
    for (TreeNode* n : nodes)
        containers.push_back(n->m_parent);
    std::sort(containers.begin(), containers.end());
    containers.erase(std::unique(containers.begin(), containers.end()), containers.end());
    for (TreeNode* c : containers) {
        auto& kids = c->m_children;
        size_t keep = 0;
        for (size_t i = 0; i < kids.size(); ++i) {
            auto it = slot.find(kids[i].get());
            if (it != slot.end()) {
                UnindexName(c, kids[i].get());
                m_nodeCount -= SubtreeSize(kids[i].get());
                kids[i]->m_parent = nullptr;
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
    for (auto& n : nodes) {
        n->m_parent = c;
        m_nodeCount += SubtreeSize(n.get());
        IndexName(c, n.get());
    }
    c->m_children.insert(c->m_children.begin(), std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
    Reindex(c, 0);
    EndUpdate();
}

} // namespace fardello
