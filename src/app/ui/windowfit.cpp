#include "app/ui/windowfit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QWindow>

namespace fardello {

namespace {

constexpr char TitleStrutProperty[] = "fardello_titleStrut";

QScreen* ScreenOf(QWidget* window)
{
    // A dialog opens over its owner; a window remembers where it was.
    if (QWidget* owner = window->parentWidget(); owner && owner->window()->isVisible())
        return owner->window()->screen();
    if (QScreen* screen = QGuiApplication::screenAt(window->geometry().center()))
        return screen;
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

// The window manager's frame around the client area: known once the window has been shown,
// estimated before (a title bar and thin borders).
QMargins FrameOf(QWidget* window)
{
    if (const QWindow* handle = window->windowHandle(); handle && handle->isVisible()) {
        const QMargins known = handle->frameMargins();
        if (!known.isNull())
            return known;
    }
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    return {4, title + 4, 4, 4};
}

class WindowFitter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Show reaches the filter before the window is mapped and before a dialog centres
        // itself on its owner (which keeps it inside the screen), so the size set here is the
        // one it opens with.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() &&
                (qobject_cast<QDialog*>(widget) || qobject_cast<QMainWindow*>(widget))) {
                KeepTitleWhole(widget);
                FitIntoScreen(widget);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int TitleWidth(const QString& title)
{
    const QFontMetrics fm(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    // The icon before the text, the minimise and close buttons after it, and the padding.
    return fm.horizontalAdvance(title) + 6 * fm.height() + 24;
}

void KeepTitleWhole(QWidget* window)
{
    auto* box = qobject_cast<QBoxLayout*>(window->layout());
    if (!box || window->windowTitle().isEmpty())
        return;
    const QMargins margins = box->contentsMargins();
    const int width = qMax(0, TitleWidth(window->windowTitle()) - margins.left() - margins.right());
    // An empty item as wide as the title: the layout, fixed or not, is never narrower.
    auto* strut = static_cast<QSpacerItem*>(window->property(TitleStrutProperty).value<void*>());
    if (!strut) {
        strut = new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
        box->addItem(strut);
        window->setProperty(TitleStrutProperty, QVariant::fromValue<void*>(strut));
    } else {
        strut->changeSize(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    box->invalidate();
    box->activate();
}

void FitIntoScreen(QWidget* window)
{
    QScreen* screen = ScreenOf(window);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry() - FrameOf(window);
    const QSize size = window->size().boundedTo(area.size()).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    // Where nobody placed the window the system or its owner does, inside the area.
    if (!window->testAttribute(Qt::WA_Moved))
        return;
    QRect client(window->geometry().topLeft(), size);
    if (client.right() > area.right())
        client.moveRight(area.right());
    if (client.bottom() > area.bottom())
        client.moveBottom(area.bottom());
    if (client.left() < area.left())
        client.moveLeft(area.left());
    if (client.top() < area.top())
        client.moveTop(area.top());
    if (client.topLeft() != window->geometry().topLeft())
        window->move(window->pos() + (client.topLeft() - window->geometry().topLeft()));
}

void LayOutAgain(QWidget* window)
{
    // Sizes worked out for the old texts are kept until a widget says its hint changed.
    for (QWidget* w : window->findChildren<QWidget*>())
        w->updateGeometry();
    if (QLayout* layout = window->layout()) {
        layout->invalidate();
        layout->activate();
    }
    if (!window->isVisible())
        return;
    const QSize needed = window->size().expandedTo(window->minimumSizeHint());
    if (needed != window->size()) {
        window->resize(needed);
        FitIntoScreen(window);
    }
}

void InstallWindowFitter()
{
    static WindowFitter* fitter = [] {
        auto* f = new WindowFitter(qApp);
        qApp->installEventFilter(f);
        return f;
    }();
    Q_UNUSED(fitter);
}

} // namespace fardello
