#include "tests/support/thread_limit.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "tests/support/cli_run.h"

namespace br::test {
namespace {

// The system call itself changes the calling thread's user only; the C library's setresuid
// would change every thread's.
bool SetThreadUser(uid_t real, uid_t effective, uid_t saved) {
    return ::syscall(SYS_setresuid, real, effective, saved) == 0;
}

}  // namespace

NoThreadStarts::NoThreadStarts() {
    if (::getrlimit(RLIMIT_NPROC, &saved_) != 0) {
        return;
    }
    const bool root = ::getuid() == 0;
    const rlimit one{1, saved_.rlim_max};
    limited_ = ::setrlimit(RLIMIT_NPROC, &one) == 0;
    // Root keeps its saved user, so that it can come back.
    switched_ = limited_ && root && SetThreadUser(LoneUser(), LoneUser(), 0);
    active_ = limited_ && (!root || switched_);
}

NoThreadStarts::~NoThreadStarts() {
    if (switched_) {
        (void)SetThreadUser(0, 0, 0);
    }
    if (limited_) {
        (void)::setrlimit(RLIMIT_NPROC, &saved_);
    }
}

}  // namespace br::test
