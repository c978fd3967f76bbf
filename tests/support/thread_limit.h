// Threads that cannot start, by the kernel's own limit, for tests of what a program does then.
#pragma once

#include <sys/resource.h>

namespace br::test {

// While it lives, the calling thread can start no thread: the limit on a user's processes and
// threads (RLIMIT_NPROC) is one, and as root the thread runs as LoneUser(), whose one is the
// thread itself (root is bound by no such limit). Only the calling thread changes user; the
// others go on as they were.
class NoThreadStarts {
  public:
    NoThreadStarts();
    ~NoThreadStarts();
    NoThreadStarts(const NoThreadStarts&) = delete;
    NoThreadStarts& operator=(const NoThreadStarts&) = delete;

    // False when the limit could not be set up.
    bool active() const { return active_; }

  private:
    rlimit saved_{};
    bool limited_ = false;
    bool switched_ = false;
    bool active_ = false;
};

}  // namespace br::test
