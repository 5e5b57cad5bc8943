#include "app/core/dispatchlist.h"
#include "app/core/optimizer.h"
#include "app/core/packer.h"
#include "support/tempdir.h"
#include "util/settings.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace fardello;

namespace {

// Items are real files of the given sizes; the medium is a custom size in bytes.
class OptimizerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale::c());
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        // Items weigh their bytes here; the room for the file system has tests of its own.
        ASSERT_TRUE(WriteSettingBool("FileSystemRoom", false));
        list.Start();
    }
    void Capacity(qint64 bytes)
    {
        ASSERT_TRUE(WriteSetting("CustomSize", QString::number(bytes)));
        ASSERT_TRUE(WriteSetting("CustomSizeFactor", "0"));
        list.SetMediaIndex(9);
    }
    TreeNode* Item(TreeNode* parent, const QString& name, qint64 size)
    {
        EXPECT_EQ(list.AddFile(files.write(name, QByteArray(static_cast<int>(size), 'x')), parent), AddResult::Added);
        return list.Tree().ChildAt(parent, list.Tree().ChildCount(parent) - 1);
    }
    QStringList MediumTexts(int medium)
    {
        QStringList t;
        const TreeNode* m = results.Tree().TopLevel(medium);
        for (int i = 0; i < m->Count(); ++i)
            t << ItemTree::NamePart(m->Child(i)->Text());
        return t;
    }

    TestDir config;
    TestDir files;
    DispatchList list;
    ResultSet results;
};

} // namespace

TEST_F(OptimizerTest, PacksHeaviestFirstMediumByMedium)
{
    Capacity(1000);
    Item(nullptr, "d", 200);
    Item(nullptr, "b", 400);
    Item(nullptr, "a", 700);
    Item(nullptr, "c", 300);
    const OptimizeRun run = Optimize(list, results);
    ASSERT_TRUE(run.ok()) << run.message.toStdString();
    EXPECT_EQ(run.mediaCount, 2);
    EXPECT_EQ(run.wasteLines, (QStringList{"CD #1 : 0.00 %", "CD #2 : 40.00 %"}));
    EXPECT_EQ(run.totalText, "Total size : 1.56 Kb.");
    EXPECT_EQ(run.usedText, "Space Used : 1.95 Kb.");
    EXPECT_EQ(run.globalWasteText, "Global Waste : 20.00 %");
    EXPECT_EQ(run.minimumWasteText, "Minimum Waste : 0.00 %");
    EXPECT_EQ(run.maximumWasteText, "Maximum Waste : 40.00 %");
    ASSERT_EQ(results.MediaCount(), 2);
    EXPECT_EQ(results.Tree().TopLevel(0)->Text(), "CD 1");
    EXPECT_EQ(MediumTexts(0), (QStringList{"a", "c"}));
    EXPECT_EQ(MediumTexts(1), (QStringList{"b", "d"}));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(list.Tree().TopLevel(i)->Data()->Placed);

    // A second run without changes gives the same media and statistics.
    const OptimizeRun again = Optimize(list, results);
    EXPECT_EQ(again.wasteLines, run.wasteLines);
    EXPECT_EQ(again.globalWasteText, run.globalWasteText);
    EXPECT_EQ(results.MediaCount(), 2);
}

// An audio CD plays its tracks in the order of the list: the packing is the same, but each
// CD lists its tracks, and the list keeps its items, in the order they were added. Data mode
// leaves the list sorted heaviest first.
TEST_F(OptimizerTest, AudioModeKeepsTheOrderOfTheList)
{
    list.SwitchMode(AudioMode);
    const std::map<QString, qint64> seconds{{"01.mp3", 200}, {"02.mp3", 700}, {"03.mp3", 300}, {"04.mp3", 400}, {"05.mp3", 100}};
    list.AudioWeigher = [&seconds](const QString& path, TKLog*) -> std::optional<qint64> {
        return seconds.at(ItemTree::NamePart(path)) * CdFramesPerSecond;
    };
    ASSERT_TRUE(WriteSetting("CustomDuration", "1000"));
    list.SetMediaIndex(list.MediaEntries().size() - 1);
    for (const auto& [name, weight] : seconds)
        Item(nullptr, name, 1);
    OptimizeRun run = Optimize(list, results);
    ASSERT_TRUE(run.ok()) << run.message.toStdString();
    // First fit in falling weight: 700 + 300 on the first CD, 400 + 200 + 100 on the second.
    ASSERT_EQ(results.MediaCount(), 2);
    EXPECT_EQ(MediumTexts(0), (QStringList{"02.mp3", "03.mp3"}));
    EXPECT_EQ(MediumTexts(1), (QStringList{"01.mp3", "04.mp3", "05.mp3"}));
    QStringList lines;
    results.CollectMediumLines(1, QString(), false, lines);
    EXPECT_EQ(ItemTree::NamePart(lines.value(0)), QStringLiteral("01.mp3"));
    QStringList order;
    for (int i = 0; i < list.Tree().TopLevelCount(); ++i)
        order << list.Tree().TopLevel(i)->Name().toString();
    EXPECT_EQ(order, (QStringList{"01.mp3", "02.mp3", "03.mp3", "04.mp3", "05.mp3"}));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(list.Tree().TopLevel(i)->Data()->Placed);
}

