/*
 * Builds and runs the main window: a top band, a column of mode buttons, the item tree view over
 * an ItemTreeModel, the settings and command boxes, and the menus. Commands act on m_list, which
 * owns the item tree. The model passes the tree's structural changes on to the view. Each command
 * repaints the viewport itself, because the model is kept quiet about icon changes. Startup work
 * waits for the first activation or for a zero timer after showing, then runs once in a fixed
 * order: log, handlers, languages, drop target, list start, links download, recovery, command-line
 * project, update check. Closing saves the geometry and runs the close sequence once, guarded by
 * m_closed.
 */
#include "app/ui/mainwindow.h"

#include "app/core/fsroom.h"

#include "app/ui/aboutdlg.h"
#include "app/ui/archiveskipping.h"
#include "app/ui/archiveview.h"
#include "app/ui/burndlg.h"
#include "app/ui/dispatchview.h"
#include "app/ui/droptarget.h"
#include "app/ui/fewestdlg.h"
#include "app/ui/groupnamedlg.h"
#include "app/ui/itemtreemodel.h"
#include "app/ui/links.h"
#include "app/ui/msgdlg.h"
#include "app/ui/platform.h"
#include "app/ui/resources.h"
#include "app/ui/settingsdlg.h"
#include "app/ui/siblingselection.h"
#include "app/ui/uitexts.h"
#include "app/ui/workdlg.h"
#include "update/filegrabber.h"
#include "update/webclient.h"
#include "update/zunolite.h"
#include "util/appfolders.h"
#include "util/fileops.h"
#include "util/log.h"
#include "util/registry.h"
#include "util/settings.h"
#include "util/sysinfo.h"
#include "util/textops.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace fardello {

namespace {

// The settings key under which the window geometry is kept as Base64 text, written by FormClose
// and read back by the constructor.
const char* const GeometrySetting = "MainWindowGeometry";

// Auto-fill with a white Window colour paints the panel white behind its children, whatever the
// style paints by default.
QFrame* WhitePanel(QWidget* parent, const QString& name)
{
    auto* panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    return panel;
}

// Mode buttons show the icon above the text, at 32 by 32. They are flat until hovered, at least 84
// pixels wide, and share the column's width at a fixed height.
QToolButton* ModeButton(QWidget* parent, const QString& name, const QString& text,
                        const QString& icon)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setIcon(QIcon(icon));
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setMinimumWidth(84);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

} // namespace

