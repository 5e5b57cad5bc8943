// The "Fewest media" optimiser in the window: its Settings choice, the search behind its
// progress window with Cancel, and the verdict in the results dialog.

#include "app/core/packer.h"
#include "app/ui/fewestdlg.h"
#include "app/ui/resultdlg.h"
#include "app/ui/settingsdlg.h"
#include "support/packinstances.h"
#include "uitest.h"
#include "util/settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

#include <random>

using namespace fardello;
using namespace fardello::uitest;

namespace {

// Fixture for the window tests of the optimiser, with two helpers: Prepare fills the list with
// real files and sets the medium size, and WhenResults records what the results dialog showed.
class FewestWindowTest : public WindowTest {
  protected:
    // Items as real files of the given sizes, added at the top level; the medium a custom size.
    void Prepare(Tmain& m, const std::vector<qint64>& sizes, qint64 capacity)
    {
        // The capacity is stored before the last entry of the media list is selected, so that
        // selection can use it.
        WriteSetting(QStringLiteral("CustomSize"), QString::number(capacity));
        WriteSetting(QStringLiteral("CustomSizeFactor"), QStringLiteral("0"));
        m.media_cmb->setCurrentIndex(m.media_cmb->count() - 1);
        // k names the files f0, f1, ... in the order of sizes, so file i holds sizes[i] bytes of
        // 'x'.
        int k = 0;
        // The additions are bracketed by BeginUpdate and EndUpdate, and the list total is
        // refreshed only after the batch closes.
        m.List().Tree().BeginUpdate();
        for (qint64 size : sizes) {
            const QString path =
                files->write(QStringLiteral("in/f%1.bin").arg(k++), QByteArray(int(size), 'x'));
            // An ASSERT in a void helper returns from Prepare only, not from the test that called
            // it.
            ASSERT_EQ(m.List().AddFile(path, nullptr), AddResult::Added);
        }
        m.List().Tree().EndUpdate();
        m.List().RefreshTotal();
    }

    // Holds one record of the results dialog: the lines of the waste list in order, the proof
    // label's text, and whether that label was visible.
    struct Seen {
        QStringList waste;
        QString verdict;
        bool verdictShown = false;
    };

    // Answers the results dialog with Cancel, keeping what it showed.
    std::shared_ptr<Seen> WhenResults()
    {
        // The record is shared because the handler given to WhenModal keeps it beyond this call,
        // and the caller reads it after the click.
        auto seen = std::make_shared<Seen>();
        WhenModal([seen](QWidget* w) {
            auto* dlg = qobject_cast<TResultDlg*>(w);
            // Returns false for any modal widget that is not the results dialog.
            if (!dlg)
                return false;
            for (int i = 0; i < dlg->waste_lst->count(); ++i)
                seen->waste << dlg->waste_lst->item(i)->text();
            seen->verdict = dlg->proof_lbl->text();
            // Visibility is read before Cancel closes the dialog, while the label's state still
            // holds.
            seen->verdictShown = dlg->proof_lbl->isVisible();
            dlg->cancel_btn->click();
            return true;
        });
        return seen;
    }
};

} // namespace

TEST_F(FewestWindowTest, SettingsChooseTheOptimiserAndItsTimeLimit)
{
    Tmain& m = Start();
    // These start at the opposite of the expected values, so the checks fail if the handler never
    // runs.
    bool checked = true, limitEnabled = true;
    QString limit;
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TSettingsDlg*>(w);
        if (!dlg)
            return false;
        checked = dlg->fewest_chk->isChecked();
        limit = dlg->timelimit_txt->text();
        limitEnabled = dlg->timelimit_txt->isEnabled();
        // The time-limit field is disabled until the optimiser box is checked, so checking the box
        // must enable it before the new limit is typed.
        dlg->fewest_chk->setChecked(true);
        EXPECT_TRUE(dlg->timelimit_txt->isEnabled());
        dlg->timelimit_txt->setText(QStringLiteral("25"));
        dlg->ok_btn->click();
        return true;
    });
    m.settings_btn->click();
    EXPECT_FALSE(checked); // first fit unless chosen
    EXPECT_EQ(limit, QStringLiteral("10"));
    EXPECT_FALSE(limitEnabled);
    EXPECT_EQ(ReadSetting(QStringLiteral("FewestMedia")), QStringLiteral("1"));
    EXPECT_EQ(ReadSetting(QStringLiteral("FewestTimeLimit")), QStringLiteral("25"));
    EXPECT_TRUE(FewestMediaSetting());
    EXPECT_EQ(FewestTimeLimitSetting(), 25);
}

