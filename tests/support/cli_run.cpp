#include "tests/support/cli_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "engine/base/unique_fd.h"
#include "tests/support/temp_dir.h"

namespace br::test {

namespace {

// Above the ids of users and below the 16-bit nobody, one of 4000 for each test program; set
// when it starts, so that the programs it starts as children find the same.
const uid_t loneUser = static_cast<uid_t>(60000 + ::getpid() % 4000);

}  // namespace

uid_t LoneUser() {
    return loneUser;
}

const char* CliPath() {
    const char* path = std::getenv("BATCHREPLACE_CLI");
    return path != nullptr && *path != '\0' ? path : CLI_PATH;
}

namespace {

// In the child: a session of its own, so that it never has the terminal of whoever runs the
// tests (/dev/tty), or terminal as its controlling terminal when controlling; standard streams
// from and to the given files (or the terminal), the working folder, the user, then the
// program. Never returns.
[[noreturn]] void ExecCli(const CliRun& run, const std::string& stateHome, const std::string& in,
                          const std::string& out, const std::string& err, int terminal = -1,
                          bool controlling = false) {
    if (::setsid() < 0 || (controlling && ::ioctl(terminal, TIOCSCTTY, 0) != 0)) {
        ::_exit(126);
    }
    const int fds[3] = {
        run.stdinTerminal ? terminal : ::open(in.c_str(), O_RDONLY),
        run.stdoutTerminal ? terminal : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
        run.stderrTerminal ? terminal : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
    for (int i = 0; i < 3; ++i) {
        if (fds[i] < 0 || ::dup2(fds[i], i) < 0) {
            ::_exit(126);
        }
    }
    if (run.asNobody && ::getuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)) {
        ::_exit(126);
    }
    const auto setLimit = [](int resource, long long value) {
        const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
        if (value > 0 && ::setrlimit(resource, &limit) != 0) {
            ::_exit(126);
        }
    };
    setLimit(RLIMIT_FSIZE, run.fileSizeLimit);
    setLimit(RLIMIT_AS, run.addressSpaceLimit);
    setLimit(RLIMIT_STACK, run.stackLimit);  // also the size of the stacks of new threads
    if (run.threadLimit >= 0) {
        setLimit(RLIMIT_NPROC, run.threadLimit + 1);  // the program itself counts too
        if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 ||
                                ::setuid(LoneUser()) != 0)) {
            ::_exit(126);
        }
    }
    if (::chdir(run.folder.c_str()) != 0) {
        ::_exit(126);
    }
    ::setenv("LC_ALL", run.locale.c_str(), 1);
    ::setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
    for (const std::string& entry : run.env) {
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos) {
            ::unsetenv(entry.c_str());
        } else {
            ::setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
        }
    }
    ::alarm(120);  // kept across exec: a hanging program ends with SIGALRM
    std::vector<char*> argv;
    std::string program = CliPath();
    argv.push_back(program.data());
    std::vector<std::string> args = run.args;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Files for a child's standard streams, outside the folder it works in.
struct StreamFiles {
    TempDir dir;
    std::string in = dir / "stdin";
    std::string out = dir / "stdout";
    std::string err = dir / "stderr";
};

}  // namespace

const std::string& SharedStateHome() {
    static const TempDir folder;
    return folder.path();
}

namespace {

// Made in the parent: the child only execs. Runs as user nobody get a folder they may write.
std::string StateHomeOf(const CliRun& run) {
    if (!run.stateHome.empty()) {
        return run.stateHome;
    }
    if (!run.asNobody) {
        return SharedStateHome();
    }
    const std::string nobody = SharedStateHome() + "/nobody";
    ::chmod(SharedStateHome().c_str(), 0711);
    ::mkdir(nobody.c_str(), 0700);
    (void)!::chown(nobody.c_str(), kNobody, kNogroup);
    return nobody;
}

}  // namespace

