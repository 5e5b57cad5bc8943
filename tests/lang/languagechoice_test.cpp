// The language chooser on real widgets, linked to a language list with packs on disk.

#include "lang/langpack.h"
#include "lang/widgets/langlist.h"
#include "lang/widgets/languagechoice.h"
#include "langforms.h"
#include "support/tempdir.h"
#include "util/registry.h"

#include <QBuffer>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace fardello;
using namespace fardello::langtest;

namespace {

// Encodes a solid 42 by 28 picture of one colour as BMP bytes. The painting test measures the flag
// and its frame against these two sizes.
QByteArray Bmp(QColor colour)
{
    QImage picture(42, 28, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "BMP");
    return bytes;
}

// Each test gets a fresh temporary folder holding three packs, a TPackForm that owns a TLangList,
// and a separate TLanguageChoice window. senders records every sender that reaches the list's
// AfterLanguageSwitch handler, so the tests can tell who called it.
class ChoiceTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Registry values written during a test go under the temporary folder. TearDown undoes the
        // override after the form is gone.
        SetRegistryFolderOverride(dir.file(QStringLiteral("registry")));
        const QString packs = dir.mkdir(QStringLiteral("prog/languages"));
        // The third entry has an invalid QColor, so the Deutsch pack gets no flag. The painting
        // test relies on that row (row 2) drawing only the small empty frame.
        const struct {
            quint16 langId;
            const char16_t* name;
            QColor flag;
        } languages[] = {{0x0409, u"English", QColor(60, 59, 110)},
                         {0x040C, u"Fran\u00e7ais", QColor(0, 85, 164)},
                         {0x0407, u"Deutsch", QColor()}};
        for (const auto& l : languages) {
            LanguagePack pack;
            pack.langId = l.langId;
            pack.listName = QString::fromUtf16(l.name);
            pack.title = pack.listName + QStringLiteral(" interface");
            pack.suffix = QStringLiteral("Test");
            pack.charset = 0;
            if (l.flag.isValid())
                pack.flag = Bmp(l.flag);
            // Each pack holds one translated group named after the form's box_grp. A switch
            // therefore retitles form->box_grp with that pack's list name, which is how the tests
            // see that a pack was applied.
            PackGroup box;
            box.name = QStringLiteral("PackForm.box_grp");
            box.caption = {PartCaption | PartTranslated, pack.listName};
            pack.groups = {box};
            // For 0x0407 this yields the file name FDL_00000407.SPK, which the first test deletes.
            // An ASSERT here stops SetUp, and with it the test.
            ASSERT_TRUE(WriteLanguagePack(
                packs + QLatin1Char('/') + LanguagePackFileName(QStringLiteral("FDL_"), l.langId),
                pack));
        }
        form = std::make_unique<TPackForm>();
        // The list is parented to the form, so form.reset() in TearDown deletes it, and list stays
        // a plain pointer.
        list = new TLangList(form.get());
        // The object name is also the value name the click test reads back under RegKey.
        list->setObjectName(QStringLiteral("Langue"));
        list->FilePrefix = QStringLiteral("FDL_");
        list->RegKey = QStringLiteral("Software\\Tarnwell\\ChoiceTest");
        list->SubDir = QStringLiteral("languages");
        list->setProgramDir(dir.file(QStringLiteral("prog")));
        // Linking a choice puts its own handler in place of this one. The first test shows the
        // choice still calls this one, with itself as sender. The last test shows this one comes
        // back once the choice is deleted.
        list->AfterLanguageSwitch = [this](QObject* sender) { senders << sender; };
        // A window of its own, so that it lays out and paints when shown.
        choice = new TLanguageChoice;
        choice->setObjectName(QStringLiteral("LanguageChoice1"));
        // The window is given a fixed size so that rows lay out at 32 pixels and the pixel
        // positions below are stable.
        choice->resize(400, 220);
    }

    void TearDown() override
    {
        // choice is a QPointer, so after a test has already deleted it this deletes a null pointer
        // and does nothing.
        delete choice;
        form.reset();
        SetRegistryFolderOverride(QString());
    }

    QStringList Rows() const
    {
        QStringList rows;
        for (int i = 0; i < choice->Rows()->count(); ++i)
            rows << choice->Rows()->item(i)->text();
        return rows;
    }

    TestDir dir;
    std::unique_ptr<TPackForm> form;
    TLangList* list = nullptr;
    QPointer<TLanguageChoice> choice;
    QList<QObject*> senders;
};

} // namespace