// Worked case: sizes 5, 4, 4, 3, 2 and 2 total 20 bytes. Taken in order, first fit gives media
// {5,4}, {4,3,2} and {2}, which is three. The split {5,3,2} and {4,4,2} fills two 10-byte media
// exactly, so each shows 0.00 % waste. Because 20 bytes cannot fit on one 10-byte medium, two is
// also proven minimal.
TEST_F(FewestWindowTest, OptimizeShowsFewerMediaAndTheProof)
{
    Tmain& m = Start();
    // First fit needs three media of 10 bytes here; two are enough.
    Prepare(m, {5, 4, 4, 3, 2, 2}, 10);

    // The first run uses the default first-fit packing, whose results dialog keeps the proof label
    // hidden.
    auto plain = WhenResults();
    m.optimize_btn->click();
    EXPECT_EQ(plain->waste.size(), 3);
    EXPECT_FALSE(plain->verdictShown);

    // The setting is written directly between the two runs, without going through the Settings
    // dialog.
    WriteSettingBool(QStringLiteral("FewestMedia"), true);
    auto fewest = WhenResults();
    m.optimize_btn->click();
    EXPECT_EQ(fewest->waste, (QStringList{"CD #1 : 0.00 %", "CD #2 : 0.00 %"}));
    EXPECT_TRUE(fewest->verdictShown);
    EXPECT_EQ(fewest->verdict, QStringLiteral("Optimal: no plan uses fewer than 2 media"));
    // After the search the window and its menu must be enabled again.
    EXPECT_TRUE(m.centralWidget()->isEnabled() && m.menuBar()->isEnabled());
}

TEST_F(FewestWindowTest, CancelKeepsTheBestPlanSoFar)
{
    Tmain& m = Start();
    // More items than are searched at once, so nothing is proven and the search runs on until
    // the (long) time limit or Cancel.
    std::mt19937_64 random(9);
    // random() % 334 gives 0 to 333, so each of the 3500 sizes lies between 200 and 533 bytes
    // against a 1000-byte medium.
    std::vector<qint64> sizes(3500);
    for (qint64& s : sizes)
        s = 200 + qint64(random() % 334);
    Prepare(m, sizes, 1000);
    // Reference count: PackMedia over the heaviest-first sizes at the same capacity. The size of
    // its left part is taken as the first-fit media count.
    const qint64 firstFit = qint64(PackMedia(fardello::testing::HeaviestFirst(sizes), 1000).left.size());
    WriteSettingBool(QStringLiteral("FewestMedia"), true);
    // The 120-second limit is far longer than the test, so only Cancel can end the search.
    WriteSetting(QStringLiteral("FewestTimeLimit"), QStringLiteral("120"));

    bool searchShown = false, stopping = false;
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TFewestDlg*>(w);
        if (!dlg)
            return false;
        searchShown = true;
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Fewest media"));
        dlg->cancel_btn->click();
        // These are read right after the click, while the dialog is still open: Cancel must at
        // once disable itself and show "Stopping" text, before the search has stopped.
        stopping = !dlg->cancel_btn->isEnabled() && dlg->prog_lbl->text().startsWith("Stopping");
        return true;
    });
    auto seen = std::make_shared<Seen>();
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TResultDlg*>(w);
        if (!dlg)
            return false;
        seen->waste.clear();
        for (int i = 0; i < dlg->waste_lst->count(); ++i)
            seen->waste << dlg->waste_lst->item(i)->text();
        seen->verdict = dlg->proof_lbl->text();
        dlg->cancel_btn->click();
        return true;
    });
    m.optimize_btn->click();
    EXPECT_TRUE(searchShown);
    EXPECT_TRUE(stopping);
    // Captures the media used by the best plan and the lower bound it reports.
    const QRegularExpressionMatch verdict =
        QRegularExpression(QStringLiteral("^Best found: (\\d+) media \\(at least (\\d+) needed\\)$"))
            .match(seen->verdict);
    ASSERT_TRUE(verdict.hasMatch()) << seen->verdict.toStdString();
    EXPECT_EQ(verdict.captured(1).toLongLong(), qint64(seen->waste.size()));
    EXPECT_LE(qint64(seen->waste.size()), firstFit);
    // The bound must be strictly below the plan's count, which fits a search stopped before
    // anything was proven.
    EXPECT_LT(verdict.captured(2).toLongLong(), qint64(seen->waste.size()));
    EXPECT_TRUE(m.centralWidget()->isEnabled() && m.menuBar()->isEnabled());
}

TEST(FewestDlg, ShownSearchClosesItselfWhenDone)
{
    TFewestDlg dlg(nullptr);
    // A zero delay shows the progress window at once, so this test covers the shown path.
    dlg.ShowAfter = std::chrono::milliseconds(0);
    const std::vector<qint64> w = fardello::testing::HeaviestFirst(fardello::testing::TripletWeights(60, 1));
    const FewestPlan plan = dlg.Run(w, fardello::testing::TripletCapacity, std::chrono::seconds(60));
    EXPECT_EQ(plan.Media(), 20);
    EXPECT_TRUE(plan.proven);
    EXPECT_FALSE(dlg.isVisible());
    // A second run of the same window is not ended by anything left from the first.
    const FewestPlan again = dlg.Run(w, fardello::testing::TripletCapacity, std::chrono::seconds(60));
    // The second run must give the same medium assignment. A stop left over from the first run
    // would end it with a different plan.
    EXPECT_EQ(again.pack.medium, plan.pack.medium);
}
