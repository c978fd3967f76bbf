// Helpers for tests that break things for real: mounts, other users, the command-line program
// run as a child process, and snapshots of folders.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/replace.h"
#include "tests/engine/vector_log.h"

namespace br::test {

// Gives this process mounts of its own, so the tests' mounts are seen by no one else and go
// away with it. False when that is not allowed (not root).
bool PrivateMounts();

// A mount over a folder, undone when it goes.
class Mount {
  public:
    // A tmpfs with the given options ("size=1m", "nr_inodes=8").
    static Mount Tmpfs(const std::string& folder, const std::string& options);
    // The folder mounted over itself, read-only.
    static Mount ReadOnlyBind(const std::string& folder);
    Mount(Mount&& other) noexcept;
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    Mount& operator=(Mount&&) = delete;
    ~Mount();

  private:
    explicit Mount(std::string folder) : folder_(std::move(folder)) {}
    std::string folder_;
};

// An inode flag such as FS_IMMUTABLE_FL (chattr +i) or FS_APPEND_FL (chattr +a) on a file or
// folder, taken off when it goes. Not every file system has them.
class InodeFlag {
  public:
    InodeFlag(const std::string& path, int flag);
    InodeFlag(const InodeFlag&) = delete;
    InodeFlag& operator=(const InodeFlag&) = delete;
    ~InodeFlag();
    bool active() const { return active_; }

  private:
    bool Set(bool on);
    std::string path_;
    int flag_;
    bool active_ = false;
};

// The user the permission tests run the program as when they run as root: root may read and
// write files whatever their permission bits say.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

// False when the program would run as user nobody but nobody cannot reach it (a build folder
// under /root, say).
bool NobodyCanRunCli();

struct CliRun {
    std::vector<std::string> args;
    std::string folder;  // the working folder
    std::string stdinBytes;
    bool asNobody = false;        // as root: run as user nobody
    long long fileSizeLimit = 0;  // the largest file the program may write (ulimit -f), 0: any
};

struct CliResult {
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
};

// Runs batchreplace-cli to its end. A program that hangs is killed after two minutes and shows
// as ended by SIGALRM.
CliResult RunCli(const CliRun& run);

// Starts batchreplace-cli with its standard output going to outFile and returns its process id.
pid_t StartCli(const CliRun& run, const std::string& outFile = "/dev/null");

// Every entry of a folder, recursively, with a file's bytes or "<folder>" or "<link to X>".
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::string& folder);
// The names whose entries differ between two snapshots, for a short failure report.
std::string Changes(const Snapshot& want, const Snapshot& got);

}  // namespace br::test
