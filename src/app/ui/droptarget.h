#pragma once

// Accepts files and folders dragged from a file manager onto a view: collects their paths
// into the caller's list and calls the caller back. Copy action only.

#include <QStringList>
#include <functional>

class QAbstractScrollArea;

namespace fardello {

class FileDropTarget;

// Answers the new target (owned by the widget), or null when the widget cannot take drops.
FileDropTarget* RegisterFileDropTarget(QAbstractScrollArea* widget, QStringList* fileNames,
                                       std::function<void()> onDrop);
bool RevokeFileDropTarget(QAbstractScrollArea* widget);

} // namespace fardello
