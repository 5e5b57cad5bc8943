/*
 * Tests the dispatch list and its text helpers with GoogleTest. It covers size, duration and
 * percentage texts, capacity per mode and media entry, and group weights as items are removed,
 * grouped or ungrouped. It also covers icons, the packing sort, and the refusals of AddFile with
 * their hooks, messages and log lines. The fixture gives each test its own settings folder and
 * file folder and sends the list's message and total-text hooks into fields before Start. Items
 * are real files whose byte count is their weight in Data mode, and tests read the tree back
 * through Texts and node weights.
 */
#include "app/core/dispatchlist.h"
#include "app/core/leftout.h"
#include "support/tempdir.h"
#include "util/log.h"
#include "util/settings.h"

#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace fardello;

namespace {

// A dispatch list on a private settings hive, started in Data mode with "700Mb (80mins)".
class DispatchListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The C locale keeps decimal points and digit grouping in the expected texts the same on
        // every machine.
        QLocale::setDefault(QLocale::c());
        // Set before Start, so the settings it reads and the ones WriteSetting stores go to this
        // test's own folder.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        list.OnMessage = [this](const QString& m) { messages << m; };
        list.OnTotalText = [this](const QString& t) { total = t; };
        // Start runs last, so whatever it reads or reports already goes through the private
        // settings and the hooks.
        list.Start();
    }

    // A file item of this weight under parent, as AddFile leaves it.
    TreeNode* Item(TreeNode* parent, const QString& name, qint64 weight)
    {
        // The weight in Data mode is the file's byte count, so a file of that many 'x' bytes gives
        // that weight; QByteArray takes an int size.
        const QString path = files.write(name, QByteArray(static_cast<int>(weight), 'x'));
        // EXPECT rather than ASSERT, because a GoogleTest ASSERT can only stand in a function
        // returning void.
        EXPECT_EQ(list.AddFile(path, parent), AddResult::Added);
        // Relies on AddFile appending the new item as the last child of parent; a null parent
        // means the top level.
        return list.Tree().ChildAt(parent, list.Tree().ChildCount(parent) - 1);
    }

    // Returns the names of parent's children in tree order, with null for the top level, so tests
    // can compare order in one line.
    QStringList Texts(const TreeNode* parent)
    {
        QStringList t;
        for (int i = 0; i < list.Tree().ChildCount(parent); ++i)
            t << ItemTree::NamePart(list.Tree().ChildAt(parent, i)->Text());
        return t;
    }

    // The config folder holds the settings hive, and the files folder holds the items and logs.
    TestDir config;
    TestDir files;
    DispatchList list;
    // Every text passed to OnMessage, in order; the total field keeps only the latest text from
    // OnTotalText.
    QStringList messages;
    QString total;
};

} // namespace

// Below 1024 bytes the number is left-aligned in four columns. Above that the value is divided by
// 1024 per unit, with at most three significant digits unless the whole part is longer: 1034752 /
// 1024 = 1010.5, shown truncated as 1010 Kb. The unit only changes at 1024, so 1024000 bytes stays
// 1000 Kb.
TEST(Formatting, SizeTexts)
{
    QLocale::setDefault(QLocale::c());
    const std::pair<qint64, const char*> cases[] = {
        {0, "0    b."},
        {12, "12   b."},
        {1023, "1023 b."},
        {1024, "1 Kb."},
        {1536, "1.5 Kb."},
        {1034752, "1010 Kb."},
        {1047552, "1023 Kb."},
        {1024000, "1000 Kb."},
        {681574400, "650 Mb."},
        {1048576, "1 Mb."},
        {1073741824LL * 3 / 2, "1.5 Gb."},
        {1099511627776LL * 5000, "5000 Tb."},
        // 999.9 Kb. would take four digits at three significant ones: shown whole, truncated.
        {1023898, "999 Kb."},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FormatSize(bytes), QString::fromUtf8(text)) << bytes;
    // The second argument maps the unit text; here "Kb." becomes "Ko" while the number is
    // untouched.
    EXPECT_EQ(FormatSize(1536, [](const QString& s) { return s == "Kb." ? QStringLiteral("Ko") : s; }), "1.5 Ko");
    QLocale::setDefault(QLocale(QLocale::French));
    // The decimal separator follows the default locale, which gives a comma in French.
    EXPECT_EQ(FormatSize(1536), "1,5 Kb.");
    // The default locale is process-wide, so it is reset for the tests that follow.
    QLocale::setDefault(QLocale::c());
}

