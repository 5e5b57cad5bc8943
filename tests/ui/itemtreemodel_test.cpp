// The tree model adapter keeps Qt's model contract through every change the core makes.

#include "app/core/dispatchlist.h"
#include "app/ui/itemtreemodel.h"
#include "support/tempdir.h"

#include <QAbstractItemModelTester>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace fardello;

namespace {

// Collects the model tester's failure messages; each test clears it before installing the handler.
QStringList g_failures;

// Keeps only messages containing "FAIL". All other messages are dropped and are not passed to the
// previous handler.
void CollectFailures(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QLatin1String("FAIL")))
        g_failures << message;
}

// Returns the first node, in ForEachNode order, whose text ends with name, or null if there is
// none. The !found check keeps that first match.
TreeNode* Find(ItemTree& tree, const QString& name)
{
    TreeNode* found = nullptr;
    tree.ForEachNode([&](TreeNode* n) {
        if (!found && n->Text().endsWith(name))
            found = n;
    });
    return found;
}

} // namespace

// Each instance runs with the bulk threshold given as its parameter.
class ItemTreeModelTest : public ::testing::TestWithParam<size_t> {};

TEST_P(ItemTreeModelTest, KeepsTheModelContractThroughEveryCommand)
{
    TestDir dir;
    QStringList paths;
    // Six files f0 to f5 of 10, 20, ... 60 bytes.
    for (int i = 0; i < 6; ++i)
        paths << dir.write(QStringLiteral("f%1").arg(i), QByteArray(10 * (i + 1), 'x'));
    dir.write(QStringLiteral("Folder/Sub/deep.bin"), QByteArray(7, 'd'));

    DispatchList list;
    // Small thresholds change node by node, large ones in one pass: both must hold.
    list.SetBulkThreshold(GetParam());
    // The model and view exist before any change, so the tester sees every notification.
    ItemTreeModel model(list.Tree());
    QTreeView view;
    view.setModel(&model);
    g_failures.clear();
    // The tester reports failures as warnings, and those reach CollectFailures. It lives in an
    // inner scope so it is destroyed before the previous handler is restored.
    QtMessageHandler previous = qInstallMessageHandler(CollectFailures);
    {
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        list.Start();
        for (const QString& p : paths)
            list.AddFile(p, nullptr);
        list.Tree().BeginUpdate();
        // The Folder\Sub path is created in the tree for deep.bin. Together with the six files
        // this gives 7 top-level rows: f0 to f5 and Folder.
        list.AddFile(dir.file(QStringLiteral("Folder/Sub/deep.bin")),
                     list.FindOrCreatePath(QStringLiteral("Folder\\Sub")));
        list.Tree().EndUpdate();
        // Expanding makes the view fetch the children, so deeper levels are exercised too.
        view.expandAll();
        list.RefreshTotal();
        EXPECT_EQ(model.rowCount(), 7);

        TreeNode* f1 = Find(list.Tree(), QStringLiteral("f1"));
        TreeNode* f3 = Find(list.Tree(), QStringLiteral("f3"));
        // Both nodes must end up as the children of the returned group, and f1's parent index must
        // be the group's index.
        TreeNode* group = list.Group({f3, f1}, QStringLiteral("G\\H"));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(model.rowCount(model.IndexOf(group)), 2);
        EXPECT_EQ(model.parent(model.IndexOf(f1)), model.IndexOf(group));

        list.SortForPacking();
        // After the sort, row 0 of the model must show the tooltip of the tree's first top-level
        // node, so rows follow the tree's new order.
        EXPECT_EQ(model.data(model.index(0, 0), Qt::ToolTipRole).toString(), list.Tree().TopLevel(0)->Text());

        list.Ungroup({group});
        list.Remove({Find(list.Tree(), QStringLiteral("deep.bin")),
                     Find(list.Tree(), QStringLiteral("f0"))});
        list.Ungroup({Find(list.Tree(), QStringLiteral("Folder"))});
        list.SortForPacking();
        // Reset empties the tree, and the model must report no rows afterwards.
        list.Reset();
        EXPECT_EQ(model.rowCount(), 0);
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_failures.isEmpty()) << g_failures.join(QLatin1Char('\n')).toStdString();
}

