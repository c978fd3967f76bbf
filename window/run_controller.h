// What the window shows of a run or an undo on its thread: the wait cursor and the inputs at rest
// while it goes, its lines in the log as they come, the progress dialog with Stop once it takes a
// while, and at its end the stopped line and the box of a failure.
#pragma once

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

#include "window/wait_cursor.h"

class QPlainTextEdit;
class QProgressDialog;
class QWidget;

namespace br {

class BackgroundRun;
class DefaultHandler;
class InputGuard;

class RunController : public QObject {
    Q_OBJECT

  public:
    // The window owns the log, the guard and the handler, and outlives the controller.
    RunController(QWidget& window, QPlainTextEdit& log, InputGuard& guard,
                  const DefaultHandler& handler);
    // A run still going stops, and its thread ends.
    ~RunController() override;

    bool Running() const { return run_ != nullptr; }
    // Starts run; one at a time. A thread that cannot start leaves the window as it was and is
    // thrown.
    void Start(std::unique_ptr<BackgroundRun> run);
    // Asks the run to stop after the file it is doing; nothing when none goes.
    void Stop();

  signals:
    // The run has ended and everything it shows is shown, its error box included.
    void ended();

  private:
    void ShowLines();
    void ShowProgress();
    void End();

    QWidget& window_;
    QPlainTextEdit& log_;
    InputGuard& guard_;
    const DefaultHandler& handler_;
    std::unique_ptr<BackgroundRun> run_;
    std::optional<WaitCursor> waitCursor_;
    QTimer progressDelay_;
    // Shown while a run that takes long goes; null otherwise.
    QProgressDialog* progress_ = nullptr;
};

}  // namespace br
