/*
 * Shows the outcome of an optimiser run and lets the user export or burn it. The tree view reads
 * m_results through an ItemTreeModel. ShowRun fills the statistics labels and the waste list,
 * where FillBarDelegate draws each medium's fill from the FillRole value that FillFromWasteLine
 * derives. A caller clears the dialog, shows the run, optionally adds a verdict, then calls
 * Execute. Text and project exports write numbered files into a folder the user picks and offer to
 * remove older numbered files; Burn and Create ISO write project files into the data folder and
 * close the dialog as accepted, with IsoOnly telling them apart.
 */
#include "app/ui/resultdlg.h"

#include "app/core/formatting.h"
#include "app/core/optimizer.h"
#include "app/ui/itemtreemodel.h"
#include "app/ui/msgdlg.h"
#include "app/ui/platform.h"
#include "app/ui/siblingselection.h"
#include "app/ui/uitexts.h"
#include "util/fileops.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace fardello {

namespace {

// The share of the medium in use, from 0 to 1, or -1 when the line carries no percentage. ShowRun
// sets it and the delegate reads it.
constexpr int FillRole = Qt::UserRole + 1;

// Paints a waste line as it stands, followed by a bar showing how full the medium is.
class FillBarDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const double fill = index.data(FillRole).toDouble();
        // At most 110 pixels, otherwise a third of the row: a 240-pixel row gets an 80-pixel bar,
        // and the text is cut 6 pixels before the bar.
        const int barWidth = qMin(110, option.rect.width() / 3);
        QStyleOptionViewItem textOption(option);
        if (fill >= 0)
            textOption.rect.setRight(option.rect.right() - barWidth - 6);
        QStyledItemDelegate::paint(painter, textOption, index);
        // Lines without a percentage are drawn as plain text across the whole row.
        if (fill < 0)
            return;
        QRect bar(option.rect.right() - barWidth - 2, option.rect.top() + 3, barWidth,
                  option.rect.height() - 6);
        painter->save();
        // With antialiasing off, the one-pixel frame and the fill fall on whole pixels.
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QColor(0x7a, 0x8a, 0xa3));
        painter->setBrush(QColor(0xf1, 0xf4, 0xf8));
        // A rectangle drawn with a pen covers one pixel more than its width and height, hence the
        // shrink by one.
        painter->drawRect(bar.adjusted(0, 0, -1, -1));
        QRect filled = bar.adjusted(1, 1, -1, -1);
        // Rounded to the nearest pixel: an 80-pixel bar has 78 pixels inside the frame, and a fill
        // of 0.6 gives int(46.8 + 0.5) = 47.
        filled.setWidth(int(filled.width() * qBound(0.0, fill, 1.0) + 0.5));
        // Green from 90 % full upward, blue below that.
        painter->fillRect(filled,
                          fill >= 0.9 ? QColor(0x3c, 0x9a, 0x4a) : QColor(0x4a, 0x7c, 0xc4));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // At least 18 pixels, so the bar (the row height less 6) is never under 12 pixels.
        size.setHeight(qMax(size.height(), 18));
        return size;
    }
};