TEST(Formatting, DurationsAndPercentages)
{
    QLocale::setDefault(QLocale::c());
    // Minutes never roll into hours: 4440 s is 74min 0sec.
    EXPECT_EQ(FormatDuration(4440), "74min 0sec");
    EXPECT_EQ(FormatDuration(3599), "59min 59sec");
    EXPECT_EQ(FormatDuration(59), "0min 59sec");
    EXPECT_EQ(FormatDuration(90), "1min 30sec");
    // Audio weights are CD frames (75 a second), shown to the nearest second.
    const std::pair<qint64, const char*> frames[] = {
        {0, "0min 0sec"}, {37, "0min 0sec"}, {38, "0min 1sec"}, {784, "0min 10sec"},
        {4704, "1min 3sec"}, {333000, "74min 0sec"}, {4499, "1min 0sec"},
    };
    // Rounding goes to the nearest second: 37/75 = 0.49 gives 0 and 38/75 = 0.51 gives 1. 4499/75
    // = 59.99 rounds up to 60 and carries into the minute.
    for (const auto& [weight, text] : frames)
        EXPECT_EQ(FormatWeight(AudioMode, weight), QString::fromLatin1(text)) << weight;
    EXPECT_EQ(FormatFixed2(PercentOf(400, 1000)), "40.00");
    EXPECT_EQ(FormatFixed2(PercentOf(1, 3)), "33.33");
    EXPECT_EQ(FormatFixed2(PercentOf(2, 3)), "66.67");
    // 0.125 rounds up to 0.13, so ties are not rounded to even.
    EXPECT_EQ(FormatFixed2(0.125L), "0.13") << "halves go away from zero";
    EXPECT_EQ(FormatFixed2(-2.5L), "-2.50");
    // Each % directive takes the next string from the list in order, whatever its letter, and %%
    // prints a single percent sign.
    EXPECT_EQ(FormatText("CD #%d : %f %%", {"1", "0.00"}), "CD #1 : 0.00 %");
}

TEST_F(DispatchListTest, CapacityFollowsSelectionModeAndStoredValues)
{
    EXPECT_EQ(list.Mode(), DataMode);
    EXPECT_EQ(list.MediaEntries().size(), 10);
    EXPECT_EQ(list.MediaIndex(), 1);
    // Entry 1 in Data mode: 700 × 1048576 = 734003200, so the megabytes are binary.
    EXPECT_EQ(list.Capacity(), 734003200);
    // Matching ignores case, as the lowered and raised spelling shows; 880 × 1048576 = 922746880.
    ASSERT_TRUE(list.SelectMedia("880mb (99MINS)"));
    EXPECT_EQ(list.Capacity(), 922746880);
    list.SwitchMode(AudioMode);
    EXPECT_EQ(list.MediaEntries().size(), 8);
    EXPECT_EQ(list.MediaEntries().last(), "Custom Size");
    // Audio capacities count CD frames, 75 to a second.
    list.SetMediaIndex(3);
    // Entry 3 is 5940 seconds, which is 99 minutes, counted in frames.
    EXPECT_EQ(list.Capacity(), 5940 * 75);
    list.SetMediaIndex(5); // DVD has no playing time
    EXPECT_EQ(list.Capacity(), 0);

    // Custom entries read the stored values afresh at every call.
    list.SetMediaIndex(7);
    EXPECT_EQ(list.Capacity(), 0);
    ASSERT_TRUE(WriteSetting("CustomDuration", "4800"));
    EXPECT_EQ(list.Capacity(), 4800 * 75);
    ASSERT_TRUE(WriteSetting("CustomSizeFactor", "3"));
    EXPECT_EQ(list.Capacity(), 4800 * 75) << "the factor plays no part in Audio mode";

    list.SwitchMode(DataMode);
    list.SetMediaIndex(9);
    // Data capacity is CustomSize × 1024^factor. A factor of 0 or below counts as 1, so ("2",
    // "-1") gives 2. A negative size is kept, so -5 × 1024 = -5120. Text that is not a number, or
    // too big for 32 bits, gives 0. A product past 64 bits stops at the largest qint64.
    const std::tuple<const char*, const char*, qint64> cases[] = {
        {"2", "3", 2147483648LL},
        {"2", "0", 2},
        {"2", "-1", 2},
        {"2", "4", 2199023255552LL},
        {"-5", "1", -5120},
        {"abc", "2", 0},
        {"", "", 0},
        {"99999999999", "0", 0}, // not a 32-bit number
        {"2000000000", "9", std::numeric_limits<qint64>::max()},
    };
    for (const auto& [size, factor, expected] : cases) {
        ASSERT_TRUE(WriteSetting("CustomSize", size));
        ASSERT_TRUE(WriteSetting("CustomSizeFactor", factor));
        EXPECT_EQ(list.Capacity(), expected) << size << " x " << factor;
    }
}

