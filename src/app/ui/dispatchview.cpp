/*
 * Paints a hint, centred and word-wrapped, over the tree view's viewport after Qt's normal
 * painting, but only while a hint is set and the model has no rows under the root index.
 */
#include "app/ui/dispatchview.h"

#include <QPainter>

namespace fardello {

void DispatchTreeView::SetPlaceholderText(const QString& text)
{
    m_placeholder = text;
    // Repaints at once, so a changed hint shows without waiting for another paint.
    viewport()->update();
}

bool DispatchTreeView::ShowsPlaceholder() const
{
    return !m_placeholder.isEmpty() && model() && model()->rowCount(rootIndex()) == 0;
}

void DispatchTreeView::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    if (!ShowsPlaceholder())
        return;
    QPainter painter(viewport());
    QColor color = palette().color(QPalette::PlaceholderText);
    painter.setPen(color);
    const QRect area = viewport()->rect().adjusted(24, 24, -24, -24);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, m_placeholder);
}

} // namespace fardello