// Turns a "Name|patterns|Name|patterns" filter into Qt's "Name (patterns);;..." form. For example,
// "Text (*.txt)|*.txt;*.log|All|*.*" becomes "Text (*.txt *.log);;All (*)". A trailing name with
// no patterns after it is dropped, because pairs are taken only while i + 1 is in range.
QString QtFilterFromVcl(const QString& vclFilter)
{
    const QStringList parts = vclFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        QStringList patterns;
        // Empty pieces between semicolons are skipped, so "*.a;;*.b" yields two patterns.
        for (QString pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            pattern = pattern.trimmed();
            // "*.*" means every file there; here it would ask for a dot in the name.
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
            patterns << pattern;
        }
        // The name may already show its patterns in parentheses: Qt's form carries them once.
        name.remove(QRegularExpression(QStringLiteral("\\s*\\([^()]*\\)\\s*$")));
        filters << QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

Translator Tmain::MainTranslator()
{
    // The list gets its translations through this callable rather than calling MainText itself.
    return [](const QString& english) { return MainText(english); };
}

Tmain::Tmain(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), m_arguments(arguments)
{
    setObjectName(QStringLiteral("main"));
    InitUiResources();
    // The installed theme icon where there is one, else the built-in copy.
    setWindowIcon(QIcon::fromTheme(QStringLiteral("fardello"), QIcon(QStringLiteral(":/icons/app.png"))));
    // In portable use the settings come from the file beside the program.
    ImportPortableSettings();
    CreateLanguageComponents();
    m_catalogPath = CatalogFile(ProgramFilePath());

    m_list.SetTranslator(MainTranslator());
    // These callbacks reach size_lbl and the heading labels, which exist only after BuildLayout.
    // The list first reports through them in Start, which runs on activation.
    m_list.OnMessage = [this](const QString& text) { ShowMessage(this, text); };
    m_list.OnLeftOut = [this](const LeftOutReport& report) { ShowLeftOut(report); };
    m_list.OnTotalText = [this](const QString& text) { size_lbl->setText(text); };
    m_list.OnModeChanged = [this](int mode) { SwitchModeTexts(mode); };

    BuildLayout();
    BuildMenus();
    setMinimumSize(623, 476);
    resize(760, 540);
    // The geometry is stored as Base64 text. A missing or empty setting decodes to nothing and
    // leaves the size set by resize.
    const QByteArray geometry =
        QByteArray::fromBase64(ReadSetting(QString::fromLatin1(GeometrySetting)).toLatin1());
    if (!geometry.isEmpty())
        restoreGeometry(geometry);

    // The Add Files dialog is made when first used: made here, it would read every file of
    // the current folder before the window shows.
}

Tmain::~Tmain()
{
    // The text storage is cleared only if it is still this window's, so a newer owner is not cut
    // off.
    if (MainTextStorage() == Ts_Main)
        SetMainTextStorage(nullptr);
    // These handlers capture this. Resetting them makes sure nothing calls into the window once it
    // is gone.
    SetRegistryReportHandler({});
    SetSettingsFailureHandler({});
    SetWriteErrorText({});
    // Running requests end here, before the log they write to.
    Updater.reset();
    Grabber.reset();
    // The drop target registered in AppEvtActivate is revoked while the view still exists.
    if (tv)
        RevokeFileDropTarget(tv);
    // The model stops listening before the tree goes.
    delete m_model;
    m_model = nullptr;
}

void Tmain::BuildLayout()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("client"));
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // White band across the top.
    top_pnl = WhitePanel(central, QStringLiteral("top_pnl"));
    auto* topLayout = new QHBoxLayout(top_pnl);
    topLayout->setContentsMargins(12, 8, 12, 8);
    auto* picture = new QLabel(top_pnl);
    picture->setObjectName(QStringLiteral("top_img"));
    picture->setPixmap(QPixmap(QStringLiteral(":/icons/banner_stack.png")));
    auto* headings = new QVBoxLayout;
    headings->setSpacing(2);
    top_lbl = new QLabel(MainText("Prepare optimization"), top_pnl);
    top_lbl->setObjectName(QStringLiteral("top_lbl"));
    QFont bold = top_lbl->font();
    bold.setBold(true);
    // The heading is bold and a quarter larger than the label's default font.
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    top_lbl->setFont(bold);
    subtop_lbl =
        new QLabel(MainText("Use this form to add or remove file for your archive."), top_pnl);
    subtop_lbl->setObjectName(QStringLiteral("subtop_lbl"));
    subtop_lbl->setWordWrap(true);
    subtop_lbl->setIndent(12);
    headings->addStretch(1);
    headings->addWidget(top_lbl);
    headings->addWidget(subtop_lbl);
    headings->addStretch(1);
    drivers_btn = new QToolButton(top_pnl);
    drivers_btn->setObjectName(QStringLiteral("drivers_btn"));
    drivers_btn->setText(MainText("Buy CD/DVDs"));
    drivers_btn->setIcon(QIcon(QStringLiteral(":/icons/buy_media.png")));
    drivers_btn->setIconSize(QSize(24, 24));
    drivers_btn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    drivers_btn->setAutoRaise(true);
    drivers_btn->setCursor(Qt::PointingHandCursor);
    topLayout->addWidget(picture);
    topLayout->addLayout(headings, 1);
    topLayout->addWidget(drivers_btn, 0, Qt::AlignVCenter);
    outer->addWidget(top_pnl);
    auto* rule = new QFrame(central);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    outer->addWidget(rule);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 8, 8);
    body->setSpacing(8);
    outer->addLayout(body, 1);

    // White column of mode buttons on the left.
    modes_pnl = WhitePanel(central, QStringLiteral("modes_pnl"));
    modes_pnl->setFrameShape(QFrame::StyledPanel);
    auto* modes = new QVBoxLayout(modes_pnl);
    modes->setContentsMargins(4, 8, 4, 8);
    modes->setSpacing(6);
    datacd_btn = ModeButton(modes_pnl, QStringLiteral("datacd_btn"), MainText("Data CD/DVD"),
                            QStringLiteral(":/icons/mode_data.png"));
    audiocd_btn = ModeButton(modes_pnl, QStringLiteral("audiocd_btn"), MainText("Audio CD"),
                             QStringLiteral(":/icons/mode_audio.png"));
    settings_btn = ModeButton(modes_pnl, QStringLiteral("settings_btn"), MainText("Settings"),
                              QStringLiteral(":/icons/mode_settings.png"));
    about_btn = ModeButton(modes_pnl, QStringLiteral("about_btn"), MainText("About..."),
                           QStringLiteral(":/icons/mode_about.png"));
    for (QToolButton* b : {datacd_btn, audiocd_btn, settings_btn, about_btn})
        modes->addWidget(b);
    modes->addStretch(1);
    body->addWidget(modes_pnl);

    // The items.
    dispatchitems_grp = new QGroupBox(MainText("Items to be dispatched"), central);
    dispatchitems_grp->setObjectName(QStringLiteral("dispatchitems_grp"));
    auto* itemsLayout = new QVBoxLayout(dispatchitems_grp);
    tv = new DispatchTreeView(dispatchitems_grp);
    tv->setObjectName(QStringLiteral("tv"));
    tv->setUniformRowHeights(true);
    tv->setIndentation(19);
    tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tv->setSelectionBehavior(QAbstractItemView::SelectRows);
    tv->setContextMenuPolicy(Qt::NoContextMenu);
    tv->setTextElideMode(Qt::ElideMiddle);
    // The model has no Qt parent. The destructor deletes it by hand, before m_list and its tree
    // are destroyed.
    m_model = new ItemTreeModel(m_list.Tree());
    m_model->setObjectName(QStringLiteral("tv_model"));
    // Icon changes come in whole-tree passes; every command repaints the tree once instead.
    m_model->SetQuiet(true);
    // Each item's weight as the total label writes it, made only for the rows on screen.
    m_model->SetWeightColumn(
        [this](qint64 weight) { return FormatWeight(m_list.Mode(), weight, m_list.Tr()); },
        [this] { return MainText(m_list.Mode() == AudioMode ? "Duration" : "Size"); });
    // The folder column is set after the weight column; columnCount counts it only when a weight
    // text exists.
    m_model->SetFolderColumn([] { return MainText("Folder"); });
    tv->setModel(m_model);
    // Sets the placeholder text and refreshes every header caption, including the weight heading
    // that depends on the mode.
    RetranslateView();
    // Any change after the list was saved or loaded marks the title.
    const auto changed = [this] { ListChanged(); };
    // Each structural change of the model, resets and layout changes included, counts as an edit
    // of the list.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, changed);
    connect(m_model, &QAbstractItemModel::modelReset, this, changed);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, changed);
    // The order is the list's own (Sort comes with Optimize): the header does not sort.
    tv->setSortingEnabled(false);
    QHeaderView* header = tv->header();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    // Names, weights, then folders; the columns keep their widths and the view scrolls
    // sideways when they are wider than it.
    header->setStretchLastSection(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    tv->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tv->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    const QFontMetrics fm(tv->font());
    // The name and folder columns start 40 average characters wide; the user can still resize
    // them.
    header->resizeSection(ItemTreeModel::TextColumn, 40 * fm.averageCharWidth());
    header->resizeSection(ItemTreeModel::FolderColumn, 40 * fm.averageCharWidth());
    // The weight column is as wide as the wider of two sample texts, one size and one duration,
    // plus three average characters of margin.
    header->resizeSection(ItemTreeModel::WeightColumn,
                          qMax(fm.horizontalAdvance(FormatSize(1047552, m_list.Tr())),
                               fm.horizontalAdvance(FormatDuration(599999, m_list.Tr()))) +
                              3 * fm.averageCharWidth());
    // The custom selection model replaces the view's own. SelectedNodes and the Ctrl+A handling
    // both read from it.
    m_sel = new SiblingSelectionModel(m_model, tv);
    tv->setSelectionModel(m_sel);
    // The view itself is watched for keys and its viewport for mouse buttons; eventFilter tells
    // the two apart.
    tv->installEventFilter(this);
    tv->viewport()->installEventFilter(this);
    // A reset invalidates every index, so expansion is saved by node pointer just before a reset
    // and reapplied just after it.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &Tmain::SaveExpansion);
    connect(m_model, &QAbstractItemModel::modelReset, this, &Tmain::RestoreExpansion);
    itemsLayout->addWidget(tv);
    body->addWidget(dispatchitems_grp, 1);

    // Settings and commands on the right.
    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    settings_grp = new QGroupBox(MainText("Settings"), central);
    settings_grp->setObjectName(QStringLiteral("settings_grp"));
    auto* settingsLayout = new QVBoxLayout(settings_grp);
    auto* mediaLbl = new QLabel(MainText("Media Type :"), settings_grp);
    mediaLbl->setObjectName(QStringLiteral("media_lbl"));
    media_cmb = new QComboBox(settings_grp);
    media_cmb->setObjectName(QStringLiteral("media_cmb"));
    media_cmb->setEditable(false);
    media_cmb->setMinimumContentsLength(16);
    media_cmb->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    mediaLbl->setBuddy(media_cmb);
    size_lbl = new QLabel(settings_grp);
    size_lbl->setObjectName(QStringLiteral("size_lbl"));
    settingsLayout->addWidget(mediaLbl);
    settingsLayout->addWidget(media_cmb);
    settingsLayout->addWidget(size_lbl);
    right->addWidget(settings_grp);

    commands_grp = new QGroupBox(MainText("Commands"), central);
    commands_grp->setObjectName(QStringLiteral("commands_grp"));
    auto* commands = new QVBoxLayout(commands_grp);
    // Each command button gets a translated caption and tooltip, no auto-default, its object name
    // and its handler, and is added to the Commands box in call order.
    auto makeButton = [&](QPushButton*& b, const char* name, const char* text, const char* hint,
                          void (Tmain::*handler)()) {
        b = new QPushButton(MainText(text), commands_grp);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(MainText(hint));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        commands->addWidget(b);
    };
    makeButton(addfiles_btn, "addfiles_btn", "Add Files", "Add files to the list",
               &Tmain::addfiles_btnClick);
    makeButton(addfolders_btn, "addfolders_btn", "Add Folders",
               "Add a folder with everything in it, as a group", &Tmain::addfolders_btnClick);
    makeButton(remove_btn, "remove_btn", "Remove", "Remove the selected items (Delete)",
               &Tmain::remove_btnClick);
    makeButton(reset_btn, "reset_btn", "Reset", "Empty the list", &Tmain::reset_btnClick);
    makeButton(group_btn, "group_btn", "Group",
               "Put the selected items into a group that stays on one medium",
               &Tmain::group_btnClick);
    makeButton(ungroup_btn, "ungroup_btn", "Ungroup", "Dissolve the selected groups",
               &Tmain::UnGroup_btnClick);
    commands->addSpacing(6);
    makeButton(optimize_btn, "optimize_btn", "Optimize",
               "Spread the items over as few media as possible", &Tmain::optimize_btnClick);
    QFont strong = optimize_btn->font();
    strong.setBold(true);
    optimize_btn->setFont(strong);
    right->addWidget(commands_grp);
    right->addStretch(1);
    body->addLayout(right);

    datacd_btn->setToolTip(MainText("Files weighed by their size, for data discs"));
    audiocd_btn->setToolTip(MainText("Audio files weighed by their playing time, for audio CDs"));
    settings_btn->setToolTip(MainText("Custom size, language and update detection"));
    about_btn->setToolTip(MainText("About Fardello"));
    drivers_btn->setToolTip(MainText("Buy blank CDs and DVDs"));
    media_cmb->setToolTip(MainText("The medium to fill"));

    connect(datacd_btn, &QToolButton::clicked, this, &Tmain::datacd_btnClick);
    connect(audiocd_btn, &QToolButton::clicked, this, &Tmain::audiocd_btnClick);
    connect(settings_btn, &QToolButton::clicked, this, &Tmain::Settings_mnuClick);
    connect(about_btn, &QToolButton::clicked, this, &Tmain::about_btnClick);
    connect(drivers_btn, &QToolButton::clicked, this, &Tmain::drivers_btnClick);
    // media_cmbChange ignores the index changes that FillMediaList causes while it refills the
    // box.
    connect(media_cmb, &QComboBox::currentIndexChanged, this, &Tmain::media_cmbChange);

    setCentralWidget(central);
}

