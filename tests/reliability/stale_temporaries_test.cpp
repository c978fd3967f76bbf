// Temporary files of a run that was killed are removed by the next run over the same files; the
// temporary files of a run that is still going are left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "engine/base/unique_fd.h"
#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace br::test {
namespace {

constexpr int kFiles = 200;

// Long names make long log lines, so that a few fill the log's pipe.
std::string FileName(int i) {
    return std::string(150, 'n') + std::to_string(i) + ".pas";
}

std::string OldText(int i) {
    return "alpha " + std::to_string(i) + "\n";
}
std::string NewText(int i) {
    return "omega " + std::to_string(i) + "\r\n";
}

void WriteBatch(const TempDir& dir) {
    std::string list;
    for (int i = 0; i < kFiles; ++i) {
        WriteFile(dir / FileName(i), OldText(i));
        list += FileName(i) + "\n";
    }
    WriteFile(dir / "list", list);
}

CliRun ReplaceRun(const TempDir& dir, bool backup) {
    CliRun run{{"--find", "alpha", "--replace", "omega", "--files-from", "list"}, dir.path()};
    if (backup) {
        run.args.push_back("--backup");
    }
    return run;
}

// The names in folder that are named as this program names its temporary files:
// ".NAME.batchreplace-XXXXXX".
std::set<std::string> Temporaries(const std::string& folder) {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        const std::size_t infix = name.rfind(".batchreplace-");
        if (name[0] == '.' && infix != std::string::npos && infix + 20 == name.size()) {
            found.insert(name);
        }
    }
    return found;
}

// A run whose log goes into a pipe that nobody reads: once the pipe is full it waits in the
// middle of the list, with later files staged in their temporary files, until it is read.
class HeldRun {
  public:
    HeldRun(const TempDir& dir, bool backup) {
        const std::string fifo = logDir_ / "log";
        if (::mkfifo(fifo.c_str(), 0600) != 0) {
            throw std::runtime_error("cannot make a FIFO");
        }
        log_ = UniqueFd(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (::fcntl(log_.get(), F_SETPIPE_SZ, kPipeSize) != kPipeSize) {
            throw std::runtime_error("cannot make the pipe small");
        }
        pid_ = StartCli(ReplaceRun(dir, backup), fifo);
    }
    ~HeldRun() {
        if (pid_ > 0) {
            Kill();
        }
    }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // Waits until the run waits for its log with files staged in folder, and returns the names
    // of their temporary files; empty when the run ended before that.
    std::set<std::string> WaitForTemporaries(const std::string& folder) {
        for (auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
             std::chrono::steady_clock::now() < give_up;
             std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return {};
            }
            // A log line does not fit the pipe any more: the run waits after a file it put in
            // place, and its temporary files are those of the files staged after it.
            int queued = 0;
            const int shortestLine = static_cast<int>(FileName(0).size() + 20);
            if (::ioctl(log_.get(), FIONREAD, &queued) != 0 || kPipeSize - queued >= shortestLine) {
                continue;
            }
            // The file being put in place when the pipe filled may still be going: the names
            // count once they stay.
            std::set<std::string> found = Temporaries(folder);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!found.empty() && found == Temporaries(folder)) {
                return found;
            }
        }
        return {};
    }

    void Kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // Reads the log to its end and returns the run's exit status.
    int Finish() {
        const int flags = ::fcntl(log_.get(), F_GETFL);
        ::fcntl(log_.get(), F_SETFL, flags & ~O_NONBLOCK);
        char buffer[4096];
        while (::read(log_.get(), buffer, sizeof buffer) > 0) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    static constexpr int kPipeSize = 4096;  // the smallest a pipe can be

    TempDir logDir_;
    UniqueFd log_;
    pid_t pid_ = -1;
};

class KilledRunsTemporaries : public testing::TestWithParam<bool> {};

TEST_P(KilledRunsTemporaries, AreRemovedByTheNextRun) {
    const bool backup = GetParam();
    TempDir dir;
    WriteBatch(dir);
    {
        HeldRun killed(dir, backup);
        ASSERT_FALSE(killed.WaitForTemporaries(dir.path()).empty())
            << "the run ended before it staged files";
        killed.Kill();
    }
    ASSERT_FALSE(Temporaries(dir.path()).empty());

    const CliResult again = RunCli(ReplaceRun(dir, backup));
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Temporaries(dir.path()), std::set<std::string>());
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(ReadFile(dir / FileName(i)), NewText(i)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(, KilledRunsTemporaries, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithBackup" : "WithoutBackup";
                         });

// A second run over the same files while the first still goes: each leaves the other's
// temporary files alone, and when both are done nothing of theirs is left.
TEST(LiveRunsTemporaries, StayWhileAnotherRunGoes) {
    TempDir dir;
    WriteBatch(dir);
    HeldRun first(dir, true);
    const std::set<std::string> staged = first.WaitForTemporaries(dir.path());
    ASSERT_FALSE(staged.empty()) << "the run ended before it staged files";

    const CliResult second = RunCli(ReplaceRun(dir, true));
    ASSERT_EQ(second.exitCode, 0) << second.err;
    for (const std::string& name : staged) {
        EXPECT_TRUE(Exists(dir / name)) << name << " of the running run was removed";
    }

    EXPECT_EQ(first.Finish(), 0);
    EXPECT_EQ(Temporaries(dir.path()), std::set<std::string>());
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_EQ(ReadFile(dir / FileName(i)), NewText(i)) << i;
    }
}

}  // namespace
}  // namespace br::test
