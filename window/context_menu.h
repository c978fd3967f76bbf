// Context menus for widgets that scroll: asked for with the right mouse button or the Menu key.
#pragma once

#include <QObject>
#include <QPoint>
#include <functional>

class QAbstractScrollArea;

namespace br {

// Calls show with the screen position where the menu goes, whether the click landed on the
// viewport or the Menu key was pressed in the widget itself.
class ContextMenuRequests : public QObject {
    Q_OBJECT

  public:
    ContextMenuRequests(QAbstractScrollArea& area, std::function<void(QPoint)> show);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void(QPoint)> show_;
};

}  // namespace br
