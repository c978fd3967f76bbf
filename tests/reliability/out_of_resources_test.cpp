// Running out of memory or of threads in the middle of a run, under real limits (ulimit -v,
// ulimit -u): the run stops cleanly. The files logged are done, the file it stopped at and the
// files after it are as they were, no temporary file is left, and standard error says why in
// one line: "Out of memory." or the system's reason. Never an abort.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace br::test {
namespace {

constexpr int kFiles = 24;

std::string FileName(int i) {
    return "f" + std::to_string(i / 10) + std::to_string(i % 10) + ".pas";
}

// Files that grow along the list, so that memory runs out at different files.
std::string OldText(int i) {
    std::string text;
    for (int line = 0; line < 200 + 100 * i; ++line) {
        text += "unit " + std::to_string(i) + " line " + std::to_string(line) + "\n";
    }
    return text;
}

// The messages of a run that ran out of memory or threads.
const std::set<std::string> kOutOfResources = {
    "Out of memory.\n",
    "Resource temporarily unavailable.\n",
    "Cannot allocate memory.\n",
};

class OutOfResources : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        for (int i = 0; i < kFiles; ++i) {
            files_.push_back(FileName(i));
            oldTexts_.push_back(OldText(i));
        }
        // The new versions, from a run without limits.
        TempDir reference;
        const CliResult done = RunCli(Run(reference, -1, 0));
        ASSERT_EQ(done.exitCode, 0) << done.err;
        for (int i = 0; i < kFiles; ++i) {
            newTexts_.push_back(ReadFile(reference / FileName(i)));
        }
    }

    // A run over fresh files in dir, under the given limits.
    CliRun Run(const TempDir& dir, int threadLimit, long long addressSpace, bool journal = true) {
        for (int i = 0; i < kFiles; ++i) {
            WriteFile(dir / FileName(i), oldTexts_[i]);
        }
        CliRun run{{"--find", "unit", "--replace", "module"}, dir.path()};
        run.stateHome = state_.path();
        if (!journal) {
            run.args.push_back("--no-journal");
        }
        if (GetParam()) {
            run.args.push_back("--backup");
        }
        run.args.insert(run.args.end(), files_.begin(), files_.end());
        run.threadLimit = threadLimit;
        run.addressSpaceLimit = addressSpace;
#if defined(__SANITIZE_ADDRESS__)
        // The leak check at the end needs a thread of its own, which the limit keeps from it.
        if (threadLimit >= 0) {
            run.env.push_back("ASAN_OPTIONS=detect_leaks=0");
        }
#endif
        if (threadLimit >= 0 && ::getuid() == 0) {
            // The program runs as another user then, who must be able to change the files.
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                EXPECT_EQ(::chown(entry.path().c_str(), LoneUser(), kNogroup), 0);
            }
            EXPECT_EQ(::chown(dir.path().c_str(), LoneUser(), kNogroup), 0);
            EXPECT_EQ(::chown(state_.path().c_str(), LoneUser(), kNogroup), 0);
            for (const auto& entry : std::filesystem::recursive_directory_iterator(state_.path())) {
                EXPECT_EQ(::lchown(entry.path().c_str(), LoneUser(), kNogroup), 0);
            }
        }
        return run;
    }

    enum class Outcome { kNotStarted, kDone, kStopped };

    // Checks that the run either did every file or stopped cleanly at one.
    Outcome CheckedRun(int threadLimit, long long addressSpace, long long stack = 0,
                       bool journal = true) {
        TempDir dir;
        CliRun run = Run(dir, threadLimit, addressSpace, journal);
        run.stackLimit = stack;
        const CliResult r = RunCli(run);
        const std::string label = "threads " + std::to_string(threadLimit) + ", address space " +
                                  std::to_string(addressSpace >> 10) + " KiB, stack " +
                                  std::to_string(stack >> 10) + " KiB";
        SCOPED_TRACE(label);
        // The system's loader could not map the program's libraries: nothing of ours ran.
        if (r.exitCode == 127 && r.out.empty()) {
            return Outcome::kNotStarted;
        }
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode << " " << r.err;

        // The log: the header, then the files done, in order.
        std::vector<std::string> lines;
        for (std::size_t at = 0, end; at < r.out.size(); at = end + 1) {
            end = r.out.find('\n', at);
            EXPECT_NE(end, std::string::npos) << "an unfinished log line";
            if (end == std::string::npos) {
                break;
            }
            lines.push_back(r.out.substr(at, end - at));
        }
        const int logged = lines.empty() ? 0 : static_cast<int>(lines.size()) - 1;
        EXPECT_TRUE(logged == 0 || lines[0] == "unit->module") << r.out;
        for (int i = 0; i < logged && i < kFiles; ++i) {
            EXPECT_EQ(lines[i + 1].rfind(FileName(i) + " - ", 0), 0u) << lines[i + 1];
        }
        if (r.exitCode == 0) {
            EXPECT_EQ(logged, kFiles);
        } else if (r.exitCode == 1) {
            EXPECT_EQ(kOutOfResources.count(r.err), 1u) << r.err;
        }

        // The files logged are done; the one it stopped at and the later ones are untouched.
        std::set<std::string> expected;
        for (int i = 0; i < kFiles; ++i) {
            const bool done = i < logged;
            EXPECT_EQ(ReadFile(dir / FileName(i)), done ? newTexts_[i] : oldTexts_[i])
                << FileName(i) << (done ? " is logged but not done" : " changed unlogged");
            expected.insert(FileName(i));
            if (done && GetParam()) {
                const std::string backup = "f" + FileName(i).substr(1, 2) + ".~pa";
                EXPECT_EQ(ReadFile(dir / backup), oldTexts_[i]) << backup;
                expected.insert(backup);
            }
        }
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            found.insert(entry.path().filename());
        }
        EXPECT_EQ(found, expected) << "files left or missing";
        return r.exitCode == 0 ? Outcome::kDone : Outcome::kStopped;
    }

    // Runs from the least address space the program starts in up to the least the whole run
    // fits in, with each thread's stack as given. Without the journal, whose flushes would make
    // the many runs slow (the runs under thread limits keep one).
    void Sweep(long long stack) {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "AddressSanitizer maps far more address space than any limit allows";
#endif
        constexpr long long kMiB = 1 << 20;
        constexpr long long kMost = 1024 * kMiB;
        // The least limit under which fits holds, to a quarter of a MiB, given one where it
        // does not and one where it does.
        const auto least = [&](long long fails, long long fits, const auto& holds) {
            while (fits - fails > kMiB / 4) {
                const long long middle = (fits + fails) / 2;
                (holds(middle) ? fits : fails) = middle;
            }
            return fits;
        };
        // The program starts: its libraries are loaded and the C++ runtime is set up (below
        // that, the runtime ends the program when it cannot make room for an exception).
        const long long starts = least(0, kMost, [&](long long limit) {
            CliRun run{{"--version"}, "/"};
            run.addressSpaceLimit = limit;
            run.stackLimit = stack;
            return RunCli(run).exitCode == 0;
        });
        int stopped = 0;
        const auto fitsIn = [&](long long limit) {
            const Outcome outcome = CheckedRun(-1, limit, stack, false);
            stopped += outcome == Outcome::kStopped ? 1 : 0;
            return outcome == Outcome::kDone;
        };
        if (starts >= kMost || !fitsIn(kMost)) {
            GTEST_SKIP() << "the program cannot run in 1 GiB of address space here";
        }
        if (fitsIn(starts)) {
            GTEST_SKIP() << "the whole run fits in as little as the program needs to start";
        }
        const long long fits = least(starts, kMost, fitsIn);
        constexpr int kSteps = 24;
        const long long from = std::max(starts, fits - 12 * kMiB);
        for (int step = 0; step < kSteps; ++step) {
            fitsIn(from + (fits - from) * step / kSteps);
        }
        EXPECT_GT(stopped, 0) << "no limit made the run stop; it fits in " << (fits >> 10)
                              << " KiB, starts in " << (starts >> 10) << " KiB";
    }

    TempDir state_;  // where the runs keep their journals
    std::vector<std::string> files_;
    std::vector<std::string> oldTexts_;
    std::vector<std::string> newTexts_;
};

