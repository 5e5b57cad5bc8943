/*
 * Builds the settings dialog and moves a SettingsValues record in and out of it. Execute copies
 * each value into its widget, runs the dialog modally, and writes the widgets back into the record
 * only when the dialog is accepted, so a rejected dialog leaves the record as it came. FillUnits
 * and FillLinks refill the two combo boxes on every Execute with texts from MainText and turn a
 * stored index into a selection. Numbers stay as text in both directions; the validators only
 * limit what can be typed.
 */
#include "app/ui/settingsdlg.h"

#include "app/ui/uitexts.h"
#include "lang/widgets/languagechoice.h"
#include "util/fileops.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace fardello {

// With CustomizeWindowHint, only the listed buttons show: minimize and close, but no maximize.
TSettingsDlg::TSettingsDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("SettingsDlg"));
    setWindowTitle(MainText("Settings"));

    lng_frm = new QGroupBox(MainText("Language"), this);
    lng_frm->setObjectName(QStringLiteral("lng_frm"));
    auto* lngLayout = new QVBoxLayout(lng_frm);
    lngLayout->setContentsMargins(8, 8, 8, 8);
    LanguageChoice1 = new TLanguageChoice(lng_frm);
    LanguageChoice1->setObjectName(QStringLiteral("LanguageChoice1"));
    // Room for the heading and three languages.
    LanguageChoice1->setMinimumHeight(16 + 6 + 3 * 32 + 4);
    lngLayout->addWidget(LanguageChoice1);

    size_grp = new QGroupBox(MainText("Custom Size"), this);
    size_grp->setObjectName(QStringLiteral("size_grp"));
    // One validator, parented to the dialog, serves both the size field and the seconds field. It
    // accepts any int, minus sign included.
    auto* validator = new QIntValidator(INT_MIN, INT_MAX, this);
    size_txt = new QLineEdit(size_grp);
    size_txt->setObjectName(QStringLiteral("size_txt"));
    size_txt->setValidator(validator);
    size_txt->setAlignment(Qt::AlignRight);
    unit_cmb = new QComboBox(size_grp);
    unit_cmb->setObjectName(QStringLiteral("unit_cmb"));
    seconds_txt = new QLineEdit(size_grp);
    seconds_txt->setObjectName(QStringLiteral("seconds_txt"));
    seconds_txt->setValidator(validator);
    seconds_txt->setAlignment(Qt::AlignRight);
    auto* secondsLbl = new QLabel(MainText("seconds"), size_grp);
    secondsLbl->setObjectName(QStringLiteral("seconds_lbl"));
    auto* grid = new QGridLayout(size_grp);
    grid->addWidget(size_txt, 0, 0);
    grid->addWidget(unit_cmb, 0, 1);
    grid->addWidget(seconds_txt, 1, 0);
    grid->addWidget(secondsLbl, 1, 1);
    // Only the field column stretches, so the unit box and the seconds label keep their own width.
    grid->setColumnStretch(0, 1);

    // First fit is quick; "Fewest media" searches (at most the given seconds) for a plan with
    // fewer media and tells whether any plan could use fewer.
    optimize_grp = new QGroupBox(MainText("Optimization"), this);
    optimize_grp->setObjectName(QStringLiteral("optimize_grp"));
    fewest_chk = new QCheckBox(MainText("Fewest media"), optimize_grp);
    fewest_chk->setObjectName(QStringLiteral("fewest_chk"));
    timelimit_txt = new QLineEdit(optimize_grp);
    timelimit_txt->setObjectName(QStringLiteral("timelimit_txt"));
    // Accepts 1 to 86400 seconds, which is up to a day. A field emptied while editing still comes
    // back as empty text.
    timelimit_txt->setValidator(new QIntValidator(1, 86400, this));
    timelimit_txt->setAlignment(Qt::AlignRight);
    timelimit_txt->setMaximumWidth(64);
    auto* limitLbl = new QLabel(MainText("seconds at most"), optimize_grp);
    limitLbl->setObjectName(QStringLiteral("timelimit_lbl"));
    // Only a change of the check box reaches the field; Execute sets the field's first state
    // itself.
    connect(fewest_chk, &QCheckBox::toggled, timelimit_txt, &QWidget::setEnabled);
    auto* optimizeLayout = new QHBoxLayout(optimize_grp);
    optimizeLayout->addWidget(fewest_chk, 1);
    optimizeLayout->addWidget(timelimit_txt);
    optimizeLayout->addWidget(limitLbl);

    autoupdate_chk = new QCheckBox(MainText("Update detection"), this);
    autoupdate_chk->setObjectName(QStringLiteral("autoupdate_chk"));

    // Data discs: plan by the sectors and records files take, so that every image fits.
    fsroom_chk = new QCheckBox(MainText("Leave room for the file system"), this);
    fsroom_chk->setObjectName(QStringLiteral("fsroom_chk"));

    // Data mode: files the archive catalog holds (same source, size and time on a medium not
    // forgotten) are not added, so that a plan holds only what is new.
    archived_chk = new QCheckBox(MainText("Skip files already archived"), this);
    archived_chk->setObjectName(QStringLiteral("archived_chk"));

    // What adding does with a symbolic link: leave out a link to a folder, carry links as
    // links, or follow them into folders.
    auto* linksLbl = new QLabel(MainText("Symbolic links:"), this);
    linksLbl->setObjectName(QStringLiteral("links_lbl"));
    links_cmb = new QComboBox(this);
    links_cmb->setObjectName(QStringLiteral("links_cmb"));
    auto* links = new QHBoxLayout;
    links->addWidget(linksLbl);
    links->addWidget(links_cmb, 1);
    // Where "Create ISO" puts its images.
    imagefolder_lbl = new QLabel(MainText("Image folder"), this);
    imagefolder_lbl->setObjectName(QStringLiteral("imagefolder_lbl"));
    imagefolder_txt = new QLineEdit(this);
    imagefolder_txt->setObjectName(QStringLiteral("imagefolder_txt"));
    imagefolder_btn = new QPushButton(MainText("Browse..."), this);
    imagefolder_btn->setObjectName(QStringLiteral("imagefolder_btn"));
    // A cancelled folder dialog returns an empty string, which leaves the field as it was.
    connect(imagefolder_btn, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getExistingDirectory(
            this, MainText("Select a folder"), imagefolder_txt->text());
        if (!chosen.isEmpty())
            imagefolder_txt->setText(RecoverLossyPath(chosen));
    });
    auto* imageFolder = new QHBoxLayout;
    imageFolder->addWidget(imagefolder_lbl);
    imageFolder->addWidget(imagefolder_txt, 1);
    imageFolder->addWidget(imagefolder_btn);

    ok_btn = new QPushButton(MainText("Ok"), this);
    ok_btn->setObjectName(QStringLiteral("ok_btn"));
    ok_btn->setDefault(true);
    // Only OK accepts. Closing the window rejects, and Execute then returns false with the record
    // untouched.
    connect(ok_btn, &QPushButton::clicked, this, &QDialog::accept);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(autoupdate_chk);
    bottom->addStretch(1);
    bottom->addWidget(ok_btn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lng_frm);
    layout->addWidget(size_grp);
    layout->addWidget(fsroom_chk);
    layout->addWidget(archived_chk);
    layout->addLayout(links);
    layout->addWidget(optimize_grp);
    layout->addLayout(imageFolder);
    layout->addLayout(bottom);
    setMinimumWidth(320);
}

