/*
 * Swallows input events of a set of widgets while active and lets everything pass otherwise. One
 * filter sits on each widget and on the viewport of each scroll area. Returning true keeps an
 * event from its widget, while painting and wheel events reach the default case and work as usual.
 */
#include "window/input_guard.h"

#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QKeyEvent>
#include <QWidget>

namespace br {

InputGuard::InputGuard(std::vector<QWidget*> guarded, std::function<void()> onCancel,
                       QObject* parent)
    : QObject(parent), onCancel_(std::move(onCancel)) {
    for (QWidget* widget : guarded) {
        widget->installEventFilter(this);
        // A list takes its clicks and drops on its viewport.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
            area->viewport()->installEventFilter(this);
        }
    }
}

bool InputGuard::eventFilter(QObject* watched, QEvent* event) {
    if (!active_) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel)) {
                onCancel_();
            }
            // Consumed whether or not it was Esc, so that the key does not go on to the parent
            // widget and get handled twice.
            return true;
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
        case QEvent::Drop:
            return true;
        case QEvent::DragEnter:
        case QEvent::DragMove:
            // Both drag events derive from QDropEvent; ignoring them tells the drag source that
            // nothing can be dropped here.
            static_cast<QDropEvent*>(event)->ignore();
            return true;
        default:
            return QObject::eventFilter(watched, event);
    }
}

}  // namespace br
