#include "cli/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace br::cli {

std::optional<Terminal> Terminal::Open() {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    return Terminal(fd);
}

Terminal::~Terminal() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

Terminal::Terminal(Terminal&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), typed_(std::move(other.typed_)) {}

bool Terminal::Write(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd_, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::optional<std::string> Terminal::ReadLine(const StopRequest* stop) {
    for (;;) {
        if (const std::size_t end = typed_.find('\n'); end != std::string::npos) {
            std::string line = typed_.substr(0, end);
            typed_.erase(0, end + 1);
            return line;
        }
        // poll is never restarted after a signal, so that a stop (SIGINT) is seen at once; the
        // timeout covers one that came right before it.
        pollfd ready{fd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, 250);
        if (stop != nullptr && stop->Requested()) {
            return std::nullopt;
        }
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            if (polled < 0) {
                return std::nullopt;
            }
            continue;
        }
        char buffer[256];
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (got <= 0) {
            // Ctrl-D on an empty line, or the terminal hung up: what was typed before is the
            // last line.
            if (got == 0 && !typed_.empty()) {
                return std::exchange(typed_, {});
            }
            return std::nullopt;
        }
        typed_.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace br::cli
