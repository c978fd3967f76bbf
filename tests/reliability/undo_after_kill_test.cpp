// A run killed with SIGKILL part-way, then undone: every file and every backup is back as it was
// before the run, byte for byte and with its metadata. Only the temporary files a killed run
// may leave (".NAME.batchreplace-XXXXXX") are left over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "batchreplace/undo.h"
#include "engine/journal/journal_store.h"
#include "engine/run/pipeline.h"
#include "tests/support/cli_run.h"
#include "tests/support/snapshot.h"
#include "tests/support/temp_dir.h"

namespace br::test {
namespace {

constexpr int kFiles = 400;

// Files of a few sizes and permissions, with times long past; every third has an older backup.
void WriteBatch(const std::string& folder) {
    std::string list;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = folder + "/f" + std::to_string(1000 + i) + ".pas";
        std::string text;
        for (int line = 0; line < 1 + i % 50; ++line) {
            text += "alpha " + std::to_string(i) + " line " + std::to_string(line) + "\n";
        }
        WriteFile(name, text);
        ::chmod(name.c_str(), i % 2 ? 0640 : 0604);
        const timespec times[2] = {{1'000'000'000 + i, 0}, {1'000'000'000 + i, 1000 * i}};
        ::utimensat(AT_FDCWD, name.c_str(), times, 0);
        if (i % 3 == 0) {
            const std::string backup = folder + "/f" + std::to_string(1000 + i) + ".~pa";
            WriteFile(backup, "an older backup " + std::to_string(i) + "\n");
            ::utimensat(AT_FDCWD, backup.c_str(), times, 0);
        }
        list += name + "\n";
    }
    WriteFile(folder + "/../list", list);
}

// A run over the batch whose log goes into a pipe that holds a few lines only: once it is full
// the run waits to hand on a line, in its first batch, and stays there until it is killed.
class UndoAfterKill : public testing::TestWithParam<bool> {
  protected:
    // Starts the run; logRead is the pipe's end to read.
    pid_t StartHeldRun(int& logRead) {
        EXPECT_EQ(::mkdir((dir / "files").c_str(), 0755), 0);
        WriteBatch(dir / "files");
        before = TakeSnapshotWithMetadata(dir / "files");
        beforeBytes = TakeSnapshot(dir / "files");
        CliRun run{{"--find", "alpha", "--replace", "omega", "--files-from", "list"}, dir.path()};
        if (GetParam()) {
            run.args.push_back("--backup");
        }
        run.stateHome = state.path();
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        EXPECT_GE(::fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);
        const pid_t pid = StartCli(run, "/proc/self/fd/" + std::to_string(fds[1]), dir / "stderr");
        ::close(fds[1]);
        logRead = fds[0];
        return pid;
    }

    // Waits, up to until, for the run to have logged a few files.
    static void WaitForLines(int logRead, std::chrono::steady_clock::time_point until) {
        for (int n = 0; n < 2048 && std::chrono::steady_clock::now() < until; ::usleep(1000)) {
            ASSERT_EQ(::ioctl(logRead, FIONREAD, &n), 0);
        }
    }

    // The listed files the run changed: a file counts as changed when its text or its backup is
    // no longer as before (a run killed between putting a backup in place and replacing the
    // file changed only the backup).
    std::size_t ChangedFiles() const {
        std::set<std::string> changed;
        for (const auto& [name, bytes] : TakeSnapshot(dir / "files")) {
            const auto was = beforeBytes.find(name);
            if (name[0] != '.' && (was == beforeBytes.end() || was->second != bytes)) {
                changed.insert(name.substr(0, name.rfind('.')));
            }
        }
        return changed.size();
    }

    // Undoes the run: a line for each file it changed, and every file and backup as before.
    void UndoPutsBackEveryFile(std::size_t changed) {
        CliRun undo{{"--undo"}, dir.path()};
        undo.stateHome = state.path();
        const CliResult r = RunCli(undo);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')),
                  changed + 1)
            << r.out;
        Snapshot after = TakeSnapshotWithMetadata(dir / "files");
        const std::regex tempName(R"(\..+\.batchreplace-[A-Za-z0-9]{6})");
        std::erase_if(after, [&](const auto& e) { return std::regex_match(e.first, tempName); });
        EXPECT_EQ(after, before) << Changes(before, after);
    }

    const TempDir dir;
    const TempDir state;
    Snapshot before;
    Snapshot beforeBytes;
};

TEST_P(UndoAfterKill, PutsBackEveryFileAndBackup) {
    int logRead = -1;
    const pid_t pid = StartHeldRun(logRead);
    WaitForLines(logRead, std::chrono::steady_clock::time_point::max());
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    ::close(logRead);
    const std::size_t changed = ChangedFiles();
    ASSERT_GT(changed, 0u);
    ASSERT_LT(changed, static_cast<std::size_t>(kFiles));
    UndoPutsBackEveryFile(changed);
}

// The journal keeps the files after the batch being put in place while that batch is: a run
// killed then leaves entries for files it never reached, beyond its first batch. The undo puts
// back what the run changed and leaves those alone, and the run counts only the files it
// changed.
TEST_P(UndoAfterKill, LeavesAloneTheFilesKeptAheadOfThoseItChanged) {
    int logRead = -1;
    const pid_t pid = StartHeldRun(logRead);
    const std::string runFolder = RunFolder(state / "batchreplace/runs", 1);
    const auto keptAhead = [&] {
        const std::optional<JournalText> journal = ReadJournal(runFolder);
        return journal && journal->entries.size() > Pipeline::kBatchFiles;
    };
    // Killed once it logged files, and once the journal keeps files beyond its first batch.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    WaitForLines(logRead, until);
    while (!keptAhead() && std::chrono::steady_clock::now() < until) {
        ::usleep(1000);
    }
    const bool reached = keptAhead();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(logRead);
    ASSERT_TRUE(reached) << "no files were kept beyond the batch being put in place";
    const std::size_t changed = ChangedFiles();
    ASSERT_GT(changed, 0u);
    ASSERT_LT(changed, Pipeline::kBatchFiles);
    const std::vector<RunInfo> runs = ListRuns(state / "batchreplace/runs");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].files, changed);
    UndoPutsBackEveryFile(changed);
}

INSTANTIATE_TEST_SUITE_P(, UndoAfterKill, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithBackup" : "WithoutBackup";
                         });

}  // namespace
}  // namespace br::test