TEST_F(OptimizerTest, AGroupIsPlacedWhole)
{
    Capacity(100);
    TreeNode* g = list.FindOrCreatePath("Album");
    Item(g, "one", 30);
    Item(g, "two", 30);
    Item(nullptr, "big", 60);
    Item(nullptr, "small", 10);
    const OptimizeRun run = Optimize(list, results);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(MediumTexts(0), (QStringList{"Album", "small"}));
    EXPECT_EQ(MediumTexts(1), QStringList{"big"});
    const TreeNode* album = results.Tree().TopLevel(0)->Child(0);
    EXPECT_EQ(album->Count(), 2);
}

TEST_F(OptimizerTest, HalfAMediumAndEmptyItems)
{
    Capacity(1000);
    Item(nullptr, "half", 500);
    list.FindOrCreatePath("empty group");
    const OptimizeRun run = Optimize(list, results);
    ASSERT_TRUE(run.ok());
    EXPECT_EQ(run.mediaCount, 1);
    EXPECT_EQ(run.minimumWasteText, "Minimum Waste : 50.00 %");
    EXPECT_EQ(run.maximumWasteText, "Maximum Waste : 50.00 %");
    EXPECT_EQ(run.globalWasteText, "Global Waste : 50.00 %");
    EXPECT_EQ(MediumTexts(0), (QStringList{"half", "empty group"}));
}

TEST_F(OptimizerTest, RefusalsComeWithTheirMessages)
{
    EXPECT_EQ(Optimize(list, results).status, OptimizeRun::Status::NoFiles);
    EXPECT_EQ(Optimize(list, results).message, "No files to optimize");

    Item(nullptr, "f", 10);
    list.SetMediaIndex(9); // custom size unset
    const OptimizeRun zero = Optimize(list, results);
    EXPECT_EQ(zero.status, OptimizeRun::Status::InvalidCapacity);
    EXPECT_EQ(zero.message, "Invalid custom size");

    Capacity(1000);
    const QString path = files.write("huge", QByteArray(1001, 'x'));
    ASSERT_EQ(list.AddFile(path, nullptr), AddResult::Added);
    const OptimizeRun big = Optimize(list, results);
    EXPECT_EQ(big.status, OptimizeRun::Status::TooBig);
    EXPECT_EQ(big.message, "A file/group is bigger than the media space\n\r" + path + " [1001 b.]");
    ASSERT_NE(big.tooBig, nullptr);
    EXPECT_EQ(big.tooBig->ImageIndex(), 3);
    EXPECT_EQ(results.MediaCount(), 0);
}

TEST_F(OptimizerTest, AudioModeNamesTheOversizedItemByItsPlayingTime)
{
    list.SwitchMode(AudioMode);
    list.AudioWeigher = [](const QString&, TKLog*) -> std::optional<qint64> { return 5710 * 75; };
    ASSERT_EQ(list.AddFile(files.write("long.mp3", "x"), nullptr), AddResult::Added);
    list.SetMediaIndex(0); // 74 minutes
    const OptimizeRun run = Optimize(list, results);
    EXPECT_EQ(run.status, OptimizeRun::Status::TooBig);
    EXPECT_TRUE(run.message.endsWith("long.mp3 [95min 10sec]")) << run.message.toStdString();
}