void Tmain::RetranslateView()
{
    tv->SetPlaceholderText(MainText("Drop files and folders here, or use Add Files / Add Folders"));
    // Refreshes the headers of whichever columns currently exist.
    emit m_model->headerDataChanged(Qt::Horizontal, 0, m_model->columnCount() - 1);
}

QAction* Tmain::MakeAction(QMenu* menu, const QString& objectName, const QString& text,
                           const QKeySequence& shortcut, void (Tmain::*handler)())
{
    auto* action = new QAction(text, this);
    action->setObjectName(objectName);
    // The shortcut works anywhere in the window. An action without a shortcut gets no shortcut
    // context.
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    if (handler)
        connect(action, &QAction::triggered, this, handler);
    menu->addAction(action);
    return action;
}

void Tmain::BuildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("menu"));
    QMenu* file = bar->addMenu(MainText("&File"));
    file->setObjectName(QStringLiteral("file_mnu"));
    MakeAction(file, QStringLiteral("new_mnu"), MainText("New Project"),
               QKeySequence(Qt::CTRL | Qt::Key_N), &Tmain::new_mnuClick);
    MakeAction(file, QStringLiteral("load_mnu"), MainText("Load Project..."),
               QKeySequence(Qt::CTRL | Qt::Key_O), &Tmain::load_mnuClick);
    MakeAction(file, QStringLiteral("savelist_mnu"), MainText("Save List..."),
               QKeySequence::Save, &Tmain::savelist_mnuClick);
    file->addSeparator();
    MakeAction(file, QStringLiteral("quit_mnu"), MainText("&Quit"),
               QKeySequence(Qt::CTRL | Qt::Key_Q), &Tmain::quit_mnuClick);

    QMenu* options = bar->addMenu(MainText("&Options"));
    options->setObjectName(QStringLiteral("options_mnu"));
    MakeAction(options, QStringLiteral("Settings_mnu"), MainText("&Settings"),
               QKeySequence(Qt::CTRL | Qt::Key_Comma), &Tmain::Settings_mnuClick);

    QMenu* archive = bar->addMenu(MainText("&Archive"));
    archive->setObjectName(QStringLiteral("archive_mnu"));
    MakeAction(archive, QStringLiteral("findarchive_mnu"), MainText("Find in Archive..."),
               QKeySequence(Qt::CTRL | Qt::Key_F), &Tmain::findarchive_mnuClick);
    MakeAction(archive, QStringLiteral("mediawritten_mnu"), MainText("Media Written..."), {},
               &Tmain::mediawritten_mnuClick);
    archive->addSeparator();
    MakeAction(archive, QStringLiteral("checkdisc_mnu"), MainText("Check a Disc..."), {},
               &Tmain::checkdisc_mnuClick);

    QMenu* help = bar->addMenu(MainText("&Help"));
    help->setObjectName(QStringLiteral("help_mnu"));
    MakeAction(help, QStringLiteral("Help1"), MainText("Help"), QKeySequence(Qt::Key_F1),
               &Tmain::Help1Click);
    MakeAction(help, QStringLiteral("LogFile1"), MainText("Log File..."),
               QKeySequence(Qt::CTRL | Qt::Key_L), &Tmain::LogFile1Click);
    help->addSeparator();
    m_checkForUpdate =
        MakeAction(help, QStringLiteral("Checkforupdate1"), MainText("Check for update..."),
                   QKeySequence(Qt::CTRL | Qt::Key_G), &Tmain::Checkforupdate1Click);
    help->addSeparator();
    MakeAction(help, QStringLiteral("ChangeLog1"), MainText("Change Log"), {},
               &Tmain::ChangeLog1Click);
    MakeAction(help, QStringLiteral("BugreportFeaturerequestKnownissues1"),
               MainText("Bug report, Feature request, Known issues"), {},
               &Tmain::BugreportFeaturerequestKnownissues1Click);
    help->addSeparator();
    MakeAction(help, QStringLiteral("about_mnu"), MainText("&About..."), {},
               &Tmain::about_btnClick);

    // The popup offers the same commands as the buttons. tvMouseUp opens it when the right button
    // is released over the tree.
    popup_mnu = new QMenu(this);
    popup_mnu->setObjectName(QStringLiteral("popup_mnu"));
    MakeAction(popup_mnu, QStringLiteral("addfiles_mnu"), MainText("Add Files"), {},
               &Tmain::addfiles_btnClick);
    MakeAction(popup_mnu, QStringLiteral("adddir_mnu"), MainText("Add Folders"), {},
               &Tmain::addfolders_btnClick);
    MakeAction(popup_mnu, QStringLiteral("remove_mnu"), MainText("Remove"), {},
               &Tmain::remove_btnClick);
    MakeAction(popup_mnu, QStringLiteral("reset_mnu"), MainText("Reset"), {},
               &Tmain::reset_btnClick);
    MakeAction(popup_mnu, QStringLiteral("group_mnu"), MainText("Group"), {},
               &Tmain::group_btnClick);
    MakeAction(popup_mnu, QStringLiteral("ungroup_mnu"), MainText("Ungroup"), {},
               &Tmain::UnGroup_btnClick);
    popup_mnu->addSeparator();
    MakeAction(popup_mnu, QStringLiteral("optimize_mnu"), MainText("Optimize"), {},
               &Tmain::optimize_btnClick);
}

