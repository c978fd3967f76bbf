// The command-line program run as a child process, as a user runs it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace br::test {

// The program under test: $BATCHREPLACE_CLI when set (the tests run once more under valgrind
// that way), else the one built beside the tests.
const char* CliPath();

// The user the permission tests run the program as when they run as root: root may read and
// write files whatever their permission bits say.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;
// A user id that nothing else on the machine runs as, one for each test program (tests run side
// by side), in the group kNogroup.
uid_t LoneUser();

// False when the program would run as user nobody but nobody cannot reach it (a build folder
// under /root, say).
bool NobodyCanRunCli();

struct CliRun {
    std::vector<std::string> args = {};
    std::string folder = {};  // the working folder
    std::string stdinBytes = {};
    bool asNobody = false;            // as root: run as user nobody
    long long fileSizeLimit = 0;      // the largest file the program may write (ulimit -f), 0: any
    long long addressSpaceLimit = 0;  // the most memory it may map, in bytes (ulimit -v), 0: any
    long long stackLimit = 0;         // the stack of each thread, in bytes (ulimit -s), 0: as it is
    // The most threads it may start, -1: any. The limit counts all processes of the user
    // (RLIMIT_NPROC): as root the program runs as LoneUser(), whom no other process is; another
    // user has processes already and can start none.
    int threadLimit = -1;
    std::string stdoutPath = {};     // where standard output goes; empty: kept for CliResult::out
    std::string locale = "C.UTF-8";  // LC_ALL
    // Standard output and standard error on a pseudo-terminal, as in a user's terminal window:
    // what comes out there is CliResult::terminal, byte for byte.
    bool stdoutTerminal = false;
    bool stderrTerminal = false;
    // Standard input from that terminal too, with stdinBytes typed into it.
    bool stdinTerminal = false;
    std::vector<std::string> env = {};  // "NAME=VALUE" sets NAME, "NAME" unsets it
    // Where the program keeps its state, such as the journals of its runs (XDG_STATE_HOME);
    // empty: a folder of the test program's own, never the user's home.
    std::string stateHome = {};
};

struct CliResult {
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
    std::string terminal;
    long long peakMemoryKiB = 0;  // the most memory the program held at once (resident set)
};

// The folder of state that runs share unless they name their own: one for each test program,
// removed when it ends.
const std::string& SharedStateHome();

// Runs batchreplace-cli to its end, in the run's locale. A program that hangs is killed after
// two minutes and shows as ended by SIGALRM.
CliResult RunCli(const CliRun& run);

// batchreplace-cli with a pseudo-terminal as its controlling terminal (/dev/tty), as in a
// user's terminal window: the terminal as the kernel sets one up (lines edited and echoed, LF
// shown as CR LF), standard streams from and to files unless the run puts them on the terminal.
// The test reads what the terminal shows as it comes and types in between.
class CliOnTerminal {
  public:
    explicit CliOnTerminal(const CliRun& run);
    // Kills the program if it still runs.
    ~CliOnTerminal();
    CliOnTerminal(const CliOnTerminal&) = delete;
    CliOnTerminal& operator=(const CliOnTerminal&) = delete;

    // Waits until the terminal shows text after what the last wait returned, and returns what
    // it showed up to its end, with CR LF as LF. Throws std::runtime_error after ten seconds or
    // at the program's end without it.
    std::string WaitFor(std::string_view text);
    // Types bytes into the terminal ("\x04": Ctrl-D, the end of input).
    void Type(std::string_view bytes);
    // Waits for the program's end: terminal holds what it showed after the last wait.
    CliResult Finish();

  private:
    // Reads what the terminal shows within timeoutMs; false when it showed nothing.
    bool ReadSome(int timeoutMs);

    struct Files;
    std::unique_ptr<Files> files_;
    int master_ = -1;
    pid_t pid_ = -1;
    std::string shown_;  // with CR LF as LF
    std::size_t taken_ = 0;
    bool stdoutFile_ = true;
    bool stderrFile_ = true;
};

// Starts batchreplace-cli with its standard output going to outFile and its standard error to
// errFile, and returns its process id.
pid_t StartCli(const CliRun& run, const std::string& outFile = "/dev/null",
               const std::string& errFile = "/dev/null");

}  // namespace br::test
