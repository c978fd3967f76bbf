// Turns the signals that ask a program to end into a Qt signal on the user-interface thread.
#pragma once

#include <QObject>
#include <csignal>

class QSocketNotifier;

namespace br {

// While it lives, SIGTERM (a session ending, a window manager's "End Process"), SIGINT and SIGHUP
// no longer end the program at once: each emits received, from the event loop, so the program
// can end the way it ends when closed. One at a time per process.
class TerminationSignals : public QObject {
    Q_OBJECT

  public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

  signals:
    void received(int signal);

  private:
    void Read();

    int fds_[2] = {-1, -1};  // the handler writes to [1], the event loop reads [0]
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction previous_[3]{};
};

}  // namespace br
