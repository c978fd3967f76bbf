// The controlling terminal (/dev/tty), held open for a conversation with the user whatever
// standard input and output are: a list of names may come from a pipe while the questions go
// to the terminal and the answers come from its keyboard.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "batchreplace/replace.h"

namespace br::cli {

class Terminal {
  public:
    // The program's terminal, or none when it has none (no controlling terminal, as under
    // setsid, cron or a service).
    static std::optional<Terminal> Open();
    ~Terminal();
    Terminal(Terminal&& other) noexcept;
    Terminal& operator=(Terminal&&) = delete;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Writes text as it is (the caller escapes what must be). False when it cannot.
    bool Write(std::string_view text);
    // The next line typed, without its line break. None at the end of input (Ctrl-D), when the
    // terminal is gone, or when stop is requested (Ctrl-C) while waiting.
    std::optional<std::string> ReadLine(const StopRequest* stop);

  private:
    explicit Terminal(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::string typed_;  // read, not yet taken: typed ahead of the question
};

}  // namespace br::cli