void Tmain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Without a window manager no activation may ever arrive: start once the loop runs.
    if (!m_started)
        QTimer::singleShot(0, this, &Tmain::AppEvtActivate);
}

bool Tmain::event(QEvent* event)
{
    // The drop callback posts this event, so DropHandler runs later from the event loop rather
    // than inside the callback.
    if (event->type() == QEvent::Type(DropMessage)) {
        DropHandler();
        return true;
    }
    // The first activation starts the program. m_started makes the start run once, whichever of
    // activation or the timer comes first.
    if (event->type() == QEvent::WindowActivate && !m_started)
        AppEvtActivate();
    return QMainWindow::event(event);
}

void Tmain::AppEvtActivate()
{
    if (m_started)
        return;
    m_started = true;
    const QString title = QApplication::applicationName();
    const QString programPath = ProgramFilePath();
    WriteCompanyProgramValue(title, programPath);
    // The window caption is the application name, " v", then the version text.
    m_caption = title + QStringLiteral(" v") + ProgramVersionText();
    UpdateTitle();

    // What a killed run left half-written in our own folders goes now.
    RemoveStaleTemporaries(DataFolderPath());
    RemoveStaleTemporaries(RegistryFolder());
    // The log file lives in the data folder and is named after the application.
    m_log = std::make_unique<TKLog>(DataFolderPath() + title + QStringLiteral(".log"), false, 10000,
                                    false);
    m_list.SetLog(m_log.get());
    m_log->Add(QByteArray("Starting"), TKLog::Info);
    m_log->Add(QByteArray("Debug mode"), TKLog::Verbose);
    m_log->Add(programPath, TKLog::Info);
    m_log->Add(m_caption, TKLog::Info);
    m_log->Add(QByteArray("Windows : ") + OsVersionText().toUtf8(), TKLog::Info);
    m_log->Add(QByteArray("64Bits : ") + BoolToYesNo(Is32BitProcessOn64BitKernel()), TKLog::Info);
    m_log->Add(QByteArray("Administrator : ") + BoolToYesNo(IsAdministrator()), TKLog::Info);
    // Only the first argument after the program is logged, even when a path arrived in several
    // pieces.
    if (m_arguments.size() > 1)
        m_log->Add(m_arguments.at(1), TKLog::Info);
    m_log->Add(QByteArray("OpenSSL : ") + SslVersionText(), TKLog::Info);
    // Damage found in the settings since the start, and from now on, goes to the log.
    SetRegistryReportHandler(
        [this](const QString& line) { LogAdd(m_log.get(), line.toUtf8(), TKLog::Error); });
    // A setting that cannot be stored (a full disk) is told once per run, after the write
    // that failed has returned.
    SetSettingsFailureHandler([this](const QString& reason) {
        const QString text = FormatText(MainText("Settings could not be saved: %s"), {reason});
        LogAdd(m_log.get(), text.toUtf8(), TKLog::Error);
        QMetaObject::invokeMethod(this, [this, text] { ShowMsgDlg(this, text, 0, 1); },
                                  Qt::QueuedConnection);
    });
    // Files the window writes (exports, projects, lists) fail in the user's language.
    SetWriteErrorText([](const QString& path, const QString& reason) {
        return FormatText(MainText("Cannot create file \"%s\". %s"), {path, reason});
    });
    // The chosen language before the media table is named and the mode texts are set.
    StartLanguages();

    // Names left over are cleared before the drop target starts filling DropList.
    DropList.clear();
    RegisterFileDropTarget(tv, &DropList, [this] {
        QCoreApplication::postEvent(this, new QEvent(QEvent::Type(DropMessage)));
    });

    m_list.Start(); // media table, Data mode, total 0, RefreshTotal
    m_list.SetLinkMode(LinkModeSetting());
    StartLinksDownload();
    OfferRecovery();
    LoadCommandLineProject();
    StartUpdateCheck();
}

