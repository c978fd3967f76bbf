/*
 * Carries signals out of the handler through a socket pair: OnSignal writes the signal number as
 * one byte, the notifier wakes the event loop, and Read emits received for each byte. The handler
 * reaches the socket through the global handlerFd, so that must be valid for as long as the
 * handlers are installed.
 */
#include "window/termination_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>

namespace br {
namespace {

constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

// The handler may only do what is safe in a signal handler: one write to the socket.
volatile std::sig_atomic_t handlerFd = -1;

void OnSignal(int signal) {
    // The interrupted code may be about to check errno, which write can change.
    const int savedErrno = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(handlerFd, &byte, 1);
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_) != 0) {
        return;  // the signals keep their default: ending the program at once
    }
    // Set before sigaction, since a signal can arrive as soon as the first handler is in place.
    handlerFd = fds_[1];
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::Read);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &action, &previous_[i]);
    }
}

TerminationSignals::~TerminationSignals() {
    // Without a socket pair no handler was installed, so there is nothing to restore.
    if (fds_[0] < 0) {
        return;
    }
    // The old actions come back first, so that no new signal runs OnSignal on a closed socket.
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
    handlerFd = -1;
    delete notifier_;
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void TerminationSignals::Read() {
    char bytes[16];
    ssize_t count = 0;
    // The socket does not block, so once it is drained read returns -1 and the loop ends.
    while ((count = ::read(fds_[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            emit received(static_cast<unsigned char>(bytes[i]));
        }
    }
}

}  // namespace br