// Only a real change of mode empties the tree, resets the total and its label, and goes back to
// media entry 1.
TEST_F(DispatchListTest, SwitchModeEmptiesOnlyOnARealChange)
{
    Item(nullptr, "a", 10);
    int switches = 0;
    list.OnModeChanged = [&](int) { ++switches; };
    // The same mode returns false, and the item and hook count stay as they were.
    EXPECT_FALSE(list.SwitchMode(DataMode));
    EXPECT_EQ(list.Tree().NodeCount(), 1);
    EXPECT_TRUE(list.SwitchMode(AudioMode));
    EXPECT_TRUE(list.Tree().IsEmpty());
    EXPECT_EQ(list.TotalWeight(), 0);
    EXPECT_EQ(total, "Total duration : 0min 0sec");
    EXPECT_EQ(list.MediaIndex(), 1);
    EXPECT_FALSE(list.SwitchMode(AudioMode));
    EXPECT_EQ(switches, 1);
}

TEST_F(DispatchListTest, RemoveLowersEveryEnclosingGroupAndTheTotal)
{
    // With a backslash path, the call returns the innermost group, so the next two lines take
    // Outer as its parent.
    TreeNode* outer = list.FindOrCreatePath("Outer\\Inner");
    TreeNode* inner = outer;
    outer = inner->Parent();
    TreeNode* deep = Item(inner, "deep", 300);
    Item(inner, "other", 20);
    Item(nullptr, "top", 5);
    // Outer holds 300 + 20 = 320; the total adds the top item: 325.
    EXPECT_EQ(outer->Weight(), 320);
    EXPECT_EQ(list.TotalWeight(), 325);
    // Removing deep takes 300 from Inner, from Outer and from the total: 20, 20 and 25.
    list.Remove({deep});
    EXPECT_EQ(inner->Weight(), 20);
    EXPECT_EQ(outer->Weight(), 20);
    EXPECT_EQ(list.TotalWeight(), 25);
    EXPECT_EQ(total, "Total size : 25   b.");
    // A selected node inside a selected group goes once, and its weight counts once.
    list.Remove({outer, inner->Child(0)});
    EXPECT_EQ(list.TotalWeight(), 5);
    EXPECT_EQ(Texts(nullptr), QStringList{"top"});
}

TEST_F(DispatchListTest, SubtractStopsAtZeroAndGoesOn)
{
    // With this path, g is B and its parent is A.
    TreeNode* g = list.FindOrCreatePath("A\\B");
    Item(g, "f", 100);
    // A's weight is set apart from B's 100, so the floor at zero and the carrying on show
    // separately.
    g->Parent()->Data()->Weight = 500;
    // B would reach 100 − 300 but stops at 0. A still loses the full 300 (500 → 200), not just the
    // 100 B had.
    list.SubtractWeightFromChain(g, 300);
    EXPECT_EQ(g->Weight(), 0);
    EXPECT_EQ(g->Parent()->Weight(), 200);
}