void Tmain::SwitchModeTexts(int mode)
{
    // The list was emptied; the weight column changes its unit.
    SetListFile(QString());
    emit m_model->headerDataChanged(Qt::Horizontal, ItemTreeModel::WeightColumn,
                                    ItemTreeModel::WeightColumn);
    // The heading takes the caption of the chosen mode's button.
    top_lbl->setText(mode == AudioMode ? audiocd_btn->text() : datacd_btn->text());
    subtop_lbl->setText(m_list.ModeDescription(mode));
    FillMediaList();
}

void Tmain::FillMediaList()
{
    // The flag keeps media_cmbChange from passing the clear and refill to the list as if the user
    // had picked a medium.
    m_fillingMedia = true;
    media_cmb->clear();
    media_cmb->addItems(m_list.MediaEntries());
    media_cmb->setCurrentIndex(m_list.MediaIndex());
    m_fillingMedia = false;
}

void Tmain::media_cmbChange(int index)
{
    // Clearing the box reports index -1, which must not reach SetMediaIndex.
    if (m_fillingMedia || index < 0)
        return;
    m_list.SetMediaIndex(index);
    // The model reports nothing while quiet, so the view is repainted by hand.
    tv->viewport()->update();
}

void Tmain::RefreshTotal()
{
    m_list.RefreshTotal();
    tv->viewport()->update();
}

