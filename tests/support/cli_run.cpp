#include "tests/support/cli_run.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// In the child: standard streams from and to the given files (or the terminal), the working
// folder, the user, then the program. Never returns.
[[noreturn]] void ExecCli(const CliRun& run, const std::string& stateHome, const std::string& in,
                          const std::string& out, const std::string& err, int terminal = -1) {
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

}  // namespace br::test