TEST_F(DispatchListTest, GroupListsTheSelectionInReverseAndKeepsTheTotal)
{
    TreeNode* a = Item(nullptr, "A", 1);
    TreeNode* b = Item(nullptr, "B", 2);
    TreeNode* c = Item(nullptr, "C", 4);
    Item(nullptr, "D", 8);
    const QString before = total;
    // The new group goes at the end of the top level, holds the selection in reverse, and weighs 1
    // + 2 + 4 = 7. Regrouping moves weight without changing the total, so the total label stays as
    // it was.
    TreeNode* g = list.Group({a, b, c}, "Disc");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Texts(g), (QStringList{"C", "B", "A"}));
    EXPECT_EQ(g->Weight(), 7);
    EXPECT_EQ(list.TotalWeight(), 15);
    EXPECT_EQ(Texts(nullptr), (QStringList{"D", "Disc"}));
    EXPECT_EQ(total, before);

    // An existing group of that name takes the new items; the group itself, selected and
    // named again, stays where it is.
    TreeNode* d = list.Tree().TopLevel(0);
    // D joins the existing Disc at the front, giving 15; Disc itself, being named the target, does
    // not move.
    EXPECT_EQ(list.Group({d, g}, "Disc"), g);
    EXPECT_EQ(Texts(g), (QStringList{"D", "C", "B", "A"}));
    EXPECT_EQ(g->Weight(), 15);
    EXPECT_EQ(list.Tree().TopLevelCount(), 1);

    // A name with a backslash nests; the inner group holds the items. Nested groups sum up.
    TreeNode* inner = list.Group({g->Child(0), g->Child(1)}, "X\\Y");
    EXPECT_EQ(inner->Text(), "Y");
    EXPECT_EQ(inner->Parent()->Text(), "X");
    EXPECT_EQ(inner->Parent()->Parent(), g);
    EXPECT_EQ(inner->Weight(), 12);
    EXPECT_EQ(inner->Parent()->Weight(), 12);
    EXPECT_EQ(g->Weight(), 15);

    // A group cannot be put inside itself.
    EXPECT_NE(list.Group({g}, "Disc\\Sub"), nullptr);
    EXPECT_EQ(g->Parent(), nullptr);
    // An empty selection makes no group and returns null.
    EXPECT_EQ(list.Group({}, "x"), nullptr);
}

TEST_F(DispatchListTest, UngroupPutsChildrenAheadInReverse)
{
    Item(nullptr, "first", 1);
    TreeNode* g = list.FindOrCreatePath("Outer\\G");
    Item(g, "a", 10);
    Item(g, "b", 20);
    TreeNode* outer = g->Parent();
    Item(outer, "z", 5);
    // G's children go to the front of Outer's list in reverse order (b, a), ahead of z. Outer
    // keeps 10 + 20 + 5 = 35.
    list.Ungroup({g});
    EXPECT_EQ(Texts(outer), (QStringList{"b", "a", "z"}));
    EXPECT_EQ(outer->Weight(), 35);
    EXPECT_EQ(list.TotalWeight(), 36);
    // At the top level, Outer's children z, a and b go in front of first rather than at Outer's
    // place.
    list.Ungroup({outer});
    EXPECT_EQ(Texts(nullptr), (QStringList{"z", "a", "b", "first"}));
    EXPECT_EQ(list.TotalWeight(), 36);

    // A node without children is removed as Remove would: the total and its groups follow.
    TreeNode* h = list.FindOrCreatePath("H");
    TreeNode* f = Item(h, "f", 7);
    EXPECT_EQ(list.TotalWeight(), 43);
    list.RefreshTotal();
    EXPECT_EQ(total, "Total size : 43   b.");
    // The same node given twice is taken once: 43 − 7 = 36. Unlike AddFile, this refreshes the
    // total label.
    list.Ungroup({f, f});
    EXPECT_EQ(list.TotalWeight(), 36);
    EXPECT_EQ(total, "Total size : 36   b.") << "the label follows the total";
    EXPECT_EQ(h->Weight(), 0);
    list.Ungroup({h}); // an empty group simply goes
    EXPECT_EQ(list.Tree().FindChildByText(nullptr, "H"), nullptr);
}