// The two values run the same test under a threshold of 0 and of 1000.
INSTANTIATE_TEST_SUITE_P(Thresholds, ItemTreeModelTest, ::testing::Values(size_t(0), size_t(1000)));

TEST(ItemTreeModel, ShowsTextsAndTheSharedIcons)
{
    ItemTree tree;
    ItemTreeModel model(tree);
    TreeNode* group =
        tree.AddChild(nullptr, QStringLiteral("Group"), std::make_unique<TItemData>());
    TreeNode* file =
        tree.AddChild(group, QStringLiteral("/a/b.txt"), std::make_unique<TItemData>());
    tree.SetImageIndex(group, 1, 1);
    tree.SetImageIndex(file, 3, 3);
    const QModelIndex g = model.index(0, 0);
    EXPECT_EQ(model.data(g).toString(), QStringLiteral("Group"));
    EXPECT_EQ(model.rowCount(g), 1);
    EXPECT_TRUE(model.hasChildren(g));
    EXPECT_EQ(model.NodeOf(model.index(0, 0, g)), file);
    // Each node shows the picture of its own index from the shared list.
    EXPECT_FALSE(NodeIcons()[3].isNull());
    // Comparing cache keys shows that the model hands out the shared icon for the node's own
    // index, not a copy of it.
    EXPECT_EQ(model.data(model.index(0, 0, g), Qt::DecorationRole).value<QIcon>().cacheKey(),
              NodeIcons()[3].cacheKey());
    EXPECT_EQ(model.data(g, Qt::DecorationRole).value<QIcon>().cacheKey(),
              NodeIcons()[1].cacheKey());
    // Without a weight column the model has one column and only as many rows as the tree.
    EXPECT_FALSE(model.index(1, 0).isValid());
    EXPECT_FALSE(model.index(0, 1).isValid());
}

TEST(ItemTreeModel, WeightColumnKeepsTheContractAndFollowsSorts)
{
    TestDir dir;
    DispatchList list;
    ItemTreeModel model(list.Tree());
    // The weight column is added with a number formatter and a header, which makes columnCount 2.
    model.SetWeightColumn([](qint64 w) { return QString::number(w); },
                          [] { return QStringLiteral("Weight"); });
    g_failures.clear();
    QtMessageHandler previous = qInstallMessageHandler(CollectFailures);
    {
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        list.Start();
        for (int i = 0; i < 4; ++i)
            list.AddFile(dir.write(QStringLiteral("f%1").arg(i), QByteArray(10 * (i + 1), 'x')),
                         nullptr);
        ASSERT_EQ(model.columnCount(), 2);
        // A persistent index of the weight column stays on its node and column through the
        // sort that puts the heaviest first.
        const QPersistentModelIndex lightest(model.index(0, ItemTreeModel::WeightColumn));
        EXPECT_EQ(lightest.data().toString(), QStringLiteral("10"));
        list.SortForPacking();
        EXPECT_EQ(lightest.row(), 3);
        EXPECT_EQ(lightest.column(), ItemTreeModel::WeightColumn);
        EXPECT_EQ(lightest.data().toString(), QStringLiteral("10"));
        EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("40"));

        // After the sort, top levels 1 and 2 hold 30 and 20 bytes, so the group's weight cell
        // shows 50. Children hang only under column 0, so the weight cell has no rows.
        TreeNode* group = list.Group({list.Tree().TopLevel(1), list.Tree().TopLevel(2)},
                                     QStringLiteral("G"));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(model.data(model.IndexOf(group).siblingAtColumn(1)).toString(),
                  QStringLiteral("50"));
        EXPECT_EQ(model.rowCount(model.IndexOf(group).siblingAtColumn(1)), 0);
        list.Ungroup({group});
        list.Remove({list.Tree().TopLevel(0)});
        list.Reset();
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_failures.isEmpty()) << g_failures.join(QLatin1Char('\n')).toStdString();
}