TEST_F(ChoiceTest, LinkingShowsThePacksAndFollowsEverySwitch)
{
    choice->setLanguageList(list);
    // Rows read "name [version] - suffix". The packs were written without a version, hence
    // 0.0.0.0. Linking alone selects nothing, so the heading is empty and the current row is -1.
    EXPECT_EQ(Rows(), (QStringList{"English [0.0.0.0] - Test", "Fran\u00e7ais [0.0.0.0] - Test",
                                   "Deutsch [0.0.0.0] - Test"}));
    EXPECT_EQ(choice->Heading()->text(), QString());
    EXPECT_EQ(choice->Rows()->currentRow(), -1);

    // A switch from elsewhere (the restore at start): the row, then the earlier handler, then
    // the heading with two spaces.
    list->SelectByCode(0x040C);
    // 0x040C is the second pack listed, so row 1.
    EXPECT_EQ(choice->Rows()->currentRow(), 1);
    EXPECT_EQ(choice->Heading()->text(), QStringLiteral("  Fran\u00e7ais interface"));
    // The only sender recorded is the choice, so the handler that was there before linking ran
    // exactly once, and the choice passed itself as sender.
    EXPECT_EQ(senders, QList<QObject*>{choice.data()});
    EXPECT_EQ(form->box_grp->title(), QStringLiteral("Fran\u00e7ais"));

    // A new list of packs shows at once.
    QFile::remove(dir.file(QStringLiteral("prog/languages/FDL_00000407.SPK")));
    // Rediscovery after removing the Deutsch file drops it, and the linked choice follows without
    // being linked again.
    list->DiscoverLanguages();
    EXPECT_EQ(choice->Rows()->count(), 2);
}

TEST_F(ChoiceTest, AClickSwitchesAtOnce)
{
    choice->setLanguageList(list);
    int clicks = 0;
    choice->OnClick = [&](QObject* sender) {
        EXPECT_EQ(sender, choice.data());
        // The switch is done when the click is announced.
        EXPECT_EQ(form->box_grp->title(), QStringLiteral("Deutsch"));
        ++clicks;
    };
    choice->show();
    QListWidget* rows = choice->Rows();
    const QRect third = rows->visualItemRect(rows->item(2));
    // The rows are 32 pixels high. The click aims at the centre of the third row.
    EXPECT_EQ(third.height(), 32);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(list->LanguageIndex(), 2);
    EXPECT_EQ(rows->currentRow(), 2);
    // After a click the heading has no leading spaces, unlike a switch made elsewhere (compare the
    // two spaces expected in the first test).
    EXPECT_EQ(choice->Heading()->text(), QStringLiteral("Deutsch interface"));
    // The chosen language is remembered as a DWORD under RegKey, in a value named after the list's
    // object name.
    const auto remembered =
        Registry::ReadValue(RegRoot::CurrentUser, list->RegKey, QStringLiteral("Langue"));
    ASSERT_TRUE(remembered.has_value());
    EXPECT_EQ(remembered->dword, 0x0407u);
}

TEST_F(ChoiceTest, RowsShowTheFlagInACreamFrameThenTheName)
{
    choice->setLanguageList(list);
    choice->show();
    QListWidget* rows = choice->Rows();
    QImage shot(rows->viewport()->size(), QImage::Format_RGB32);
    rows->viewport()->render(&shot);
    const QColor cream(255, 251, 240);
    for (int row : {0, 1, 2}) {
        SCOPED_TRACE(row);
        const QRect r = rows->visualItemRect(rows->item(row));
        // y is the top of a 28-pixel flag centred in its row. For a row spanning 0 to 31, (0 + 31
        // + 1 - 28) / 2 = 2, and the cream frame starts one pixel above, at y - 1.
        const int y = (r.top() + r.bottom() + 1 - 28) / 2;
        EXPECT_EQ(shot.pixelColor(r.left() + 3, y - 1), cream);
        if (row == 1) {
            // The picture starts one pixel inside the frame, at L + 4, and its 42 columns run to L
            // + 45. The frame closes at L + 46 on its bottom row, y + 28.
            EXPECT_EQ(shot.pixelColor(r.left() + 4, y), QColor(0, 85, 164));
            // The frame ends W + 2 pixels from where it starts.
            EXPECT_EQ(shot.pixelColor(r.left() + 46, y + 28), cream);
            EXPECT_NE(shot.pixelColor(r.left() + 47, y + 28), cream);
        } else if (row == 2) {
            // No picture: a frame of 2 by 2 pixels, and the name from x = L + 12.
            EXPECT_EQ(shot.pixelColor(r.left() + 4, y), cream);
            EXPECT_NE(shot.pixelColor(r.left() + 5, y + 1), cream);
        }
    }
    // Some ink of the name where it starts without a flag, none there with one.
    auto inkBetween = [&](int row, int from, int to) {
        const QRect r = rows->visualItemRect(rows->item(row));
        const QColor paper = shot.pixelColor(shot.width() - 2, r.center().y());
        for (int x = r.left() + from; x < r.left() + to; ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (shot.pixelColor(x, y) != paper && shot.pixelColor(x, y) != cream)
                    return true;
        return false;
    };
    EXPECT_TRUE(inkBetween(2, 12, 30));
    // In a flagged row, columns L + 47 to L + 53 lie between the frame and the name and must stay
    // blank. The name's ink appears from L + 54.
    EXPECT_FALSE(inkBetween(0, 47, 54));
    EXPECT_TRUE(inkBetween(0, 54, 70));
}

TEST_F(ChoiceTest, GoingAwayGivesTheListItsHandlerBack)
{
    choice->setLanguageList(list);
    delete choice;
    list->DiscoverLanguages();
    list->setLanguageIndex(0);
    // A switch after the choice is gone reaches the fixture's own handler, with the list as
    // sender.
    EXPECT_EQ(senders, QList<QObject*>{list});
}