TEST_F(DispatchListTest, LargeSelectionsTakeTheOnePassRouteWithTheSameOutcome)
{
    // A threshold of 3 sends the 10-item selections below along the other route, which must keep
    // the same orders and weights.
    list.SetBulkThreshold(3);
    std::vector<TreeNode*> sel;
    for (int i = 0; i < 10; ++i)
        sel.push_back(Item(nullptr, QString("f%1").arg(i), i));
    TreeNode* g = list.Group(sel, "G");
    EXPECT_EQ(Texts(g).join(','), "f9,f8,f7,f6,f5,f4,f3,f2,f1,f0");
    // 0 + 1 + … + 9 = 45.
    EXPECT_EQ(g->Weight(), 45);
    list.Ungroup({g});
    EXPECT_EQ(Texts(nullptr).join(','), "f0,f1,f2,f3,f4,f5,f6,f7,f8,f9");
    std::vector<TreeNode*> odd;
    for (int i = 1; i < 10; i += 2)
        odd.push_back(list.Tree().TopLevel(i));
    list.Remove(odd);
    EXPECT_EQ(Texts(nullptr).join(','), "f0,f2,f4,f6,f8");
    EXPECT_EQ(list.TotalWeight(), 20);
}

TEST_F(DispatchListTest, IconsFollowChildrenAndCapacity)
{
    TreeNode* g = list.FindOrCreatePath("G");
    // Icon 1 marks a group, and 0 a file that fits.
    EXPECT_EQ(g->ImageIndex(), 1) << "a new group shows the group icon";
    list.RefreshTotal();
    EXPECT_EQ(g->ImageIndex(), 1) << "an empty group is still a folder";
    TreeNode* f = Item(g, "f", 100);
    list.RefreshTotal();
    EXPECT_EQ(g->ImageIndex(), 1);
    EXPECT_EQ(f->ImageIndex(), 0);
    // Changing the media entry alone updates the icons: at capacity 0, both the 100-byte file and
    // its group show icon 3, selected icon included.
    list.SetMediaIndex(9); // custom size, unset: capacity 0
    EXPECT_EQ(g->ImageIndex(), 3);
    EXPECT_EQ(f->SelectedIndex(), 3);
    ASSERT_TRUE(WriteSetting("CustomSize", "100"));
    list.RefreshTotal();
    // With CustomSize 100 and factor unset, the capacity equals the file's 100 bytes, and the file
    // shows the normal icon again.
    EXPECT_EQ(f->ImageIndex(), 0) << "equal to the capacity is not too big";
}

TEST_F(DispatchListTest, SortForPackingReordersOnlyTheTopLevel)
{
    TreeNode* g = list.FindOrCreatePath("G");
    Item(g, "small", 1);
    Item(g, "big", 50);
    TreeNode* mid = Item(nullptr, "mid", 20);
    mid->Data()->Placed = true;
    Item(nullptr, "top", 60);
    list.SortForPacking();
    // The top level goes heaviest first: top 60, G 1 + 50 = 51, mid 20. Inside G, items keep their
    // added order.
    EXPECT_EQ(Texts(nullptr), (QStringList{"top", "G", "mid"}));
    EXPECT_EQ(Texts(g), (QStringList{"small", "big"}));
    // Sorting also clears every Placed flag it meets.
    EXPECT_FALSE(mid->Data()->Placed);
}

