/*
 * Tests the item tree by driving it through adds, moves, deletes, bulk detaches, dissolves, sorts
 * and random commands, and comparing each outcome with expectations built separately.
 * ShadowListener rebuilds the tree's shape only from the begin/end notifications it receives. Its
 * Check then confirms that what a view would hold matches ChildAt, Index and Parent on the tree
 * itself. Shape renders a subtree as text, so a whole shape compares in one assertion. Every
 * random test uses a fixed seed, so a failure repeats run after run.
 */
#include "app/core/dispatchlist.h"
#include "app/core/itemtree.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <numeric>
#include <random>

using namespace fardello;

namespace {

// Keeps a copy of the tree's shape from the notifications alone, as a view's model would, so
// that every change can be checked against the tree itself.
class ShadowListener : public ItemTreeListener {
public:
    // Starts from the tree's present content, so a listener made for a tree that already holds
    // nodes begins in step with it.
    explicit ShadowListener(ItemTree& tree) : m_tree(tree) { Rebuild(); }

    // Only the range is kept here; the rows are read at endInsert, when the tree already holds the
    // new children and ChildAt can return them.
    void beginInsert(TreeNode* parent, int first, int last) override { m_pending = {parent, first, last}; }
    void endInsert() override
    {
        auto& rows = m_rows[m_pending.parent];
        // Inserting in rising row order puts each node straight at its final row: first, then
        // first+1, and so on.
        for (int r = m_pending.first; r <= m_pending.last; ++r)
            {
            rows.insert(rows.begin() + r, m_tree.ChildAt(m_pending.parent, r));
            // An empty entry for the new node lets a later removal or Check find it.
            m_rows[m_tree.ChildAt(m_pending.parent, r)];
        }
        ++inserts;
    }
    void beginRemove(TreeNode* parent, int first, int last) override
    {
        auto& rows = m_rows[parent];
        // These assertions run before the tree removes anything, so ChildAt still returns the
        // outgoing nodes; on failure the ASSERT returns from this method early.
        ASSERT_LE(last, static_cast<int>(rows.size()) - 1);
        for (int r = first; r <= last; ++r)
            ASSERT_EQ(rows[static_cast<size_t>(r)], m_tree.ChildAt(parent, r)) << "removed row is not the announced one";
        // Copied before the erase, since the erase invalidates that range.
        std::vector<TreeNode*> gone(rows.begin() + first, rows.begin() + last + 1);
        rows.erase(rows.begin() + first, rows.begin() + last + 1);
        // Forget the removed subtrees: their addresses may come back for new nodes.
        while (!gone.empty()) {
            // The walk uses its own stack, not recursion: each removed node's children are pushed
            // and then forgotten in turn.
            TreeNode* n = gone.back();
            gone.pop_back();
            auto it = m_rows.find(n);
            if (it == m_rows.end())
                continue;
            gone.insert(gone.end(), it->second.begin(), it->second.end());
            m_rows.erase(it);
        }
        ++removes;
    }
    void endRemove() override {}
    // The move is applied at its begin notification, while the source rows can still be checked
    // against the tree; the moved nodes keep their own entries, and with them their subtrees.
    void beginMove(TreeNode* src, int first, int last, TreeNode* dst, int dstRow) override
    {
        auto& from = m_rows[src];
        std::vector<TreeNode*> moving(from.begin() + first, from.begin() + last + 1);
        for (int r = first; r <= last; ++r)
            ASSERT_EQ(from[static_cast<size_t>(r)], m_tree.ChildAt(src, r));
        from.erase(from.begin() + first, from.begin() + last + 1);
        // dstRow counts rows as they were before the removal. Example: rows 0..4, move rows 1..2
        // to dstRow 4. After two rows are erased the target becomes 4-2=2, which is just before
        // the old row 4.
        if (src == dst && dstRow > last)
            dstRow -= last - first + 1;
        auto& to = m_rows[dst];
        to.insert(to.begin() + dstRow, moving.begin(), moving.end());
        ++moves;
    }
    void endMove() override {}
    void beginLayoutChange() override {}
    // A layout change or reset carries no row detail, so the whole copy is rebuilt from the tree
    // once it has ended.
    void endLayoutChange() override { Rebuild(); }
    void beginReset() override { ++resets; }
    void endReset() override { Rebuild(); }
    void nodeChanged(TreeNode*) override { ++changes; }

