#include "app/ui/mediadlg.h"

#include "app/core/formatting.h"
#include "app/ui/archiveview.h"
#include "app/ui/msgdlg.h"
#include "app/ui/uitexts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace fardello {

TMediaDlg::TMediaDlg(QWidget* owner, const QString& catalogPath) : QDialog(owner), m_catalogPath(catalogPath)
{
    setObjectName(QStringLiteral("MediaDlg"));
    setWindowTitle(MainText("Media Written"));
    status_lbl = new QLabel(this);
    status_lbl->setObjectName(QStringLiteral("status_lbl"));
    status_lbl->setTextFormat(Qt::PlainText);
    status_lbl->setWordWrap(true);
    media_lst = new QTreeWidget(this);
    media_lst->setObjectName(QStringLiteral("media_lst"));
    media_lst->setRootIsDecorated(false);
    media_lst->setUniformRowHeights(true);
    media_lst->setSelectionMode(QAbstractItemView::SingleSelection);
    media_lst->setTextElideMode(Qt::ElideMiddle);
    media_lst->setHeaderLabels({MainText("Name"), MainText("Type"), MainText("Date"), MainText("Files"),
                                MainText("Size"), MainText("Destination"), MainText("Last check")});
    const QFontMetrics fm(media_lst->font());
    media_lst->header()->resizeSection(NameColumn, 16 * fm.averageCharWidth());
    // As wide as a date of the locale (a long day and month).
    media_lst->header()->resizeSection(DateColumn, fm.horizontalAdvance(ArchiveDate(1735689599)) + 3 * fm.averageCharWidth());
    media_lst->header()->resizeSection(DestinationColumn, 24 * fm.averageCharWidth());
    forget_btn = new QPushButton(MainText("Forget"), this);
    forget_btn->setObjectName(QStringLiteral("forget_btn"));
    forget_btn->setAutoDefault(false);
    close_btn = new QPushButton(MainText("Close"), this);
    close_btn->setObjectName(QStringLiteral("close_btn"));
    close_btn->setDefault(true);
    connect(forget_btn, &QPushButton::clicked, this, &TMediaDlg::forget_btnClick);
    connect(close_btn, &QPushButton::clicked, this, &QDialog::accept);
    connect(media_lst, &QTreeWidget::itemSelectionChanged, this, &TMediaDlg::UpdateActions);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_lbl, 1);
    bottom->addWidget(forget_btn);
    bottom->addWidget(close_btn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(media_lst, 1);
    layout->addLayout(bottom);
    resize(900, 380);
    Refresh();
}

TMediaDlg::~TMediaDlg() = default;

void TMediaDlg::Refresh()
{
    media_lst->clear();
    status_lbl->clear();
    bool missing = false;
    QString error;
    if (!m_catalog)
        m_catalog = OpenCatalogToRead(m_catalogPath, missing, error);
    std::vector<archive::MediumInfo> media;
    if (m_catalog) {
        try {
            media = m_catalog->Media(true);
        } catch (const archive::CatalogError& e) {
            error = QString::fromStdString(e.what());
        }
    }
    if (!error.isEmpty())
        status_lbl->setText(FormatText(MainText("The archive catalog cannot be used: %s"), {error}));
    else if (missing || media.empty())
        status_lbl->setText(MainText("No medium has been recorded yet."));

    const Translator tr = [](const QString& english) { return MainText(english); };
    const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
    QList<QTreeWidgetItem*> items;
    for (const archive::MediumInfo& m : media) {
        auto* item = new QTreeWidgetItem;
        const QString name = ArchiveText(m.record.name);
        item->setText(NameColumn, m.forgottenAt ? FormatText(MainText("%s (forgotten)"), {name}) : name);
        item->setData(NameColumn, IdRole, qint64(m.id));
        item->setData(NameColumn, ForgottenRole, m.forgottenAt.has_value());
        item->setText(TypeColumn, ArchiveText(m.record.mediaType));
        item->setText(DateColumn, ArchiveDate(m.record.writtenAt));
        item->setText(FilesColumn, FormatCount(m.record.kind == "audio" ? m.tracks : m.files));
        item->setTextAlignment(FilesColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(SizeColumn, FormatSize(m.record.kind == "audio" ? m.record.imageSize : m.bytes, tr));
        item->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(DestinationColumn, ArchiveText(m.record.destination));
        item->setToolTip(DestinationColumn, item->text(DestinationColumn));
        if (m.lastCheck)
            item->setText(CheckColumn, FormatText(MainText("%s: %s"), {ArchiveDate(m.lastCheck->checkedAt),
                                                                        VerdictText(m.lastCheck->verdict)}));
        if (m.forgottenAt) {
            item->setToolTip(NameColumn, FormatText(MainText("Forgotten on %s: its files count as not archived."),
                                                    {ArchiveDate(*m.forgottenAt)}));
            for (int c = 0; c < media_lst->columnCount(); ++c)
                item->setForeground(c, grey);
        }
        items.append(item);
    }
    media_lst->addTopLevelItems(items);
    UpdateActions();
}

void TMediaDlg::UpdateActions()
{
    const QTreeWidgetItem* item = media_lst->currentItem();
    const bool selected = item && item->isSelected();
    forget_btn->setEnabled(m_catalog && selected && !item->data(NameColumn, ForgottenRole).toBool());
}

void TMediaDlg::forget_btnClick()
{
    const QTreeWidgetItem* item = media_lst->currentItem();
    if (!m_catalog || !item || item->data(NameColumn, ForgottenRole).toBool())
        return;
    const qint64 id = item->data(NameColumn, IdRole).toLongLong();
    const QString name = item->text(NameColumn);
    if (!AskYesNoDefaultNo(this, FormatText(MainText("Forget the medium \"%s\"? Its files will count as not "
                                                     "archived, and will be planned again."),
                                            {name})))
        return;
    try {
        m_catalog->Forget(id, QDateTime::currentSecsSinceEpoch());
    } catch (const archive::CatalogError& e) {
        ShowMsgDlg(this, QString::fromStdString(e.what()), 0, 2);
    }
    Refresh();
}

} // namespace fardello