TEST_F(DispatchListTest, AddFileRefusesMissingFilesAndDuplicatesUnderOneParent)
{
    TKLog log(files.file("log.txt"), false, 100, false);
    list.SetLog(&log);
    std::vector<std::pair<Refusal, QString>> refused;
    list.OnRefusal = [&](const RefusalEvent& e) { refused.emplace_back(e.why, e.what); };
    const QString one = files.write("C/song.mp3", "12345");
    const QString two = files.write("D/song.mp3", "12");
    const QString upper = files.write("E/SONG.mp3", "123");
    EXPECT_EQ(list.AddFile(one, nullptr), AddResult::Added);
    // The same file name under the same parent is a duplicate, even from another folder.
    EXPECT_EQ(list.AddFile(two, nullptr), AddResult::Duplicate);
    EXPECT_EQ(log.Lines().front().split('\t').last(), "Duplicate found : " + two.toUtf8());
    EXPECT_EQ(list.AddFile(upper, nullptr), AddResult::Added) << "names that differ in case are different files";
    // Outside a bulk operation, with no OnLeftOut hook, the refusal is told at once through
    // OnMessage.
    EXPECT_EQ(messages, QStringList{"1 item was left out: 1 duplicate.\n\n" + two});
    TreeNode* g = list.FindOrCreatePath("G");
    EXPECT_EQ(list.AddFile(two, g), AddResult::Added);
    // With the third argument true, a second song.mp3 joins G.
    EXPECT_EQ(list.AddFile(two, g, true), AddResult::Added) << "the test can be skipped";
    EXPECT_EQ(list.AddFile(files.file("nothing"), nullptr), AddResult::Missing);
    EXPECT_EQ(list.AddFile(files.path(), nullptr), AddResult::Missing) << "a folder is not a file";
    // The top level holds 5 + 3, and G holds 2 + 2 = 4, for 12 in all.
    EXPECT_EQ(list.TotalWeight(), 12);
    EXPECT_EQ(g->Weight(), 4);

    // A pipe is not a file: refused before anything could open it and wait for a writer.
    const QString pipe = files.file("pipe.mp3");
    // A named pipe is made in place, so AddFile meets a path that exists but is not a regular
    // file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(list.AddFile(pipe, nullptr), AddResult::SpecialFile);
    list.SwitchMode(AudioMode);
    // The weigher fails the test if it is ever called, which proves the pipe is refused before any
    // reading.
    list.AudioWeigher = [](const QString&, TKLog*) -> std::optional<qint64> {
        ADD_FAILURE() << "a pipe was handed to the weigher";
        return std::nullopt;
    };
    EXPECT_EQ(list.AddFile(pipe, nullptr), AddResult::SpecialFile);

    // Each refusal was reported, in order, and logged.
    const std::vector<std::pair<Refusal, QString>> expected{
        {Refusal::Duplicate, two}, {Refusal::Missing, files.file("nothing")}, {Refusal::Missing, files.path()},
        {Refusal::SpecialFile, pipe}, {Refusal::SpecialFile, pipe}};
    EXPECT_EQ(refused, expected);
    EXPECT_EQ(log.Lines().front().split('\t').last(), "Rejecting file (not a regular file) : " + pipe.toUtf8());
}

// A name with a tab or a line break (CR, LF, VT, FF, U+2028, U+2029) cannot stand in a project
// line (the tab separates its columns, the others end it): such a file is refused when it is
// added, with a message and a log line.
TEST_F(DispatchListTest, NamesThatNoProjectLineCanCarryAreRefused)
{
    TKLog log(files.file("log.txt"), false, 100, false);
    list.SetLog(&log);
    int refusals = 0;
    list.OnRefusal = [&](const RefusalEvent& e) { refusals += e.why == Refusal::BadName; };
    // messages is cleared each round, so the check sees only this file's refusal.
    for (const char* name : {"tab\there.txt", "cr\rhere.txt", "lf\nhere.txt", "report\f2024.txt",
                             "vt\vhere.txt", "par\xe2\x80\xa9here.txt"}) {
        const QString path = files.write(name, "x");
        messages.clear();
        EXPECT_EQ(list.AddFile(path, nullptr), AddResult::BadName) << name;
        // Shown so that the name stays on its line.
        const QString shown = QString(path).replace('\t', "\\t").replace('\r', "\\r").replace('\n', "\\n");
        EXPECT_EQ(messages, QStringList{"1 item was left out: 1 name with a tab or line break.\n\n" + shown});
        // The message follows the level and the time stamp.
        const QByteArray& line = log.Lines().front();
        // The log line's columns are separated by tabs, so everything after the second tab is the
        // message.
        EXPECT_EQ(line.mid(line.indexOf('\t', line.indexOf('\t') + 1) + 1), "Rejecting name (tab or line break) : " + path.toUtf8());
    }
    EXPECT_EQ(refusals, 6);
    EXPECT_TRUE(list.Tree().IsEmpty());
}

