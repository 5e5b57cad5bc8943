/*
 * Shows the language packs of a TLangList as rows, each drawn by LanguageRowPainter with the
 * pack's flag and name, and switches the list's language when a row is clicked or activated.
 * setLanguageList ties the two together: it hooks the list's discovery signal to refill the rows
 * and puts its own after-switch handler in front of the list's earlier one. That earlier handler
 * is given back when the control is unlinked or destroyed. Flags are loaded once per LANGID and
 * cached until the rows are refilled.
 */
#include "lang/widgets/languagechoice.h"

#include "lang/widgets/langlist.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace fardello {

namespace {

constexpr int RowHeight = 32;
// Role under which each row keeps its full pack code, read back by the painter to pick the flag.
constexpr int CodeRole = Qt::UserRole + 1;

// The hourglass for the time of a switch, whatever way it ends.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// Draws a row: the flag in a cream frame, then the pack's name.
class LanguageRowPainter : public QStyledItemDelegate {
  public:
    explicit LanguageRowPainter(TLanguageChoice* choice)
        : QStyledItemDelegate(choice), m_choice(choice)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        if (!m_choice->m_list)
            return;
        const QRect r = option.rect;
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = option.palette;
        painter->save();
        painter->fillRect(r, selected ? palette.highlight() : palette.base());
        // Only the low 16 bits, the LANGID, choose the flag, so every variant of a language shares
        // one cached picture.
        const QImage& flag = m_choice->Flag(quint16(index.data(CodeRole).toUInt() & 0xFFFF));
        const int w = flag.width();
        const int h = flag.height();
        const int y = (r.top() + r.bottom() + 1 - 28) / 2;
        painter->setPen(QColor(255, 251, 240));
        painter->setBrush(Qt::NoBrush);
        // A frame one pixel around the picture: W + 2 by H + 2 pixels in all.
        painter->drawRect(QRect(r.left() + 3, y - 1, w + 1, h + 1));
        if (!flag.isNull())
            painter->drawImage(QPoint(r.left() + 4, y), flag);
        painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
        const QString name = index.data(Qt::DisplayRole).toString();
        const QFontMetrics metrics(option.font);
        const int textY = (r.top() + r.bottom() + 1 - metrics.height()) / 2;
        painter->setFont(option.font);
        // The name starts 12 pixels to the right of the flag's width, at r.left() + w + 12, and
        // runs to the row's right edge.
        painter->drawText(
            QRect(r.left() + w + 12, textY, r.right() - (r.left() + w + 12), metrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Rows are a fixed 32 pixels high; the width is the style's own hint plus 60 pixels to
        // make room for the flag.
        return {QStyledItemDelegate::sizeHint(option, index).width() + 60, RowHeight};
    }

  private:
    TLanguageChoice* m_choice;
};

TLanguageChoice::TLanguageChoice(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    resize(121, 100);

    m_heading = new QLabel(this);
    m_heading->setFixedHeight(16);
    m_heading->setTextFormat(Qt::PlainText);
    m_rule = new QFrame(this);
    m_rule->setFrameShape(QFrame::HLine);
    m_rule->setFrameShadow(QFrame::Raised);
    m_rule->setFixedHeight(2);
    m_rows = new QListWidget(this);
    m_rows->setFrameShape(QFrame::NoFrame);
    m_rows->setFocusPolicy(Qt::StrongFocus);
    m_rows->setUniformItemSizes(true);
    // The delegate is parented to this control, and it also reads the list and the flag cache from
    // it.
    m_rows->setItemDelegate(new LanguageRowPainter(this));
    m_rows->setSelectionMode(QAbstractItemView::SingleSelection);
    // Focus given to the frame passes on to the list, since the frame itself takes none.
    setFocusProxy(m_rows);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_heading);
    layout->addSpacing(4);
    layout->addWidget(m_rule);
    layout->addWidget(m_rows, 1);

    connect(m_rows, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ClickRow(m_rows->row(item)); });
    // Activation also covers the keyboard (Enter on the current row), so both ways end in
    // ClickRow.
    connect(m_rows, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { ClickRow(m_rows->row(item)); });
}

TLanguageChoice::~TLanguageChoice()
{
    // Gives the list back its earlier handler so that it never calls into this destroyed control;
    // m_list is a QPointer and is null if the list went first.
    if (m_list)
        m_list->AfterLanguageSwitch = m_previous;
}

TLangList* TLanguageChoice::LanguageList() const
{
    return m_list;
}

void TLanguageChoice::setLanguageList(TLangList* list)
{
    if (m_list) {
        m_list->AfterLanguageSwitch = m_previous;
        // Stops the old list's discovery signal from refilling these rows.
        disconnect(m_list, nullptr, this, nullptr);
    }
    m_list = list;
    m_previous = nullptr;
    m_rows->clear();
    if (!list)
        return;
    // Connected before DiscoverLanguages so that the signal from this very discovery fills the
    // rows.
    connect(list, &TLangList::LanguagesDiscovered, this, &TLanguageChoice::FillRows);
    list->DiscoverLanguages();
    m_previous = list->AfterLanguageSwitch;
    // The handler is saved before it is replaced, so AfterSwitch can chain to whatever handler the
    // list had.
    list->AfterLanguageSwitch = [this](QObject*) { AfterSwitch(); };
}

void TLanguageChoice::FillRows()
{
    // The cache is cleared along with the rows, since a new discovery may bring other packs and
    // flags.
    m_flags.clear();
    m_rows->clear();
    if (!m_list)
        return;
    for (const TLangList::Language& language : m_list->Languages()) {
        auto* item = new QListWidgetItem(language.displayName, m_rows);
        item->setData(CodeRole, language.code);
    }
    // Until a pack is loaded, the list's index is not a choice yet, so no row is selected.
    if (m_list->IsLoaded())
        m_rows->setCurrentRow(m_list->LanguageIndex());
}

const QImage& TLanguageChoice::Flag(quint16 langId)
{
    auto it = m_flags.find(langId);
    if (it == m_flags.end()) {
        QImage flag;
        if (m_list)
            m_list->LoadFlag(langId, flag);
        // A failed load stores the empty picture too, so it is not tried again on every repaint.
        // The returned reference holds until the next insert or the next FillRows.
        it = m_flags.insert(langId, flag);
    }
    return *it;
}

void TLanguageChoice::AfterSwitch()
{
    if (!m_list)
        return;
    // Keeps the selected row in step with switches made elsewhere too. The earlier handler runs
    // after that, and then the heading shows the new title behind two spaces.
    m_rows->setCurrentRow(m_list->LanguageIndex());
    if (m_previous)
        m_previous(this);
    m_heading->setText(QStringLiteral("  ") + m_list->LanguageTitle());
}

void TLanguageChoice::ClickRow(int row)
{
    if (!m_list || row < 0)
        return;
    QString failure;
    {
        WaitCursor wait;
        // Lets the wait cursor show before the switch blocks, without taking in another click
        // meanwhile.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        try {
            m_list->setLanguageIndex(row);
            m_heading->setText(m_list->LanguageTitle());
        } catch (const ELanguageError& e) {
            // The message is kept and shown only after the block ends, so the wait cursor is gone
            // before the dialog appears.
            failure = QString::fromUtf8(e.what());
        }
    }
    if (!failure.isEmpty()) {
        QMessageBox::critical(this, QApplication::applicationName(), failure);
        return;
    }
    // OnClick runs only after a switch that did not throw.
    if (OnClick)
        OnClick(this);
}

} // namespace fardello