std::vector<TreeNode*> Tmain::SelectedNodes() const
{
    std::vector<TreeNode*> nodes;
    // Nodes come in the selection model's order; an index with no node behind it is skipped.
    const QModelIndexList rows = m_sel->SelectedInOrder();
    nodes.reserve(size_t(rows.size()));
    for (const QModelIndex& index : rows)
        if (TreeNode* node = m_model->NodeOf(index))
            nodes.push_back(node);
    return nodes;
}

void Tmain::SaveExpansion()
{
    // A depth-first walk: children of a collapsed node are never pushed, so only expanded branches
    // are visited.
    m_expanded.clear();
    // Only expanded nodes matter; walk down through them alone.
    std::vector<QModelIndex> stack;
    for (int row = 0; row < m_model->rowCount(); ++row)
        stack.push_back(m_model->index(row, 0));
    while (!stack.empty()) {
        const QModelIndex index = stack.back();
        stack.pop_back();
        if (!tv->isExpanded(index))
            continue;
        m_expanded.insert(m_model->NodeOf(index));
        for (int row = 0; row < m_model->rowCount(index); ++row)
            stack.push_back(m_model->index(row, 0, index));
    }
}

void Tmain::RestoreExpansion()
{
    // If nothing was expanded before the reset, the walk is skipped altogether.
    if (m_expanded.isEmpty())
        return;
    std::vector<QModelIndex> stack;
    for (int row = 0; row < m_model->rowCount(); ++row)
        stack.push_back(m_model->index(row, 0));
    while (!stack.empty()) {
        const QModelIndex index = stack.back();
        stack.pop_back();
        // A child is visited only when its parent was expanded again, mirroring the save walk.
        if (!m_expanded.contains(m_model->NodeOf(index)))
            continue;
        tv->setExpanded(index, true);
        for (int row = 0; row < m_model->rowCount(index); ++row)
            stack.push_back(m_model->index(row, 0, index));
    }
    // The set is emptied once used, so it cannot be applied to a later reset.
    m_expanded.clear();
}