    // The copy agrees with the tree, row by row, and every node knows its row.
    void Check() const
    {
        size_t seen = 0;
        // nullptr is the invisible root; its entry lists the top-level nodes.
        std::vector<TreeNode*> todo{nullptr};
        while (!todo.empty()) {
            TreeNode* parent = todo.back();
            todo.pop_back();
            auto it = m_rows.find(parent);
            ASSERT_NE(it, m_rows.end()) << "a node the view never heard of";
            const auto& rows = it->second;
            ASSERT_EQ(static_cast<int>(rows.size()), m_tree.ChildCount(parent));
            for (size_t r = 0; r < rows.size(); ++r) {
                ASSERT_EQ(rows[r], m_tree.ChildAt(parent, static_cast<int>(r)));
                ASSERT_EQ(rows[r]->Index(), static_cast<int>(r));
                ASSERT_EQ(rows[r]->Parent(), parent);
                todo.push_back(rows[r]);
            }
            seen += rows.size();
        }
        // seen counts every node reachable from the root through the copy.
        EXPECT_EQ(static_cast<qint64>(seen), m_tree.NodeCount());
        // m_rows holds one entry per node plus one for the root; any surplus is a removed subtree
        // that was never forgotten.
        EXPECT_EQ(m_rows.size(), seen + 1) << "the view still holds removed nodes";
    }

    int inserts = 0, removes = 0, moves = 0, resets = 0, changes = 0;

private:
    void Rebuild()
    {
        m_rows.clear();
        // The root gets an entry even when the tree is empty.
        m_rows[nullptr];
        // ForEachNode visits siblings in row order and parents before children, so each push_back
        // lands at the right row.
        m_tree.ForEachNode([&](TreeNode* n) { m_rows[n->Parent()].push_back(n); });
        // Nodes without children still get an (empty) entry so that removals find them.
        m_tree.ForEachNode([&](TreeNode* n) { m_rows[n]; });
    }