// A bulk operation (a folder walk, a drop, a project load in the window) tells what it left
// out once, at its end: a count per reason and the first few items; every refusal is still
// logged. Outside one each is told at once.
TEST_F(DispatchListTest, ABulkOperationTellsWhatItLeftOutOnce)
{
    // The larger log keeps all 1200 duplicate lines, which the count below needs.
    TKLog log(files.file("log.txt"), false, 10000, false);
    list.SetLog(&log);
    std::vector<LeftOutReport> reports;
    list.OnLeftOut = [&](const LeftOutReport& r) { reports.push_back(r); };
    const QString a = files.write("one/a.jpg", "1");
    const QString b = files.write("two/b.jpg", "1");
    const QString tab = files.write("t\tb.jpg", "1");
    ASSERT_EQ(list.AddFile(a, nullptr), AddResult::Added);
    ASSERT_EQ(list.AddFile(b, nullptr), AddResult::Added);

    list.BeginBulk();
    list.BeginBulk(); // nested: the outermost end tells
    // 1200 alternate additions of the two files already listed, each a duplicate.
    for (int i = 0; i < 1200; ++i)
        list.AddFile(i % 2 ? b : a, nullptr);
    list.AddFile(tab, nullptr);
    list.AddFile(files.file("gone.jpg"), nullptr);
    list.EndBulk();
    EXPECT_TRUE(reports.empty());
    list.EndBulk();
    ASSERT_EQ(reports.size(), 1u);
    const LeftOutReport& r = reports.front();
    // 1200 duplicates, the tab name and the missing file make 1202. The first named items keep
    // refusal order, starting with a and b.
    EXPECT_EQ(r.Total(), 1202);
    EXPECT_EQ(r.counts[size_t(Refusal::Duplicate)], 1200);
    EXPECT_EQ(r.counts[size_t(Refusal::BadName)], 1);
    EXPECT_EQ(r.counts[size_t(Refusal::Missing)], 1);
    ASSERT_EQ(r.first.size(), LeftOutReport::NamedItems);
    EXPECT_EQ(r.first[0].what, a);
    EXPECT_EQ(r.first[1].what, b);
    // Counts are grouped with the locale's separator, and reasons are listed with singular or
    // plural forms.
    EXPECT_EQ(LeftOutSentence(r, {}),
              "1,202 items were left out: 1,200 duplicates, 1 name with a tab or line break, 1 missing file.");
    // When more items were left out than are named, the message ends with an ellipsis and points
    // to the log.
    EXPECT_TRUE(LeftOutMessage(r, {}).endsWith("\n...\n\nSee the Log for the list."));
    int logged = 0;
    for (const QByteArray& line : log.Lines())
        logged += line.contains("Duplicate found : ");
    EXPECT_EQ(logged, 1200);
    EXPECT_TRUE(messages.isEmpty()) << "told through its own hook";

    reports.clear();
    list.BeginBulk();
    list.EndBulk();
    EXPECT_TRUE(reports.empty()) << "nothing refused, nothing told";
    // With OnLeftOut set, even a single refusal outside a bulk arrives there as a one-item report.
    list.AddFile(b, nullptr);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(LeftOutMessage(reports.front(), {}), "1 item was left out: 1 duplicate.\n\n" + b);
    // In the user's language, counts and reasons alike.
    const Translator french = [](const QString& english) {
        if (english == "1 item was left out: %s.")
            return QStringLiteral("1 \u00e9l\u00e9ment a \u00e9t\u00e9 \u00e9cart\u00e9 : %s.");
        if (english == "duplicate")
            return QStringLiteral("doublon");
        return english;
    };
    EXPECT_EQ(LeftOutSentence(reports.front(), french), QStringLiteral("1 \u00e9l\u00e9ment a \u00e9t\u00e9 \u00e9cart\u00e9 : 1 doublon."));
}

