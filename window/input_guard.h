// Keeps input away from some widgets while the window is busy, without changing their look.
#pragma once

#include <QObject>
#include <functional>
#include <vector>

class QWidget;

namespace br {

// While active, the guarded widgets take no keys, clicks, shortcuts, drops or context menus;
// they can still be scrolled and looked at. Esc in one of them calls onCancel, as Esc anywhere
// in the window does.
class InputGuard : public QObject {
    Q_OBJECT

  public:
    InputGuard(std::vector<QWidget*> guarded, std::function<void()> onCancel, QObject* parent);

    void SetActive(bool active) { active_ = active; }
    bool Active() const { return active_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void()> onCancel_;
    bool active_ = false;
};

}  // namespace br
