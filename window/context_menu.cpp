/*
 * Turns context menu events of a scrolling widget into calls of one callback with a screen
 * position. The constructor puts the same filter on the widget and on its viewport. eventFilter
 * consumes the event after the call, so the widget's own context menu does not open as well.
 */
#include "window/context_menu.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>

namespace br {

ContextMenuRequests::ContextMenuRequests(QAbstractScrollArea& area,
                                         std::function<void(QPoint)> show)
    : QObject(&area), show_(std::move(show)) {
    area.installEventFilter(this);
    area.viewport()->installEventFilter(this);
}

bool ContextMenuRequests::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ContextMenu) {
        return QObject::eventFilter(watched, event);
    }
    auto* request = static_cast<QContextMenuEvent*>(event);
    QPoint at = request->globalPos();
    if (request->reason() == QContextMenuEvent::Keyboard) {
        // From the keyboard: at the widget's top left rather than wherever the mouse is.
        at = static_cast<QWidget*>(watched)->mapToGlobal(QPoint(4, 4));
    }
    show_(at);
    return true;
}

}  // namespace br
