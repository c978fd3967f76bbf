/*
 * Lets a widget take drops that contain at least one local file. The constructor makes the target
 * accept drops and filters its events; the filter reads the local names from the MIME data on
 * enter, move and drop, and calls onDrop_ for the drop alone. Events without a local file go on to
 * the target's own handling.
 */
#include "window/file_drops.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "window/file_names.h"

namespace br {

QByteArrayList DroppedLocalFiles(const QMimeData& data) {
    QByteArrayList files;
    for (const QUrl& url : data.urls()) {
        const QByteArray name = LocalFileOf(url);
        // Other URLs give an empty name: two files and a web link make two names.
        if (!name.isEmpty()) {
            files << name;
        }
    }
    return files;
}

FileDrops::FileDrops(QWidget& target, std::function<void(const QByteArrayList&)> onDrop)
    : QObject(&target), onDrop_(std::move(onDrop)) {
    target.setAcceptDrops(true);
    target.installEventFilter(this);
}

bool FileDrops::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!DroppedLocalFiles(*drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                return true;
            }
            break;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QByteArrayList files = DroppedLocalFiles(*drop->mimeData());
            if (!files.isEmpty()) {
                drop->acceptProposedAction();
                onDrop_(files);
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace br