// Weights and sizes near the 64-bit limit: sums stop at the largest weight instead of turning
// negative, a size the sums cannot be checked against is refused, and percentages of huge media
// come out right.
TEST_F(OptimizerTest, ArithmeticNearTheLimitNeitherWrapsNorCrashes)
{
    list.SwitchMode(AudioMode);
    qint64 next = 0;
    list.AudioWeigher = [&](const QString&, TKLog*) -> std::optional<qint64> { return next; };
    auto add = [&](const char* name, TreeNode* parent, qint64 weight) {
        next = weight;
        EXPECT_EQ(list.AddFile(files.write(name, "x"), parent), AddResult::Added) << name;
    };

    // Two files whose sum passes 2^63: the group and the total stay at the largest weight, and
    // taking a file away leaves them there (their true value is still too big).
    TreeNode* g = list.FindOrCreatePath("G");
    add("a.mp3", g, 5'000'000'000'000'000'000);
    add("b.mp3", g, 5'000'000'000'000'000'000);
    add("c.mp3", nullptr, 7);
    EXPECT_EQ(g->Weight(), MaxWeight);
    EXPECT_EQ(list.TotalWeight(), MaxWeight);
    list.SetCapacityOverride(100'000'000'000'000'000);
    const OptimizeRun big = Optimize(list, results);
    EXPECT_EQ(big.status, OptimizeRun::Status::TooBig);
    EXPECT_EQ(big.tooBig, g);
    list.Remove({g->Child(0)});
    EXPECT_EQ(g->Weight(), MaxWeight);
    // Weighed by what it takes on a data disc, the group still stops at the largest weight.
    list.SwitchMode(DataMode);
    TreeNode* sparse = list.FindOrCreatePath("Sparse");
    for (const char* name : {"/s/one.img", "/s/two.img"}) {
        auto record = std::make_unique<TItemData>();
        record->Weight = 5'000'000'000'000'000'000;
        list.Tree().AddChild(sparse, name, std::move(record));
        list.AddWeightToChain(sparse, 5'000'000'000'000'000'000);
    }
    list.SetFileSystemRoomOverride(true);
    list.SetCapacityOverride(100'000'000'000'000'000);
    const OptimizeRun roomy = Optimize(list, results);
    EXPECT_EQ(roomy.status, OptimizeRun::Status::TooBig);
    EXPECT_EQ(roomy.tooBig, sparse);
    list.SetFileSystemRoomOverride(false);
    list.SwitchMode(AudioMode);

    // A medium of 10^17: half of it used is 50 % waste, not a negative share.
    list.Reset();
    add("half.mp3", nullptr, 50'000'000'000'000'000);
    const OptimizeRun half = Optimize(list, results);
    ASSERT_TRUE(half.ok()) << half.message.toStdString();
    EXPECT_EQ(half.wasteLines, QStringList{"CD #1 : 50.00 %"});
    EXPECT_EQ(half.globalWasteText, "Global Waste : 50.00 %");

    // A size at the largest weight, or media whose room together passes it, is refused.
    list.SetCapacityOverride(MaxWeight);
    const OptimizeRun limit = Optimize(list, results);
    EXPECT_EQ(limit.status, OptimizeRun::Status::InvalidCapacity);
    EXPECT_EQ(limit.message, "Custom size too large");
    list.Reset();
    add("x.mp3", nullptr, 4'700'000'000'000'000'000);
    add("y.mp3", nullptr, 4'700'000'000'000'000'000);
    list.SetCapacityOverride(5'000'000'000'000'000'000);
    EXPECT_EQ(Optimize(list, results).status, OptimizeRun::Status::InvalidCapacity);
}

// Thousands of items take the fast roads (sort by digits, galloping packer, media filled in
// one pass); the media must be those of the plain medium-by-medium pass over a plain stable
// sort, and every item must be marked placed.
TEST_F(OptimizerTest, ManyItemsGoWhereThePlainPassPutsThem)
{
    const qint64 capacity = 1000000;
    list.SetCapacityOverride(capacity);
    std::mt19937_64 rng(11);
    std::vector<std::pair<qint64, int>> items;
    for (int i = 0; i < 20000; ++i) {
        TItemData data;
        data.Weight = i % 5 == 0 ? 250000 : static_cast<qint64>(rng() % 400000); // many equal weights
        list.Tree().AddChild(nullptr, QStringLiteral("/i/%1").arg(i), data);
        items.push_back({data.Weight, i});
    }
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<qint64> weights;
    for (const auto& item : items)
        weights.push_back(item.first);
    const PackResult plain = PackMediaPlain(weights, capacity);
    std::vector<QStringList> expected(plain.left.size());
    for (size_t i = 0; i < items.size(); ++i)
        expected[size_t(plain.medium[i])] << QStringLiteral("/i/%1").arg(items[i].second);

    const OptimizeRun run = Optimize(list, results);
    ASSERT_TRUE(run.ok()) << run.message.toStdString();
    ASSERT_EQ(results.MediaCount(), int(expected.size()));
    for (int k = 0; k < results.MediaCount(); ++k) {
        QStringList lines;
        results.CollectMediumLines(k, QString(), false, lines);
        ASSERT_EQ(lines, expected[size_t(k)]) << "medium " << k;
        EXPECT_EQ(run.wasteLines[k], QStringLiteral("CD #%1 : %2 %").arg(k + 1).arg(FormatFixed2(PercentOf(plain.left[size_t(k)], capacity))));
    }
    for (int i = 0; i < list.Tree().TopLevelCount(); ++i)
        ASSERT_TRUE(list.Tree().TopLevel(i)->Data()->Placed);
}