bool TSettingsDlg::Execute(SettingsValues& values)
{
    size_txt->setText(values.customSize);
    seconds_txt->setText(values.customDuration);
    autoupdate_chk->setChecked(values.autoUpdate);
    fsroom_chk->setChecked(values.fileSystemRoom);
    // The stored factor selects an entry by position: 0 is b., 1 is Kb., 2 is Mb. and 3 is Gb.
    FillUnits(values.customSizeFactor);
    fewest_chk->setChecked(values.fewestMedia);
    timelimit_txt->setText(values.fewestTimeLimit);
    // setChecked emits toggled only when the state changes, so the field's enabled state is set
    // here as well.
    timelimit_txt->setEnabled(values.fewestMedia);
    FillLinks(values.symbolicLinks);
    imagefolder_txt->setText(values.imageFolder);
    archived_chk->setChecked(values.skipArchived);
    if (exec() != QDialog::Accepted)
        return false;
    values.customSize = size_txt->text();
    // This is -1 when no unit is selected, which FillUnits leaves for a stored factor outside the
    // list.
    values.customSizeFactor = unit_cmb->currentIndex();
    values.customDuration = seconds_txt->text();
    values.autoUpdate = autoupdate_chk->isChecked();
    values.fileSystemRoom = fsroom_chk->isChecked();
    values.fewestMedia = fewest_chk->isChecked();
    values.fewestTimeLimit = timelimit_txt->text();
    // No selection gives -1, which is stored as 0, "leave out".
    values.symbolicLinks = std::max(0, links_cmb->currentIndex());
    // Spaces around a typed or pasted path are dropped.
    values.imageFolder = imagefolder_txt->text().trimmed();
    values.skipArchived = archived_chk->isChecked();
    return true;
}

// The list is cleared and refilled each time, so the entries take the current translation. Their
// order matches the index that values.symbolicLinks holds.
void TSettingsDlg::FillLinks(int index)
{
    links_cmb->clear();
    for (const char* choice : {"leave out", "keep as links", "follow"})
        links_cmb->addItem(MainText(choice));
    // An index outside the three entries falls back to 0, "leave out": for example, 5 selects it.
    links_cmb->setCurrentIndex(index >= 0 && index < links_cmb->count() ? index : 0);
}

void TSettingsDlg::FillUnits(int index)
{
    unit_cmb->clear();
    // The entries are rebuilt on each call with the current translation, and each entry's position
    // is the stored factor.
    for (const char* unit : {"b.", "Kb.", "Mb.", "Gb."})
        unit_cmb->addItem(MainText(unit));
    // A stored factor outside the list leaves no entry selected.
    unit_cmb->setCurrentIndex(index >= 0 && index < unit_cmb->count() ? index : -1);
}

} // namespace fardello