// Each thread the run starts may be the one that cannot start.
TEST_P(OutOfResources, ThreadsThatCannotStartStopTheRunCleanly) {
    if (::getuid() == 0 && !NobodyCanRunCli()) {
        GTEST_SKIP() << "another user cannot reach " << CliPath();
    }
    // Not even the thread that reads ahead: nothing is done at all.
    const Outcome outcome = CheckedRun(0, 0);
    if (::getuid() == 0) {
        EXPECT_EQ(outcome, Outcome::kStopped);
    }
    for (int threads = 1; threads <= 4; ++threads) {
        CheckedRun(threads, 0);
    }
}

// Limits on memory from a little below the least the whole run needs up to it: under each the
// run stops at another place.
TEST_P(OutOfResources, MemoryThatRunsOutAtAThreadStartStopsTheRunCleanly) {
    // Each thread's stack takes megabytes: starting a thread is what fails first.
    Sweep(0);
}

TEST_P(OutOfResources, MemoryThatRunsOutAtAnAllocationStopsTheRunCleanly) {
    // With small stacks the files' buffers are what fails first.
    Sweep(256 << 10);
}

INSTANTIATE_TEST_SUITE_P(, OutOfResources, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithBackup" : "WithoutBackup";
                         });

}  // namespace
}  // namespace br::test
