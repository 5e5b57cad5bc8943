#include "app/ui/droptarget.h"

#include "util/namecodec.h"

#include <QAbstractScrollArea>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace fardello {

namespace {

// The path of a dropped file URL with every byte of its name: the URL carries a byte that is
// not UTF-8 as a percent escape, which QUrl::toLocalFile() would turn into U+FFFD.
QString LocalPathOf(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    if (!url.host().isEmpty())
        return url.toLocalFile(); // a share (//host/path): nothing of ours to decode
    return DecodeFileName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

} // namespace

class FileDropTarget : public QObject {
  public:
    FileDropTarget(QAbstractScrollArea* widget, QStringList* fileNames,
                   std::function<void()> onDrop)
        : QObject(widget), m_fileNames(fileNames), m_onDrop(std::move(onDrop))
    {
        setObjectName(QStringLiteral("FileDropTarget"));
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter: {
            // Leave the proposed action as the source offered it.
            auto* e = static_cast<QDragEnterEvent*>(event);
            e->acceptProposedAction();
            return true;
        }
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            if (e->possibleActions() & Qt::CopyAction) {
                e->setDropAction(Qt::CopyAction);
                e->accept();
            } else {
                e->ignore();
            }
            return true;
        }
        case QEvent::DragLeave:
            return true;
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            // Taking a drop the source can only move would let it delete the user's files.
            if (!(e->possibleActions() & Qt::CopyAction)) {
                e->ignore();
                return true;
            }
            int added = 0;
            if (e->mimeData() && e->mimeData()->hasUrls()) {
                for (const QUrl& url : e->mimeData()->urls()) {
                    const QString path = LocalPathOf(url);
                    if (path.isEmpty())
                        continue;
                    m_fileNames->append(path);
                    ++added;
                }
            }
            e->setDropAction(Qt::CopyAction);
            e->accept();
            if (added > 0 && m_onDrop)
                m_onDrop();
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

  private:
    QStringList* m_fileNames;
    std::function<void()> m_onDrop;
};

FileDropTarget* RegisterFileDropTarget(QAbstractScrollArea* widget, QStringList* fileNames,
                                       std::function<void()> onDrop)
{
    if (!widget || !fileNames)
        return nullptr;
    RevokeFileDropTarget(widget);
    auto* target = new FileDropTarget(widget, fileNames, std::move(onDrop));
    widget->setAcceptDrops(true);
    widget->viewport()->setAcceptDrops(true);
    widget->viewport()->installEventFilter(target);
    return target;
}

bool RevokeFileDropTarget(QAbstractScrollArea* widget)
{
    if (!widget)
        return false;
    QObject* target =
        widget->findChild<QObject*>(QStringLiteral("FileDropTarget"), Qt::FindDirectChildrenOnly);
    if (!target)
        return false;
    widget->viewport()->removeEventFilter(target);
    widget->viewport()->setAcceptDrops(false);
    widget->setAcceptDrops(false);
    delete target;
    return true;
}

} // namespace fardello