QLabel* StatLabel(QWidget* parent, const char* name, const char* text)
{
    auto* label = new QLabel(MainText(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    // Plain text, so a translation holding markup characters shows exactly as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

TResultDlg::TResultDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ResultDlg"));
    setWindowTitle(MainText("Results"));

    tv = new QTreeView(this);
    tv->setObjectName(QStringLiteral("tv"));
    tv->setHeaderHidden(true);
    tv->setUniformRowHeights(true);
    tv->setIndentation(19);
    tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tv->setTextElideMode(Qt::ElideMiddle);
    // m_results is a member built before this body runs, so its tree already exists when the model
    // attaches to it.
    m_model = new ItemTreeModel(m_results.Tree(), this);
    m_model->SetQuiet(true);
    tv->setModel(m_model);
    tv->setSelectionModel(new SiblingSelectionModel(m_model, tv));
    tv->setMinimumSize(330, 380);

    stats_grp = new QGroupBox(MainText("Statistics"), this);
    stats_grp->setObjectName(QStringLiteral("stats_grp"));
    totsize_lbl = StatLabel(stats_grp, "totsize_lbl", "Total Size :");
    used_lbl = StatLabel(stats_grp, "used_lbl", "Space used :");
    globwaste_lbl = StatLabel(stats_grp, "globwaste_lbl", "Global waste :");
    minwaste_lbl = StatLabel(stats_grp, "minwaste_lbl", "Minimum waste :");
    maxwaste_lbl = StatLabel(stats_grp, "maxwaste_lbl", "Maximum waste :");
    // Stays hidden until ShowVerdict gives it text.
    proof_lbl = new QLabel(stats_grp);
    proof_lbl->setObjectName(QStringLiteral("proof_lbl"));
    proof_lbl->setTextFormat(Qt::PlainText);
    proof_lbl->hide();
    room_lbl = new QLabel(MainText("\"Leave room for the file system\" is off in Settings: these media are filled to the byte and may not fit on a disc."), stats_grp);
    room_lbl->setObjectName(QStringLiteral("room_lbl"));
    room_lbl->setTextFormat(Qt::PlainText);
    room_lbl->setWordWrap(true);
    // ShowRun shows it only when the run filled the media without room for the file system.
    room_lbl->hide();
    waste_grp = new QGroupBox(MainText("Waste per media"), stats_grp);
    waste_grp->setObjectName(QStringLiteral("waste_grp"));
    waste_lst = new QListWidget(waste_grp);
    waste_lst->setObjectName(QStringLiteral("waste_lst"));
    // A fixed-width font lets the waste lines, one per medium, line up character by character.
    waste_lst->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    waste_lst->setItemDelegate(new FillBarDelegate(waste_lst));
    waste_lst->setUniformItemSizes(true);
    waste_lst->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* wasteLayout = new QVBoxLayout(waste_grp);
    wasteLayout->addWidget(waste_lst);
    auto* statsLayout = new QVBoxLayout(stats_grp);
    for (QLabel* label : {totsize_lbl, used_lbl, globwaste_lbl, minwaste_lbl, maxwaste_lbl, proof_lbl, room_lbl})
        statsLayout->addWidget(label);
    statsLayout->addWidget(waste_grp, 1);
    stats_grp->setMinimumWidth(300);

    auto makeButton = [this](QPushButton*& b, const char* name, const char* text,
                             void (TResultDlg::*handler)()) {
        b = new QPushButton(MainText(text), this);
        b->setObjectName(QString::fromLatin1(name));
        // With auto-default off, Enter does not press whichever of these buttons has focus; only
        // Burn takes Enter.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
    };
    makeButton(burn_btn, "burn_btn", "Burn", &TResultDlg::burn_btnClick);
    makeButton(createiso_btn, "createiso_btn", "Create ISO", &TResultDlg::createiso_btnClick);
    makeButton(text_btn, "text_btn", "Export as text", &TResultDlg::text_btnClick);
    makeButton(save_btn, "save_btn", "Save Project", &TResultDlg::save_btnClick);
    makeButton(cancel_btn, "cancel_btn", "Cancel", &TResultDlg::cancel_btnClick);
    burn_btn->setDefault(true);
    burn_btn->setAutoDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(burn_btn);
    buttons->addWidget(createiso_btn);
    buttons->addSpacing(12);
    buttons->addWidget(text_btn);
    buttons->addWidget(save_btn);
    buttons->addStretch(1);
    buttons->addWidget(cancel_btn);

    // Enlarging the window gives the room to the media tree first, then to the waste list.
    auto* top = new QHBoxLayout;
    top->addWidget(tv, 2);
    top->addWidget(stats_grp, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    setSizeGripEnabled(true);
    // The window cannot shrink below what its layout needs.
    setMinimumSize(minimumSizeHint());
}

TResultDlg::~TResultDlg()
{
    // The model is deleted here because the base destructor, which deletes child objects, runs
    // only after m_results and its tree are already gone. Deleting it here means the model never
    // outlives the tree it reads.
    delete m_model;
    m_model = nullptr;
}

void TResultDlg::Clear()
{
    // The statistics labels are left as they are, since ShowRun overwrites them all.
    waste_lst->clear();
    m_results.Clear();
}

double TResultDlg::FillFromWasteLine(const QString& line)
{
    // The pattern needs a colon, a number with a dot or comma decimal part, and a percent sign at
    // the end. A whole number such as "40 %" does not match.
    static const QRegularExpression number(QStringLiteral(":\\s*(-?[0-9]+)[.,]([0-9]+)\\s*%\\s*$"));
    const QRegularExpressionMatch m = number.match(line);
    if (!m.hasMatch())
        return -1;
    const double waste = (m.captured(1) + QLatin1Char('.') + m.captured(2)).toDouble();
    return qBound(0.0, (100.0 - waste) / 100.0, 1.0);
}

void TResultDlg::ShowRun(const OptimizeRun& run)
{
    totsize_lbl->setText(run.totalText);
    used_lbl->setText(run.usedText);
    globwaste_lbl->setText(run.globalWasteText);
    minwaste_lbl->setText(run.minimumWasteText);
    maxwaste_lbl->setText(run.maximumWasteText);
    proof_lbl->clear();
    // A verdict from an earlier run must not linger, so ShowVerdict has to be called after
    // ShowRun.
    proof_lbl->hide();
    room_lbl->setVisible(run.withoutFileSystemRoom);
    waste_lst->clear();
    for (const QString& line : run.wasteLines) {
        auto* item = new QListWidgetItem(line, waste_lst);
        const double fill = FillFromWasteLine(line);
        item->setData(FillRole, fill);
        // A fill of 0.875 shows as "88 %".
        if (fill >= 0)
            item->setToolTip(QStringLiteral("%1 %").arg(qRound(fill * 100)));
    }
}

void TResultDlg::ShowVerdict(const QString& text)
{
    proof_lbl->setText(text);
    proof_lbl->show();
}

bool TResultDlg::Execute()
{
    m_results.SetIcons();
    tv->viewport()->update();
    // The media open so their contents show at once (groups stay folded); very large sets
    // stay folded altogether.
    if (m_results.Tree().NodeCount() <= 5000)
        tv->expandToDepth(0);
    // Reset on every run so that an earlier Create ISO does not carry over; only
    // createiso_btnClick sets it.
    IsoOnly = false;
    burn_btn->setFocus();
    // Burn and Create ISO accept the dialog; Cancel and closing the window reject it.
    return exec() == QDialog::Accepted;
}

bool TResultDlg::AskFolder(QString& folder)
{
    QFileDialog browser(this, MainText("Select a folder"));
    browser.setObjectName(QStringLiteral("BF"));
    browser.setFileMode(QFileDialog::Directory);
    browser.setOption(QFileDialog::ShowDirsOnly, true);
    if (browser.exec() != QDialog::Accepted || browser.selectedFiles().isEmpty())
        return false;
    // The folder comes back ending in a separator, so callers can append file names straight to
    // it.
    folder = WideIncludeTrailingBackslash(RecoverLossyPath(browser.selectedFiles().first()));
    return true;
}

void TResultDlg::text_btnClick()
{
    QString folder;
    if (!AskFolder(folder))
        return;
    QString error;
    const QString pattern = QStringLiteral("CD %d.txt");
    // A write failure is shown as an error with an OK button, and nothing is offered for removal.
    if (!m_results.WriteTextFiles(folder, pattern, &error)) {
        ShowMsgDlg(this, error, 0, 2);
        return;
    }
    // Text files count from 1.
    const QString kept = OfferToRemoveOlderFiles(folder, pattern, m_results.MediaCount() + 1);
    ShowMessage(this, FormatText(MainText("Results saved to : %s"), {folder}) + kept);
}

void TResultDlg::save_btnClick()
{
    QString folder;
    if (!AskFolder(folder))
        return;
    QString error;
    // Numbered as the media are shown: "CD 1" is saved as "CD 1.pwp".
    const QString pattern = QStringLiteral("CD %d.pwp");
    if (!m_results.WriteProjectFiles(folder, pattern, ProgramVersionText(), &error, 1)) {
        ShowMsgDlg(this, error, 0, 2);
        return;
    }
    // Project files count from 1, as the media are shown.
    const QString kept = OfferToRemoveOlderFiles(folder, pattern, m_results.MediaCount() + 1);
    ShowMessage(this, FormatText(MainText("Results saved to : %s"), {folder}) + kept);
}

QString TResultDlg::OfferToRemoveOlderFiles(const QString& folder, const QString& pattern, int from)
{
    // Left beside the new files, they would join them at the next Load Project.
    const QStringList older = NumberedFilesFrom(folder, pattern, from);
    // With no older files, the confirmation gets no extra line.
    if (older.isEmpty())
        return {};
    const QString count = QString::number(older.size());
    // The "up to" name is taken from the last entry of the list that NumberedFilesFrom returns.
    const QString last = WideExtractFileName(older.last());
    const bool one = older.size() == 1;
    const QString question = one
        ? FormatText(MainText("This folder also holds a file of an earlier export, \"%s\". Remove it?"), {last})
        : FormatText(MainText("This folder also holds %s files of an earlier export, up to \"%s\". Remove them?"),
                     {count, last});
    // No is the default, so pressing Enter keeps the files.
    if (AskYesNoDefaultNo(this, question)) {
        for (const QString& path : older)
            WideDeleteFile(path);
        return {};
    }
    // Kept files are reported after the confirmation, on a line of their own.
    return QLatin1Char('\n') + (one ? MainText("1 file of an earlier export was kept.")
                                     : FormatText(MainText("%s files of an earlier export were kept."), {count}));
}

bool TResultDlg::WriteBurnerFilesAndClose()
{
    QString error;
    // These project files go to the per-user data folder under the fdlout_ pattern, with no folder
    // prompt and no offer to remove older files.
    if (!m_results.WriteProjectFiles(DataFolderPath(), QStringLiteral("fdlout_%d.pwp"),
                                     ProgramVersionText(), &error)) {
        // Without its project files the burner has nothing to do: stay here.
        ShowMsgDlg(this, error, 0, 2);
        return false;
    }
    // Accepting ends the exec call in Execute, which then returns true.
    accept();
    return true;
}

void TResultDlg::burn_btnClick()
{
    WriteBurnerFilesAndClose();
}

void TResultDlg::createiso_btnClick()
{
    // Set before the write, because accept ends Execute and the caller reads IsoOnly right after.
    // A failed write clears it again, and the dialog stays open.
    IsoOnly = true;
    if (!WriteBurnerFilesAndClose())
        IsoOnly = false;
}

void TResultDlg::cancel_btnClick()
{
    reject();
}

} // namespace fardello