bool NobodyCanRunCli() {
    if (::getuid() != 0) {
        return true;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(kNogroup) == 0 && ::setuid(kNobody) == 0;
        ::_exit(dropped && ::access(CliPath(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

CliResult RunCli(const CliRun& run) {
    StreamFiles files;
    WriteFile(files.in, run.stdinBytes);
    // The terminal passes bytes through as they are (no CR before each LF), so that tests see
    // exactly what the program wrote.
    UniqueFd master;
    UniqueFd slave;
    if (run.stdoutTerminal || run.stderrTerminal || run.stdinTerminal) {
        int masterFd = -1;
        int slaveFd = -1;
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&masterFd, &slaveFd, nullptr, &raw, nullptr) != 0) {
            throw std::runtime_error("cannot open a pseudo-terminal");
        }
        master = UniqueFd(masterFd);
        slave = UniqueFd(slaveFd);
        ::fcntl(masterFd, F_SETFD, FD_CLOEXEC);
        ::fcntl(slaveFd, F_SETFD, FD_CLOEXEC);
    }
    const std::string stateHome = StateHomeOf(run);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ExecCli(run, stateHome, files.in, run.stdoutPath.empty() ? files.out : run.stdoutPath,
                files.err, slave.get());
    }
    CliResult r;
    if (master.get() >= 0) {
        // Read while the program writes, until its end closes the terminal (then read fails
        // with EIO).
        slave = UniqueFd();
        if (run.stdinTerminal &&
            ::write(master.get(), run.stdinBytes.data(), run.stdinBytes.size()) !=
                static_cast<ssize_t>(run.stdinBytes.size())) {
            throw std::runtime_error("cannot type into the pseudo-terminal");
        }
        char buffer[4096];
        for (ssize_t n; (n = ::read(master.get(), buffer, sizeof buffer)) > 0;) {
            r.terminal.append(buffer, static_cast<std::size_t>(n));
        }
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
        throw std::runtime_error(std::string("cannot run ") + CliPath());
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.peakMemoryKiB = usage.ru_maxrss;
    r.out = run.stdoutPath.empty() && !run.stdoutTerminal ? ReadFile(files.out) : "";
    r.err = run.stderrTerminal ? "" : ReadFile(files.err);
    return r;
}

pid_t StartCli(const CliRun& run, const std::string& outFile, const std::string& errFile) {
    const std::string stateHome = StateHomeOf(run);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ExecCli(run, stateHome, "/dev/null", outFile, errFile);
    }
    if (pid < 0) {
        throw std::runtime_error(std::string("cannot start ") + CliPath());
    }
    return pid;
}

struct CliOnTerminal::Files {
    StreamFiles streams;
    UniqueFd master;
    // Held here too, so that the terminal stays open while the program has no descriptor of it
    // (it opens /dev/tty when it needs it): the program's end is told by waiting for it.
    UniqueFd slave;
};

CliOnTerminal::CliOnTerminal(const CliRun& run) : files_(std::make_unique<Files>()) {
    WriteFile(files_->streams.in, run.stdinBytes);
    int masterFd = -1;
    int slaveFd = -1;
    if (::openpty(&masterFd, &slaveFd, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    files_->master = UniqueFd(masterFd);
    files_->slave = UniqueFd(slaveFd);
    ::fcntl(masterFd, F_SETFD, FD_CLOEXEC);
    ::fcntl(slaveFd, F_SETFD, FD_CLOEXEC);
    master_ = masterFd;
    stdoutFile_ = !run.stdoutTerminal;
    stderrFile_ = !run.stderrTerminal;
    const std::string stateHome = StateHomeOf(run);
    pid_ = ::fork();
    if (pid_ == 0) {
        ExecCli(run, stateHome, files_->streams.in, files_->streams.out, files_->streams.err,
                slaveFd, true);
    }
    if (pid_ < 0) {
        throw std::runtime_error(std::string("cannot start ") + CliPath());
    }
}

CliOnTerminal::~CliOnTerminal() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

bool CliOnTerminal::ReadSome(int timeoutMs) {
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0) {
        return false;  // nothing within the time
    }
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) {
        return false;
    }
    for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n' && !shown_.empty() && shown_.back() == '\r') {
            shown_.back() = '\n';
        } else {
            shown_ += buffer[i];
        }
    }
    return true;
}

std::string CliOnTerminal::WaitFor(std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (const std::size_t at = shown_.find(text, taken_); at != std::string::npos) {
            std::string seen = shown_.substr(taken_, at + text.size() - taken_);
            taken_ = at + text.size();
            return seen;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            throw std::runtime_error("the terminal did not show \"" + std::string(text) +
                                     "\"; it showed: " + shown_.substr(taken_));
        }
        (void)ReadSome(static_cast<int>(std::min<long long>(left.count(), 100)));
    }
}

void CliOnTerminal::Type(std::string_view bytes) {
    if (::write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("cannot type into the pseudo-terminal");
    }
}

CliResult CliOnTerminal::Finish() {
    // Read while it runs, so that it never waits for room in the terminal; then what is left.
    CliResult r;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            break;
        }
        if (ended < 0) {
            throw std::runtime_error(std::string("cannot wait for ") + CliPath());
        }
        (void)ReadSome(20);
    }
    pid_ = -1;
    while (ReadSome(0)) {
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.terminal = shown_.substr(taken_);
    taken_ = shown_.size();
    r.out = stdoutFile_ ? ReadFile(files_->streams.out) : "";
    r.err = stderrFile_ ? ReadFile(files_->streams.err) : "";
    return r;
}

}  // namespace br::test