TEST_F(DispatchListTest, AudioModeTestsTheExtensionThenAsksTheWeigher)
{
    TKLog log(files.file("log.txt"), false, 100, false);
    list.SetLog(&log);
    list.SwitchMode(AudioMode);
    // Cleared, so the check below shows AddFile never sets the total label.
    total.clear();
    QStringList asked;
    list.AudioWeigher = [&](const QString& path, TKLog*) -> std::optional<qint64> {
        asked << ItemTree::NamePart(path);
        if (path.endsWith(".wav"))
            return std::nullopt;
        return 184 * 75; // CD frames
    };
    // The extension is looked up in the filter text without regard to case. Only accepted names
    // reach the weigher, and a failed weighing means NotValid.
    const std::pair<const char*, AddResult> cases[] = {
        {"x.MP3", AddResult::Added},
        {"x.mp", AddResult::Added}, // ".mp" occurs in the filter text
        {"x.aac", AddResult::NotAllowed},
        {"noext", AddResult::NotAllowed},
        {"y.wav", AddResult::NotValid},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(list.AddFile(files.write(name, "data"), nullptr), expected) << name;
    EXPECT_EQ(asked, (QStringList{"x.MP3", "x.mp", "y.wav"}));
    // Two files of 184 × 75 frames each give 368 seconds, which the label shows as 6min 8sec.
    EXPECT_EQ(list.TotalWeight(), 368 * 75);
    EXPECT_EQ(total, QString()); // AddFile leaves the label alone
    list.RefreshTotal();
    EXPECT_EQ(total, "Total duration : 6min 8sec");
    bool logged = false;
    for (const QByteArray& line : log.Lines())
        logged |= line.endsWith("Rejecting file (not allowed) : " + files.file("x.aac").toUtf8());
    EXPECT_TRUE(logged);

    // The readers open a file by its path, which the system takes only below PATH_MAX: a file
    // found deeper (by a walk relative to its folders) is refused, saying why.
    const QString deep = "/x" + QString("/d").repeated(2100) + "/song.mp3";
    asked.clear();
    EXPECT_EQ(list.AddFoundFile(deep, nullptr, 100), AddResult::PathTooLong);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(log.Lines().front().split('\t').last(), "Rejecting file (path too long) : " + deep.toUtf8());
}

TEST_F(DispatchListTest, TheStandInAudioAcceptanceRefusesEveryFile)
{
    TKLog log(files.file("log.txt"), false, 100, false);
    list.SetLog(&log);
    list.SwitchMode(AudioMode);
    const QString path = files.write("a.mp3", "not really");
    // In Audio mode with no weigher assigned, an .mp3 holding plain text is refused as not valid,
    // logged, and left out of the tree.
    EXPECT_EQ(list.AddFile(path, nullptr), AddResult::NotValid);
    EXPECT_EQ(log.Lines().front().split('\t').last(), "Rejecting file (not valid) : " + path.toUtf8());
    EXPECT_TRUE(list.Tree().IsEmpty());
}

TEST(DispatchListFilters, FilterTexts)
{
    // Called without Start or the fixture, so the filter texts do not depend on settings. Each
    // text alternates a description and its patterns, separated by pipes.
    DispatchList list;
    EXPECT_EQ(list.DataFilterText(), "All Files (*.*)|*.*");
    EXPECT_EQ(list.AudioFilterText(),
              "All Supported Audio Files|*.mp1;*.mp2;*.mp3;*.mpa;*.ogg;*.wav;*.wma;*.asf;*.ape;*.flac;*.mpc;*.opus;*.ac3"
              "|MPEG Audio|*.mp1;*.mp2;*.mp3;*.mpa|OGG Files|*.ogg|Wav Files|*.wav|Microsoft Audio Files|*.wma;*.asf"
              "|APE Files|*.ape|FLAC Files|*.flac|Musepack Files|*.mpc|Opus Files|*.opus|DVD Audio|*.ac3");
}
