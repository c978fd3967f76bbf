// Accepts local files dropped from a file manager onto a widget.
#pragma once

#include <QByteArrayList>
#include <QObject>
#include <functional>

class QMimeData;

namespace br {

// The local files and folders among the dropped items, in the order of the drop: their names'
// bytes as the URLs encode them.
QByteArrayList DroppedLocalFiles(const QMimeData& data);

// Watches a widget (for a list, its viewport) and hands the files and folders of each drop to
// onDrop.
class FileDrops : public QObject {
    Q_OBJECT

  public:
    FileDrops(QWidget& target, std::function<void(const QByteArrayList&)> onDrop);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void(const QByteArrayList&)> onDrop_;
};

}  // namespace br