    // Holds the range between beginInsert and endInsert; only one insertion can be pending at a
    // time.
    struct Pending {
        TreeNode* parent = nullptr;
        int first = 0, last = 0;
    };
    ItemTree& m_tree;
    std::map<TreeNode*, std::vector<TreeNode*>> m_rows;
    Pending m_pending;
};

// The tree's shape as text: "a(b c) d".
QString Shape(const ItemTree& tree, const TreeNode* parent = nullptr)
{
    QStringList parts;
    for (int i = 0; i < tree.ChildCount(parent); ++i) {
        const TreeNode* n = tree.ChildAt(parent, i);
        // A node without children prints bare, so an empty group looks like a leaf. Example:
        // top-level a with children b and c, then d, gives "a(b c) d".
        parts << (n->HasChildren() ? n->Text() + QLatin1Char('(') + Shape(tree, n) + QLatin1Char(')') : n->Text());
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Walks one tree through each single operation, checking its shape along the way, and ends with a
// Check of the shadow copy.
TEST(ItemTree, AddDeleteMoveKeepRowsAndCounts)
{
    ItemTree tree;
    ShadowListener shadow(tree);
    tree.SetListener(&shadow);
    TreeNode* a = tree.AddChild(nullptr, "a");
    TreeNode* b = tree.AddChild(nullptr, "b");
    TreeNode* c = tree.AddChild(nullptr, "c");
    TreeNode* b1 = tree.AddChild(b, "b1");
    tree.AddChild(b1, "b11");
    EXPECT_EQ(Shape(tree), "a b(b1(b11)) c");
    EXPECT_EQ(tree.NodeCount(), 5);
    // c becomes b1's first child, ahead of b11, and leaves the top level.
    EXPECT_TRUE(tree.MoveToFirstChild(c, b1));
    EXPECT_EQ(Shape(tree), "a b(b1(c b11))");
    // b is b1's ancestor, so the move is refused and the shape stays unchanged.
    EXPECT_FALSE(tree.MoveToFirstChild(b, b1)) << "a node cannot move inside itself";
    EXPECT_TRUE(tree.MoveToFirstChild(b1, nullptr));
    EXPECT_EQ(Shape(tree), "b1(c b11) a b");
    // Deleting b1 takes c and b11 with it: the count falls from 5 to 2 and the remaining rows
    // close up.
    tree.DeleteNode(b1);
    EXPECT_EQ(Shape(tree), "a b");
    EXPECT_EQ(tree.NodeCount(), 2);
    EXPECT_EQ(a->Index(), 0);
    EXPECT_EQ(b->Index(), 1);
    shadow.Check();
    EXPECT_EQ(shadow.resets, 0) << "single changes are reported one by one";
}

TEST(ItemTree, IndexOrderVisitsParentsBeforeChildren)
{
    ItemTree tree;
    TreeNode* a = tree.AddChild(nullptr, "a");
    TreeNode* a1 = tree.AddChild(a, "a1");
    tree.AddChild(a1, "a11");
    tree.AddChild(a, "a2");
    tree.AddChild(nullptr, "b");
    QStringList order;
    tree.ForEachNode([&](TreeNode* n) { order << n->Text(); });
    // Pre-order: each parent comes before its children, and siblings come in row order.
    EXPECT_EQ(order.join(' '), "a a1 a11 a2 b");
}

// Names compare exactly, as Linux file names do: "README" and "readme" are two names.
TEST(ItemTree, NameLookupsAreExactAndFollowChanges)
{
    ItemTree tree;
    TreeNode* g = tree.AddChild(nullptr, "Music");
    TreeNode* song = tree.AddChild(g, "/x/Song.MP3");
    // HasChildNamed matches the name part of the text, here "Song.MP3" from "/x/Song.MP3".
    EXPECT_TRUE(tree.HasChildNamed(g, "Song.MP3"));
    EXPECT_FALSE(tree.HasChildNamed(g, "song.mp3"));
    EXPECT_FALSE(tree.HasChildNamed(nullptr, "Song.MP3"));
    EXPECT_EQ(tree.FindChildByText(nullptr, "Music"), g);
    EXPECT_EQ(tree.FindChildByText(nullptr, "MUSIC"), nullptr);
    // FindChildByText needs the whole text, so the name part alone finds nothing.
    EXPECT_EQ(tree.FindChildByText(g, "Song.MP3"), nullptr) << "the whole text must match for a path lookup";
    tree.MoveToFirstChild(song, nullptr);
    EXPECT_FALSE(tree.HasChildNamed(g, "Song.MP3"));
    EXPECT_TRUE(tree.HasChildNamed(nullptr, "Song.MP3"));
    tree.DeleteNode(song);
    EXPECT_FALSE(tree.HasChildNamed(nullptr, "Song.MP3"));
    // A namesake differing in case is another node; of two equal names the first in order is
    // found, also after reordering.
    TreeNode* lower = tree.AddChild(nullptr, "music");
    EXPECT_EQ(tree.FindChildByText(nullptr, "music"), lower);
    EXPECT_EQ(tree.FindChildByText(nullptr, "Music"), g);
    TreeNode* m2 = tree.AddChild(nullptr, "Music");
    EXPECT_EQ(tree.FindChildByText(nullptr, "Music"), g);
    tree.MoveToFirstChild(m2, nullptr);
    // Once moved to the front, m2 comes before g, so it is now the first "Music" found.
    EXPECT_EQ(tree.FindChildByText(nullptr, "Music"), m2);
}

TEST(ItemTree, BulkChangesAreOneResetAndStayConsistent)
{
    ItemTree tree;
    ShadowListener shadow(tree);
    tree.SetListener(&shadow);
    std::vector<TreeNode*> nodes;
    for (int i = 0; i < 100; ++i)
        nodes.push_back(tree.AddChild(nullptr, QString::number(i)));
    TreeNode* target = tree.AddChild(nullptr, "target");
    std::vector<TreeNode*> pick{nodes[5], nodes[1], nodes[50], nodes[99]};
    // The result follows the order of pick (5, 1, 50, 99), not the order of the tree.
    auto detached = tree.DetachMany(pick);
    ASSERT_EQ(detached.size(), 4u);
    EXPECT_EQ(detached[0]->Text(), "5");
    EXPECT_EQ(detached[3]->Text(), "99");
    tree.InsertFront(target, std::move(detached));
    EXPECT_EQ(Shape(tree, target), "5 1 50 99");
    // Every detached node is inserted again, so the count stays at 100 numbered nodes plus target.
    EXPECT_EQ(tree.NodeCount(), 101);
    // One reset for the detach and one for the insert, not one notification per node.
    EXPECT_EQ(shadow.resets, 2);
    shadow.Check();
    EXPECT_TRUE(tree.HasChildNamed(target, "50"));
    EXPECT_FALSE(tree.HasChildNamed(nullptr, "50"));
}

TEST(ItemTree, DeepNestingIsFreedWithoutRecursion)
{
    ItemTree tree;
    TreeNode* n = nullptr;
    for (int i = 0; i < 200000; ++i)
        n = tree.AddChild(n, "g");
    // Levels count from 0 at the top, so the 200000th nested node is at level 199999.
    EXPECT_EQ(n->Level(), 199999);
    tree.Clear();
    EXPECT_TRUE(tree.IsEmpty());
}

// Random commands on a dispatch list: the notifications always describe the tree, the group
// weights always equal the sums of their files, and the total the sum of all files.
TEST(ItemTree, RandomCommandsKeepViewAndWeightsInStep)
{
    // The whole run repeats with a low and a high bulk threshold and the same seed, so the same
    // command stream meets both settings.
    for (size_t threshold : {size_t{2}, size_t{1000}}) {
        DispatchList list;
        list.SetBulkThreshold(threshold);
        ShadowListener shadow(list.Tree());
        list.Tree().SetListener(&shadow);
        std::mt19937 rng(42);
        int fileNo = 0;
        // Returns up to max nodes: a shuffle of all nodes, or three times in four a shuffle of one
        // random node's siblings. The count is 1 + rng() % max, capped by what exists; for example
        // max 8 and a draw of 13 give 6. An empty tree gives an empty vector.
        auto randomNodes = [&](int max) {
            std::vector<TreeNode*> all;
            list.Tree().ForEachNode([&](TreeNode* n) { all.push_back(n); });
            std::shuffle(all.begin(), all.end(), rng);
            if (all.empty())
                return all;
            // Mostly siblings, as the window's selection gives them; sometimes anything.
            if (rng() % 4) {
                TreeNode* parent = all.front()->Parent();
                std::vector<TreeNode*> sib;
                for (int i = 0; i < list.Tree().ChildCount(parent); ++i)
                    sib.push_back(list.Tree().ChildAt(parent, i));
                std::shuffle(sib.begin(), sib.end(), rng);
                all = sib;
            }
            all.resize(std::min<size_t>(all.size(), static_cast<size_t>(1 + rng() % max)));
            return all;
        };
        for (int step = 0; step < 400; ++step) {
            switch (rng() % 6) {
            case 0:
            case 1: {
                auto parents = randomNodes(1);
                // One time in three the new file goes to the top level even when a parent was
                // drawn; rng() is only drawn when parents is not empty.
                TreeNode* parent = parents.empty() || rng() % 3 == 0 ? nullptr : parents[0];
                auto data = std::make_unique<TItemData>();
                data->Weight = rng() % 1000;
                // A childless node with positive weight counts as a file here, and this add is
                // skipped.
                if (parent && !parent->HasChildren() && parent->Weight() > 0)
                    break; // a file; never a parent
                const qint64 w = data->Weight;
                list.Tree().AddChild(parent, QStringLiteral("/f/%1").arg(fileNo++), std::move(data));
                // The weight is added along the chain from the parent, since the check below needs
                // each group to hold the sum of its children.
                list.AddWeightToChain(parent, w);
                break;
            }
            case 2:
                list.Remove(randomNodes(8));
                break;
            case 3: {
                auto sel = randomNodes(8);
                // Two times in three the name is one of "G0".."G3", so names repeat; otherwise it
                // contains a backslash.
                list.Group(sel, rng() % 3 ? QStringLiteral("G%1").arg(rng() % 4) : QStringLiteral("H\\I"));
                break;
            }
            case 4:
                list.Ungroup(randomNodes(3));
                break;
            case 5:
                list.SortForPacking();
                break;
            }
            shadow.Check();
            // Weights: every node with children holds the sum of its children.
            list.Tree().ForEachNode([&](TreeNode* n) {
                if (!n->HasChildren())
                    return;
                qint64 sum = 0;
                for (int i = 0; i < n->Count(); ++i)
                    sum += n->Child(i)->Weight();
                // A failing ASSERT here returns only from the lambda, which is why HasFatalFailure
                // is checked right after.
                ASSERT_EQ(n->Weight(), sum) << "group " << n->Text().toStdString() << " at step " << step;
            });
            // Stops at the first broken step instead of piling failures on top of it.
            if (HasFatalFailure())
                return;
        }
    }
}

// A node keeps its name and shares the folder part of its path; the text comes back whole,
// whatever its shape.
TEST(ItemTree, TextsComeBackWholeFromFolderAndName)
{
    ItemTree tree;
    // The texts include a bare root, an empty text, a doubled separator, a trailing separator,
    // non-ASCII bytes and a backslash.
    const char* texts[] = {"/a/b/c.txt", "/top", "/", "group", "", "a//b", "dir/", "/x/\xF0\x9F\x98\x80.jpg", "H\\I"};
    for (const char* t : texts) {
        const QString text = QString::fromUtf8(t);
        TreeNode* n = tree.AddChild(nullptr, text);
        EXPECT_EQ(n->Text(), text);
        EXPECT_EQ(n->Name().toString(), ItemTree::NamePart(text));
        EXPECT_TRUE(n->TextEquals(text));
        // TextEquals compares the whole text, so one extra character must fail.
        EXPECT_FALSE(n->TextEquals(text + "x"));
        EXPECT_EQ(tree.FindChildByText(nullptr, text), n) << t;
    }
    // Files of one folder share its text.
    TreeNode* a = tree.AddChild(nullptr, "/photos/2019/a.jpg");
    TreeNode* b = tree.AddChild(nullptr, "/photos/2019/b.jpg");
    // Equal data pointers show that the folder text is one shared buffer, not two equal copies.
    EXPECT_EQ(a->Folder().data(), b->Folder().data());
    EXPECT_FALSE(a->TextEquals(QStringLiteral("/photos/2018/a.jpg")));
}

// Sorting by key: largest first, equal keys in their old order, for lists short and long
// (long ones take another road) and keys of any sign.
TEST(ItemTree, SortByKeyIsStableLargestFirst)
{
    // Three sizes, so that short and long lists both get sorted; each size seeds its own
    // generator.
    for (int count : {10, 5000, 70000}) {
        ItemTree tree;
        std::mt19937_64 rng(count);
        std::vector<std::pair<qint64, int>> expected;
        // The first five keys are the extremes and the values around zero.
        const qint64 edges[] = {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), -1, 0, 1};
        for (int i = 0; i < count; ++i) {
            qint64 key = i < 5 ? edges[i] : static_cast<qint64>(rng() % 200) - 100;
            // From item 7 on, every seventh key is a full 64-bit draw, which can land on either
            // sign when cast.
            if (i % 7 == 0 && i >= 5)
                key = static_cast<qint64>(rng()); // now and then the whole range
            TItemData data;
            data.Weight = key;
            tree.AddChild(nullptr, QString::number(i), data);
            expected.push_back({key, i});
        }
        // The stable sort keeps equal keys in the order they were added, which is what the tree
        // must match.
        std::stable_sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
        const std::vector<qint64> keys = tree.SortTopLevelByKeyDescending([](const TreeNode* n) { return n->Weight(); });
        ASSERT_EQ(keys.size(), size_t(count));
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(tree.TopLevel(i)->Text(), QString::number(expected[size_t(i)].second)) << "row " << i << " of " << count;
            ASSERT_EQ(keys[size_t(i)], expected[size_t(i)].first);
            ASSERT_EQ(tree.TopLevel(i)->Index(), i);
        }
    }
}

// Dissolving many nodes at once gives the tree that moving their children one by one gives,
// nested selections and childless nodes included, in one reset for a view.
TEST(ItemTree, DissolveMatchesMovingOneChildAtATime)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        // The same random tree twice; names repeat on purpose.
        ItemTree one, many;
        std::vector<TreeNode*> nodesOne, nodesMany;
        for (int i = 0; i < 120; ++i) {
            // size_t(-1) marks a top-level node, about one in four. Otherwise the parent is a
            // random earlier node, so both trees are built from the same draws.
            const size_t parent = nodesOne.empty() || rng() % 4 == 0 ? size_t(-1) : rng() % nodesOne.size();
            const QString text = QStringLiteral("n%1").arg(rng() % 15);
            nodesOne.push_back(one.AddChild(parent == size_t(-1) ? nullptr : nodesOne[parent], text));
            nodesMany.push_back(many.AddChild(parent == size_t(-1) ? nullptr : nodesMany[parent], text));
        }
        std::vector<size_t> pick(nodesOne.size());
        std::iota(pick.begin(), pick.end(), size_t{0});
        std::shuffle(pick.begin(), pick.end(), rng);
        // Between 1 and 30 nodes are picked; they may include both an ancestor and its descendant.
        pick.resize(1 + rng() % 30);
        std::vector<TreeNode*> selOne, selMany;
        for (size_t p : pick) {
            selOne.push_back(nodesOne[p]);
            selMany.push_back(nodesMany[p]);
        }
        std::vector<QString> childlessOne, childlessMany;
        // The reference dissolves each picked node in pick order. Each step moves the current
        // first child to the front of the parent, so the children end up there in reverse order;
        // the now-empty node is then deleted.
        for (TreeNode* node : selOne) {
            TreeNode* parent = node->Parent();
            // A node counts as childless as it is at its own turn, after the earlier dissolves in
            // pick order have run.
            if (!node->HasChildren())
                childlessOne.push_back(node->Text() + "@" + (parent ? parent->Text() : QString()));
            while (TreeNode* child = node->GetFirstChild())
                one.MoveToFirstChild(child, parent);
            one.DeleteNode(node);
        }
        ShadowListener shadow(many);
        many.SetListener(&shadow);
        // The callback must report the same childless nodes, in the same order and under the same
        // parents, as the loop above recorded.
        many.Dissolve(selMany, [&](TreeNode* node) {
            childlessMany.push_back(node->Text() + "@" + (node->Parent() ? node->Parent()->Text() : QString()));
        });
        ASSERT_EQ(Shape(many), Shape(one)) << "seed " << seed;
        EXPECT_EQ(childlessMany, childlessOne);
        EXPECT_EQ(many.NodeCount(), one.NodeCount());
        EXPECT_EQ(shadow.resets, 1);
        shadow.Check();
        // The name index follows the new places.
        for (int i = 0; i < many.TopLevelCount(); ++i)
            ASSERT_EQ(many.FindChildByText(nullptr, many.TopLevel(i)->Text())->Text(), many.TopLevel(i)->Text());
        if (HasFatalFailure())
            return;
    }
}
