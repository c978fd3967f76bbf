#include "engine/journal/expired_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "engine/journal/journal_store.h"

namespace br {
namespace {

// Between fork and _exit only system calls: the process that forked may have had other threads,
// which may have held a lock of malloc's or of the C++ library's.

constexpr char kExpiredPrefix[] = ".expired-";

// Calls take(name) for the entries of the folder open at fd, "." and ".." left out, from its
// start; the number of entries taken.
template <typename Take>
int EachEntry(int fd, Take take) {
    alignas(8) char buffer[16384];
    int taken = 0;
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        return 0;
    }
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return taken;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
                take(name);
                ++taken;
            }
        }
    }
}

// Removes the set-aside runs in the folder open at fd, each file of each; a few passes over each
// folder, since a folder listed while its names go may skip some.
void RemoveAllExpired(int fd) {
    for (int pass = 0; pass < 4; ++pass) {
        const int found = EachEntry(fd, [fd](const char* name) {
            if (std::strncmp(name, kExpiredPrefix, sizeof kExpiredPrefix - 1) != 0) {
                return;
            }
            const int run = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (run >= 0) {
                for (int inner = 0; inner < 4; ++inner) {
                    if (EachEntry(run, [run](const char* file) { ::unlinkat(run, file, 0); }) ==
                        0) {
                        break;
                    }
                }
                ::close(run);
            }
            ::unlinkat(fd, name, AT_REMOVEDIR);
        });
        if (found == 0) {
            break;
        }
    }
}

// Leaves the process holding nothing of the run's but the folder at path, open (the descriptor;
// -1 when it cannot be opened): its other descriptors (locks, output) closed, the standard three
// on /dev/null, its own session and no working folder, the default signal handling.
int LeaveAllButFolder(const char* path) {
    // Above the standard three.
    const int fd = ::fcntl(::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC), F_DUPFD_CLOEXEC, 3);
    ::close_range(0, fd < 0 ? ~0U : static_cast<unsigned>(fd) - 1, 0);
    if (fd >= 0) {
        ::close_range(static_cast<unsigned>(fd) + 1, ~0U, 0);
    }
    if (::open("/dev/null", O_RDWR) == 0) {
        ::dup2(0, 1);
        ::dup2(0, 2);
    }
    ::setsid();
    if (::chdir("/") != 0) {
        // Only so that it keeps no file system busy; it goes by its descriptor.
    }
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &dflt, nullptr);
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    return fd;
}

}  // namespace

void RemoveExpiredRunsDetached(const std::string& folder) {
    const char* path = folder.c_str();
    const pid_t child = ::fork();
    if (child == 0) {
        // The middle process lets go of all the run holds before this process goes on (it waits
        // for it), then starts the remover and ends at once, so that the remover is nobody's
        // child here (no zombie for this process to reap).
        const int fd = LeaveAllButFolder(path);
        if (fd < 0) {
            ::_exit(0);  // no folder, nothing to remove
        }
        const pid_t remover = ::fork();
        if (remover == 0) {
            ::setpriority(PRIO_PROCESS, 0, 19);
            constexpr int kWhoProcess = 1;
            constexpr int kClassIdle = 3;
            constexpr int kClassShift = 13;
            ::syscall(SYS_ioprio_set, kWhoProcess, 0, kClassIdle << kClassShift);
            RemoveAllExpired(fd);
            ::_exit(0);
        }
        ::_exit(remover > 0 ? 0 : 1);
    }
    int status = 0;
    if (child > 0) {
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        RemoveExpiredRuns(folder);
    }
}

}  // namespace br
