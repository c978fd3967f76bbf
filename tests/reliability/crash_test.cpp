// A run killed with SIGKILL at random moments: every file is byte for byte its old or its new
// version, every backup is complete, the log printed so far names the files put in place, nothing
// is left but temporary files a user can recognise (".NAME.batchreplace-XXXXXX"), and a second run
// finishes the job and removes them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/snapshot.h"
#include "tests/support/temp_dir.h"

namespace br::test {
namespace {

constexpr int kFiles = 120;

std::string FileName(int i) {
    return "f" + std::to_string(i) + ".pas";
}
std::string BackupName(int i) {
    return "f" + std::to_string(i) + ".~pa";
}

// Every fourth file has nothing to replace: its line may wait in the log's buffer, and comes
// out at the latest with the next file put in place.
bool Changes(int i) {
    return i % 4 != 3;
}

// Files of different sizes, up to about 100 kB, so that kills land inside writes too.
const std::string& OldText(int i) {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all;
        for (int f = 0; f < kFiles; ++f) {
            std::string text;
            const int lines = 200 + (f * 397) % 3000;
            for (int k = 0; k < lines; ++k) {
                text += (Changes(f) ? "alpha " : "gamma ") + std::to_string(f) + " line " +
                        std::to_string(k) + " beta\n";
            }
            all.push_back(std::move(text));
        }
        return all;
    }();
    return texts[i];
}

// Every third file has a backup from an earlier run.
bool HasOldBackup(int i) {
    return i % 3 == 0;
}
std::string OldBackup(int i) {
    return "an earlier backup of " + FileName(i) + "\n";
}

void WriteBatch(const TempDir& dir) {
    std::string list;
    for (int i = 0; i < kFiles; ++i) {
        WriteFile(dir / FileName(i), OldText(i));
        if (HasOldBackup(i)) {
            WriteFile(dir / BackupName(i), OldBackup(i));
        }
        list += FileName(i) + "\n";
    }
    WriteFile(dir / "list", list);
}

// The new text contains no "alpha", so a second run changes only the files not yet done.
CliRun ReplaceRun(const TempDir& dir, bool backup) {
    CliRun run{
        {"--find", "alpha", "--replace", "omega", "--files-from", "list"}, dir.path(), "", false};
    if (backup) {
        run.args.push_back("--backup");
    }
    return run;
}

class KilledRun : public testing::TestWithParam<bool> {};

TEST_P(KilledRun, LeavesEveryFileOldOrNewAndEveryBackupComplete) {
    const bool backup = GetParam();
    // The new versions, and how long a whole run takes, from a run that is not disturbed.
    TempDir reference;
    WriteBatch(reference);
    const auto start = std::chrono::steady_clock::now();
    const CliResult done = RunCli(ReplaceRun(reference, backup));
    const auto runTime = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(done.exitCode, 0) << done.err;
    std::vector<std::string> newText;
    for (int i = 0; i < kFiles; ++i) {
        newText.push_back(ReadFile(reference / FileName(i)));
        ASSERT_EQ(newText.back() != OldText(i), Changes(i));
    }

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto killAfter = std::uniform_int_distribution<long long>(
        0, std::chrono::duration_cast<std::chrono::microseconds>(runTime).count());
    const std::regex tempName(R"(\.(.+)\.batchreplace-[A-Za-z0-9]{6})");

    for (int round = 0; round < 12; ++round) {
        TempDir dir;
        WriteBatch(dir);
        const TempDir logDir;
        WriteFile(logDir / "log", "");  // there even when the kill comes before the program
        const pid_t pid = StartCli(ReplaceRun(dir, backup), logDir / "log");
        const auto wait = std::chrono::microseconds(killAfter(random));
        std::this_thread::sleep_for(wait);
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        SCOPED_TRACE("killed after " + std::to_string(wait.count()) + " us");

        // The log printed so far names the files done, in order, and every file put in place
        // but the last, which may have been killed before its line.
        const std::string log = ReadFile(logDir / "log");
        int logged = 0;
        for (std::size_t at = log.find('\n'); at != std::string::npos && logged < kFiles;
             at = log.find('\n', at + 1), ++logged) {
            const std::string start = FileName(logged) + " - ";
            if (log.compare(at + 1, start.size(), start) != 0 ||
                log.find('\n', at + 1) == std::string::npos) {
                break;
            }
        }
        int done = 0;
        int placed = 0;  // one past the file put in place before the last one
        for (int last = 0; done < kFiles && ReadFile(dir / FileName(done)) == newText[done];
             ++done) {
            if (Changes(done)) {
                placed = last;
                last = done + 1;
            }
        }
        EXPECT_TRUE(placed <= logged && logged <= done)
            << done << " files as done, " << placed
            << " up to the one put in place before the last, " << logged << " logged";

        Snapshot snap = TakeSnapshot(dir.path());
        for (int i = 0; i < kFiles; ++i) {
            const std::string& file = snap[FileName(i)];
            const bool isNew = Changes(i) && file == newText[i];
            EXPECT_TRUE(isNew || file == OldText(i)) << FileName(i) << " is damaged";
            const auto saved = snap.find(BackupName(i));
            if (!backup) {
                EXPECT_EQ(saved != snap.end(), HasOldBackup(i)) << BackupName(i);
                EXPECT_TRUE(saved == snap.end() || saved->second == OldBackup(i))
                    << BackupName(i) << " changed";
            } else if (isNew) {
                ASSERT_NE(saved, snap.end()) << BackupName(i) << " is missing";
                EXPECT_TRUE(saved->second == OldText(i)) << BackupName(i) << " is damaged";
            } else if (saved != snap.end()) {
                EXPECT_TRUE(saved->second == OldText(i) ||
                            (HasOldBackup(i) && saved->second == OldBackup(i)))
                    << BackupName(i) << " is damaged";
            } else {
                EXPECT_FALSE(HasOldBackup(i)) << "the earlier " << BackupName(i) << " is lost";
            }
            snap.erase(FileName(i));
            if (saved != snap.end()) {
                snap.erase(saved);
            }
        }
        snap.erase("list");
        for (const auto& [name, bytes] : snap) {
            std::smatch m;
            EXPECT_TRUE(std::regex_match(name, m, tempName)) << "left over: " << name;
        }

        const CliResult again = RunCli(ReplaceRun(dir, backup));
        EXPECT_EQ(again.exitCode, 0) << again.err;
        // It also removed what the killed run left.
        for (const auto& [name, bytes] : TakeSnapshot(dir.path())) {
            EXPECT_FALSE(std::regex_match(name, tempName)) << "left after the second run: " << name;
        }
        for (int i = 0; i < kFiles; ++i) {
            EXPECT_EQ(ReadFile(dir / FileName(i)), newText[i]) << FileName(i);
            if (backup && Changes(i)) {
                EXPECT_EQ(ReadFile(dir / BackupName(i)), OldText(i)) << BackupName(i);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, KilledRun, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithBackup" : "WithoutBackup";
                         });

}  // namespace
}  // namespace br::test
