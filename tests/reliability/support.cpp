/*
 * Changes the system under a test and undoes it when the object goes, runs the command-line
 * program in forked children, and compares folders through maps of their contents. RunCli and
 * StartCli both fork and hand the child to ExecCli; RunCli waits and collects the results, while
 * StartCli leaves the waiting to its caller. Mount and InodeFlag each remember whether their
 * change took effect, so that their destructors undo only what was done.
 */
#include "tests/reliability/support.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "tests/engine/temp_dir.h"

namespace br::test {

bool PrivateMounts() {
    // The static runs this once per process, and later calls return the first result. A new mount
    // namespace can still share mount events with the old one, so everything from the root down is
    // made private too.
    static const bool ok = ::unshare(CLONE_NEWNS) == 0 &&
                           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ok;
}

Mount Mount::Tmpfs(const std::string& folder, const std::string& options) {
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        throw std::runtime_error("cannot mount a tmpfs on " + folder);
    }
    return Mount(folder);
}

Mount Mount::ReadOnlyBind(const std::string& folder) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        throw std::runtime_error("cannot bind " + folder);
    }
    // Owns the bind mount before the remount is tried, so a throw below still unmounts it.
    Mount m(folder);
    // A bind mount takes MS_RDONLY only when remounted.
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        throw std::runtime_error("cannot make " + folder + " read-only");
    }
    return m;
}

Mount::Mount(Mount&& other) noexcept : folder_(std::move(other.folder_)) {
    // An empty folder_ means there is nothing to unmount. A moved-from string need not be empty,
    // so it is cleared here, or the folder could be unmounted twice.
    other.folder_.clear();
}

Mount::~Mount() {
    if (!folder_.empty()) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

InodeFlag::InodeFlag(const std::string& path, int flag) : path_(path), flag_(flag) {
    active_ = Set(true);
}

InodeFlag::~InodeFlag() {
    if (active_) {
        Set(false);
    }
}

bool InodeFlag::Set(bool on) {
    // Reading is enough for the flag calls, and an immutable file could not be opened for writing
    // to take its flag off again.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Only the bits of flag_ change: with flag_ 0x10, flags 0x80 become 0x90 when on and 0x80
        // again when off.
        flags = on ? flags | flag_ : flags & ~flag_;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

namespace {

// In the child: standard streams from and to the given files, the working folder, the user,
// then the program. Never returns.
[[noreturn]] void ExecCli(const CliRun& run, const std::string& in, const std::string& out,
                          const std::string& err) {
    // Opened before the user and the working folder change, so the paths are resolved as in the
    // parent and with its rights. Opening a FIFO may wait for its reader, which holds up only the
    // child.
    const int fds[3] = {::open(in.c_str(), O_RDONLY),
                        ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                        ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
    for (int i = 0; i < 3; ++i) {
        if (fds[i] < 0 || ::dup2(fds[i], i) < 0) {
            ::_exit(126);
        }
    }
    // Groups go first, since after setuid the process may no longer change them. Any failed step
    // of the setup ends the child with 126, a failed exec with 127.
    if (run.asNobody && ::getuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)) {
        ::_exit(126);
    }
    const rlimit limit{static_cast<rlim_t>(run.fileSizeLimit),
                       static_cast<rlim_t>(run.fileSizeLimit)};
    if (run.fileSizeLimit > 0 && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        ::_exit(126);
    }
    if (::chdir(run.folder.c_str()) != 0) {
        ::_exit(126);
    }
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::alarm(120);  // kept across exec: a hanging program ends with SIGALRM
    std::vector<char*> argv;
    std::string program = CLI_PATH;
    argv.push_back(program.data());
    // execv wants writable char pointers, so the arguments are copied; the copies must not move or
    // grow once argv points into them.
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
    // Declared first because the paths below are initialized from it, in order of declaration.
    TempDir dir;
    std::string in = dir / "stdin";
    std::string out = dir / "stdout";
    std::string err = dir / "stderr";
};

}  // namespace

bool NobodyCanRunCli() {
    if (::getuid() != 0) {
        return true;
    }
    // Giving up root cannot be taken back, so a child does it and reports through its exit status.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const bool dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(kNogroup) == 0 && ::setuid(kNobody) == 0;
        ::_exit(dropped && ::access(CLI_PATH, X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

CliResult RunCli(const CliRun& run) {
    StreamFiles files;
    WriteFile(files.in, run.stdinBytes);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ExecCli(run, files.in, files.out, files.err);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        throw std::runtime_error("cannot run " CLI_PATH);
    }
    CliResult r;
    // A program stopped by its alarm gives exitCode -1 and signal SIGALRM.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.out = ReadFile(files.out);
    r.err = ReadFile(files.err);
    return r;
}

pid_t StartCli(const CliRun& run, const std::string& outFile) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ExecCli(run, "/dev/null", outFile, "/dev/null");
    }
    if (pid < 0) {
        throw std::runtime_error("cannot start " CLI_PATH);
    }
    return pid;
}

Snapshot TakeSnapshot(const std::string& folder) {
    namespace fs = std::filesystem;
    Snapshot snap;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // Links are tested first, because the other two tests follow them and would record the
        // target instead.
        if (entry.is_symlink()) {
            snap[name] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
        } else if (entry.is_directory()) {
            snap[name] = "<folder>";
        } else if (entry.is_regular_file()) {
            snap[name] = ReadFile(entry.path().string());
        } else {
            snap[name] = "<special>";
        }
    }
    return snap;
}

// Empty when the snapshots are equal. With a=1, b=2 wanted and b=3, c=4 found it gives "a missing,
// b differs, c unexpected".
std::string Changes(const Snapshot& want, const Snapshot& got) {
    std::string out;
    const auto add = [&](const std::string& name, const char* what) {
        out += (out.empty() ? "" : ", ") + name + " " + what;
    };
    for (const auto& [name, bytes] : want) {
        const auto it = got.find(name);
        if (it == got.end()) {
            add(name, "missing");
        } else if (it->second != bytes) {
            add(name, "differs");
        }
    }
    for (const auto& [name, bytes] : got) {
        if (want.count(name) == 0) {
            add(name, "unexpected");
        }
    }
    return out;
}

}  // namespace br::test