bool Tmain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tv && event->type() == QEvent::KeyPress) {
        bool handled = false;
        // Keys other than Delete and Ctrl+A are not handled here and reach the view as usual.
        tvKeyDown(static_cast<QKeyEvent*>(event), handled);
        if (handled)
            return true;
    }
    // The release is not consumed: it opens the popup and still reaches the viewport.
    if (watched == tv->viewport() && event->type() == QEvent::MouseButtonRelease)
        tvMouseUp(static_cast<QMouseEvent*>(event));
    // The right button opens the popup for the current selection; it must not change it.
    if (watched == tv->viewport() &&
        (event->type() == QEvent::MouseButtonPress ||
         event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void Tmain::tvKeyDown(QKeyEvent* event, bool& handled)
{
    if (event->key() == Qt::Key_Delete) {
        remove_btnClick();
        handled = true;
    } else if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
        // Selects all rows through the selection model, telling it which indexes are expanded.
        m_sel->SelectAllInTurn([this](const QModelIndex& index) { return tv->isExpanded(index); });
        handled = true;
    }
}

void Tmain::tvMouseUp(QMouseEvent* event)
{
    // The global position is given in floating point and rounded to a whole screen point for the
    // popup.
    if (event->button() == Qt::RightButton)
        popup_mnu->popup(event->globalPosition().toPoint());
}

// --- Tree commands --------------------------------------------------------------------------

void Tmain::remove_btnClick()
{
    // The nodes are collected before the selection is cleared, because clearing empties what
    // SelectedNodes reads.
    const std::vector<TreeNode*> selection = SelectedNodes();
    m_sel->clearSelection();
    m_list.Remove(selection);
    RefreshTotal();
    // clear drops the current index as well as the selection, leaving nothing that points into
    // removed rows.
    m_sel->clear();
}

void Tmain::reset_btnClick()
{
    // If the user declines, the list and its file name are left unchanged.
    if (!MaySetListAside("Save changes to the list before emptying it?"))
        return;
    m_sel->clear();
    m_list.Reset();
    RefreshTotal();
    SetListFile(QString());
}

void Tmain::new_mnuClick()
{
    reset_btnClick();
}

void Tmain::group_btnClick()
{
    const std::vector<TreeNode*> selection = SelectedNodes();
    // Nothing happens without a selection or without the name dialog; a cancelled name also stops
    // here.
    if (selection.empty() || !m_dlg.GroupNameDlg)
        return;
    const std::optional<QString> name = m_dlg.GroupNameDlg->AskName();
    if (!name)
        return;
    m_sel->clear();
    TreeNode* group = m_list.Group(selection, *name);
    // A null result means no group was made, and the view is left as it was.
    if (!group)
        return;
    // Expands the new group and every ancestor up to the top, so the group can be seen.
    for (TreeNode* n = group; n; n = n->Parent())
        tv->setExpanded(m_model->IndexOf(n), true);
    tv->viewport()->update();
}

void Tmain::UnGroup_btnClick()
{
    const std::vector<TreeNode*> selection = SelectedNodes();
    if (selection.empty())
        return;
    m_sel->clear();
    m_list.Ungroup(selection);
    tv->viewport()->update();
}

// --- Mode and options -----------------------------------------------------------------------

void Tmain::datacd_btnClick()
{
    SwitchMode(DataMode);
}

void Tmain::audiocd_btnClick()
{
    SwitchMode(AudioMode);
}

void Tmain::SwitchMode(int mode)
{
    // Another mode starts from an empty list: the user decides first.
    if (m_list.Mode() != mode && !MaySetListAside("Save changes to the list before switching mode?"))
        return;
    LogAdd(m_log.get(), mode == AudioMode ? "Media mode : Audio" : "Media mode : Data", TKLog::Info);
    // The core empties the list and refreshes the total itself; pressing the button of the
    // current mode changes nothing (the selection and the icons stay).
    if (m_list.SwitchMode(mode))
        tv->viewport()->update();
}

void Tmain::Settings_mnuClick()
{
    if (!m_dlg.SettingsDlg)
        return;
    SettingsValues values;
    values.customSize = QString::number(SettingNumber(ReadSetting(QStringLiteral("CustomSize"))));
    values.customSizeFactor = SettingNumber(ReadSetting(QStringLiteral("CustomSizeFactor")));
    values.customDuration =
        QString::number(SettingNumber(ReadSetting(QStringLiteral("CustomDuration"))));
    // AutoUpdate is on unless the stored text is exactly "0", so a missing setting counts as on.
    values.autoUpdate = ReadSetting(QStringLiteral("AutoUpdate")) != QLatin1String("0");
    values.fileSystemRoom = FileSystemRoomSetting();
    values.fewestMedia = FewestMediaSetting();
    values.fewestTimeLimit = QString::number(FewestTimeLimitSetting());
    values.symbolicLinks = int(LinkModeSetting());
    values.imageFolder = ImageFolderSetting();
    values.skipArchived = SkipArchivedSetting();
    // A cancelled dialog leaves every setting as it was.
    if (!m_dlg.SettingsDlg->Execute(values))
        return;
    WriteSetting(QStringLiteral("CustomSize"), values.customSize);
    WriteSettingInt(QStringLiteral("CustomSizeFactor"), values.customSizeFactor);
    WriteSetting(QStringLiteral("CustomDuration"), values.customDuration);
    WriteSettingBool(QStringLiteral("AutoUpdate"), values.autoUpdate);
    WriteSettingBool(QStringLiteral("FileSystemRoom"), values.fileSystemRoom);
    WriteSettingBool(QStringLiteral("FewestMedia"), values.fewestMedia);
    WriteSetting(QStringLiteral("FewestTimeLimit"), values.fewestTimeLimit);
    WriteSettingBool(QStringLiteral("SkipArchived"), values.skipArchived);
    // The link mode is stored and also applied to the list at once, so new additions follow it.
    SetLinkModeSetting(LinkMode(values.symbolicLinks));
    m_list.SetLinkMode(LinkMode(values.symbolicLinks));
    // The default stays a default (it follows the documents folder) until a folder is chosen.
    if (values.imageFolder != ImageFolderSetting())
        WriteSetting(QStringLiteral("ImageFolder"), values.imageFolder);
}

void Tmain::about_btnClick()
{
    if (m_dlg.AboutDlg)
        m_dlg.AboutDlg->Execute(ProgramVersionText());
}

void Tmain::drivers_btnClick()
{
    // Opens the "buycd" link from the links file, or the default page when the file has no value
    // for it.
    OpenLink(QStringLiteral("buycd"));
}

void Tmain::LogFile1Click()
{
    if (m_log)
        m_log->ShowFile();
}

// --- Adding ---------------------------------------------------------------------------------

bool Tmain::RunOpenDialog(const QString& vclFilter, QStringList& chosen)
{
    // The file dialog is made on first use and kept for later calls. Data, audio and project opens
    // share it.
    if (!OD) {
        OD = new QFileDialog(this);
        OD->setObjectName(QStringLiteral("OD"));
        OD->setFileMode(QFileDialog::ExistingFiles);
    }
    // The filter is set on every call, since each caller passes its own.
    OD->setNameFilter(QtFilterFromVcl(vclFilter));
    if (OD->exec() != QDialog::Accepted)
        return false;
    chosen.clear();
    // Native dialogs hand back names that are not UTF-8 lossily; find them again on disk.
    for (const QString& path : OD->selectedFiles())
        chosen << RecoverLossyPath(path);
    // Returns false when the dialog is cancelled or hands back no names.
    return !chosen.isEmpty();
}

void Tmain::addfiles_btnClick()
{
    QStringList chosen;
    if (RunOpenDialog(m_list.Mode() == AudioMode ? m_list.AudioFilterText()
                                                 : m_list.DataFilterText(),
                      chosen)) {
        // Several files are one operation with one message; a single file keeps its own.
        BeginSkipping(chosen);
        m_list.BeginBulk();
        // Tree updates are batched between BeginUpdate and EndUpdate. The total is refreshed
        // before skipping and bulk mode end, and TellSkipNote reports last of all.
        m_list.Tree().BeginUpdate();
        for (const QString& path : chosen)
            m_list.AddFile(path, nullptr);
        m_list.Tree().EndUpdate();
        RefreshTotal();
        EndSkipping();
        m_list.EndBulk();
        TellSkipNote();
        return;
    }
    // A cancelled dialog still refreshes the total and repaints the view.
    RefreshTotal();
}

void Tmain::addfolders_btnClick()
{
    const QString folder = RecoverLossyPath(QFileDialog::getExistingDirectory(this, MainText("Add Folders"),
                                                                              QString(), QFileDialog::ShowDirsOnly));
    // A cancelled folder dialog leaves nothing to add.
    if (!folder.isEmpty())
        AddFolder(folder);
}

void Tmain::DropHandler()
{
    // A second notice for names an earlier one has already taken in finds nothing to do.
    if (DropList.isEmpty())
        return;
    // A drop is one operation: one message, however much it brings twice.
    const QStringList paths = DropList;
    // The names are copied and cleared first, so names that arrive while these are added wait for
    // the next notice.
    DropList.clear();
    BeginSkipping(paths);
    m_list.BeginBulk();
    m_list.Tree().BeginUpdate();
    for (const QString& path : paths) {
        // An existing directory is added as a folder; anything else goes through AddFile.
        if (WideDirectoryExists(path))
            AddFolder(path);
        else
            m_list.AddFile(path, nullptr);
    }
    m_list.Tree().EndUpdate();
    RefreshTotal();
    EndSkipping();
    m_list.EndBulk();
    TellSkipNote();
}

void Tmain::load_mnuClick()
{
    if (!MaySetListAside("Save changes to the list before loading another one?"))
        return;
    QStringList chosen;
    // The filter name carries "(*.pwp)", which QtFilterFromVcl strips and adds back in Qt's form.
    // Only the first chosen file is loaded.
    if (RunOpenDialog(MainText("Fardello / Pyrewrite Project") + QStringLiteral(" (*.pwp)|*.pwp"),
                      chosen))
        LoadProject(chosen.first());
}

void Tmain::LoadCommandLineProject()
{
    // The arguments after the program, as one text: a path with spaces may come in pieces.
    QString rest = QStringList(m_arguments.mid(1)).join(QLatin1Char(' ')).trimmed();
    // Texts of three characters or fewer are ignored. For example, the arguments "my" and
    // "list.pwp" join into "my list.pwp".
    if (rest.size() <= 3)
        return;
    // One quote is removed at each end, so a path quoted as one argument is also found.
    if (rest.startsWith(QLatin1Char('"')))
        rest.remove(0, 1);
    if (rest.endsWith(QLatin1Char('"')))
        rest.chop(1);
    // The question is asked only when the file exists, so a bad argument leaves the list alone.
    if (WideFileExists(rest) && MaySetListAside("Save changes to the list before loading another one?"))
        LoadProject(rest);
}

// --- Close ----------------------------------------------------------------------------------

void Tmain::quit_mnuClick()
{
    close();
}

void Tmain::CloseForShutdown()
{
    // Nobody is there to answer a question: an unsaved list is kept for the next start.
    if (!m_closed) {
        // m_endingSession makes closeEvent skip its question and FormClose keep the recovery copy.
        m_endingSession = true;
        KeepForRecovery();
    }
    close();
    // The event loop is ended as well, whatever the close did.
    QCoreApplication::quit();
}

void Tmain::closeEvent(QCloseEvent* event)
{
    // Once FormClose has run, or during a session end, the close goes through without asking.
    if (!m_closed && !m_endingSession && !MaySetListAside("Save changes to the list before closing?")) {
        event->ignore();
        return;
    }
    FormClose();
    QMainWindow::closeEvent(event);
}

void Tmain::FormClose()
{
    // Runs only once, even when close events repeat.
    if (m_closed)
        return;
    m_closed = true;
    WriteSetting(QString::fromLatin1(GeometrySetting),
                 QString::fromLatin1(saveGeometry().toBase64()));
    // The user has answered for the list now: a copy kept from an earlier session has had
    // its turn.
    if (!m_endingSession)
        ForgetRecovery();
    // The close sequence receives the log, which lives on until the destructor.
    RunCloseSequence(m_log.get());
}

} // namespace fardello
