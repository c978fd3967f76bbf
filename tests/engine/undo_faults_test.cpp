// The undo under the faults an outside review found: runs beside it, runs killed before their
// lines were durable, damaged journals, files that are no longer files. The rule for all: a
// change that was logged is never lost, a run that changed files can always be found and
// undone, and an undo either completes or changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/base/unique_fd.h"
#include "engine/commit/commit_observer.h"
#include "engine/commit/put_back.h"
#include "engine/commit/staged_file.h"
#include "engine/journal/journal_format.h"
#include "engine/journal/journal_store.h"
#include "tests/support/journalled_files_test.h"
#include "tests/support/snapshot.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_log.h"

namespace br {
namespace {

using test::ReadFile;
using test::TempDir;
using test::UndoFailure;
using test::VectorLog;
using test::WriteFile;
using namespace std::chrono_literals;

// Holds a run right before it puts its first file in place (or the file at target), until
// released.
class HoldAtFirstPlace : public CommitObserver {
  public:
    explicit HoldAtFirstPlace(std::string target = "") : target_(std::move(target)) {}
    void Placing(const std::string& target) override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!held_ && (target_.empty() || target == target_)) {
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
    }
    void WaitHeld() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void Release() {
        const std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::string target_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

class UndoFaults : public test::JournalledFilesTest {};

// An undo of an older run beside a run over the same files: the undo waits for the run, and
// then sees what the run changed, so that no change the run logged is lost.
TEST_F(UndoFaults, UndoBesideARunWaitsAndLosesNothingTheRunLogged) {
    WriteFile(Name("a.pas"), "alpha beta\n");
    WriteFile(Name("b.pas"), "alpha beta\n");
    ASSERT_EQ(test::RunBatchFailure(Job({"a.pas", "b.pas"}, "beta", "gamma"), log), "");

    HoldAtFirstPlace hold;
    VectorLog runLog;
    std::thread run([&] {
        RunBatch(Job({"a.pas", "b.pas"}, "alpha", "delta"), runLog, nullptr, &hold);
    });
    hold.WaitHeld();
    VectorLog undoLog;
    std::atomic<bool> undone{false};
    std::string undoFailure;
    std::thread undo([&] {
        undoFailure = UndoFailure(Undo(1), undoLog);
        undone = true;
    });
    std::this_thread::sleep_for(300ms);
    const bool undoneBeforeTheRunEnded = undone;
    hold.Release();
    run.join();
    undo.join();
    EXPECT_FALSE(undoneBeforeTheRunEnded);
    EXPECT_EQ(undoFailure, "Changed later by run 2: " + Name("a.pas") + " " + Name("b.pas"));
    EXPECT_EQ(ReadFile(Name("a.pas")), "delta gamma\r\n");
    EXPECT_EQ(ReadFile(Name("b.pas")), "delta gamma\r\n");
}

// A run started while an undo goes waits for it, and then reads the files as put back.
TEST_F(UndoFaults, RunBesideAnUndoWaitsForIt) {
    WriteFile(Name("a.pas"), "alpha beta\n");
    ASSERT_EQ(test::RunBatchFailure(Job({"a.pas"}, "beta", "gamma"), log), "");
    // Held the way an undo holds it.
    const UniqueFd lock(::open((journal + "/lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(lock);
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    std::atomic<bool> ran{false};
    std::thread run([&] {
        VectorLog runLog;
        (void)test::RunBatchFailure(Job({"a.pas"}, "alpha", "delta"), runLog);
        ran = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(ran);
    EXPECT_EQ(ReadFile(Name("a.pas")), "alpha gamma\r\n");
    ASSERT_EQ(::flock(lock.get(), LOCK_UN), 0);
    run.join();
    EXPECT_EQ(ReadFile(Name("a.pas")), "delta gamma\r\n");
}

// Two runs at once over the same files, their changes landing in one order in one file and
// the other way round in the other: each file's chain of hashes says which came last, and the
// undo of the newer run takes the older one back with it, each file along its chain.
TEST_F(UndoFaults, RunsAtOnceAreUndoneAlongEachFilesChain) {
    WriteFile(Name("a.pas"), "alpha beta\n");
    WriteFile(Name("b.pas"), "alpha beta\n");
    // Run 1 puts a.pas in place and is held before b.pas; run 2 then does b.pas and a.pas, and
    // run 1 does b.pas again over what run 2 wrote.
    HoldAtFirstPlace hold(Name("b.pas"));
    VectorLog firstLog;
    std::thread first([&] {
        RunBatch(Job({"a.pas", "b.pas"}, "beta", "gamma"), firstLog, nullptr, &hold);
    });
    hold.WaitHeld();
    ASSERT_EQ(test::RunBatchFailure(Job({"b.pas", "a.pas"}, "alpha", "delta"), log), "");
    hold.Release();
    first.join();
    ASSERT_EQ(ReadFile(Name("a.pas")), "delta gamma\r\n");
    ASSERT_EQ(ReadFile(Name("b.pas")), "delta gamma\r\n");

    log.lines.clear();
    ASSERT_EQ(UndoFailure(Undo(), log), "");
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Undo of run 2: alpha->delta");
    EXPECT_EQ(log.lines[1], "Undo of run 1: beta->gamma");
    EXPECT_EQ(ReadFile(Name("a.pas")), "alpha beta\n");
    EXPECT_EQ(ReadFile(Name("b.pas")), "alpha beta\n");
    for (const RunInfo& run : ListRuns(journal)) {
        EXPECT_TRUE(run.undone) << run.number;
    }
    EXPECT_EQ(UndoFailure(Undo(0, true), log), "No run to undo");
}

// Retention leaves the journal of a run still going alone, however many runs went meanwhile.
TEST_F(UndoFaults, RetentionKeepsTheJournalOfARunStillGoing) {
    WriteFile(Name("a.pas"), "alpha beta\n");
    WriteFile(Name("b.pas"), "alpha beta\n");
    WriteFile(Name("c.pas"), "alpha beta\n");
    HoldAtFirstPlace hold;
    std::string firstFailure = "not ended";
    std::thread first([&] {
        VectorLog firstLog;
        try {
            RunBatch(Job({"a.pas", "b.pas"}, "beta", "gamma"), firstLog, nullptr, &hold);
            firstFailure.clear();
        } catch (const Failure& failure) {
            firstFailure = failure.what();
        }
    });
    hold.WaitHeld();
    ASSERT_EQ(test::RunBatchFailure(Job({"c.pas"}, "beta", "gamma"), log), "");
    KeepNewestRuns(journal, 1);
    const bool kept = test::Exists(JournalFile(RunFolder(journal, 1)));
    hold.Release();
    first.join();
    EXPECT_TRUE(kept);
    EXPECT_EQ(firstFailure, "");
    ASSERT_EQ(UndoFailure(Undo(1), log), "");
    EXPECT_EQ(ReadFile(Name("a.pas")), "alpha beta\n");
    EXPECT_EQ(ReadFile(Name("b.pas")), "alpha beta\n");
}

// The journal's lines, each with its line end.
std::vector<std::string> JournalLines(const std::string& runFolder) {
    const std::string text = ReadFile(JournalFile(runFolder));
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end + 1 - at));
        at = end + 1;
    }
    return lines;
}

void WriteJournal(const std::string& runFolder, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
    }
    WriteFile(JournalFile(runFolder), text);
}

// The journal without its placed lines (and their sums), as a run killed before they were
// durable leaves it.
void DropPlacedLines(const std::string& runFolder) {
    std::vector<std::string> kept;
    bool dropSum = false;
    for (const std::string& line : JournalLines(runFolder)) {
        if (line.starts_with("placed\t") || (dropSum && line.starts_with("sum\t"))) {
            dropSum = !dropSum;
            continue;
        }
        kept.push_back(line);
    }
    WriteJournal(runFolder, kept);
}

// A run whose placed lines were lost is found by the hashes its entries hold: listed with its
// files, and the one an undo takes back, not the run before it.
TEST_F(UndoFaults, RunWithoutPlacedLinesIsFoundByItsHashes) {
    WriteFile(Name("a.pas"), "alpha beta\n");
    WriteFile(Name("b.pas"), "alpha beta\n");
    ASSERT_EQ(test::RunBatchFailure(Job({"a.pas", "b.pas"}, "beta", "gamma"), log), "");
    ASSERT_EQ(test::RunBatchFailure(Job({"a.pas", "b.pas"}, "alpha", "delta"), log), "");
    DropPlacedLines(RunFolder(journal, 2));

    const std::vector<RunInfo> runs = ListRuns(journal);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].number, 2u);
    EXPECT_EQ(runs[0].files, 2u);
    log.lines.clear();
    ASSERT_EQ(UndoFailure(Undo(), log), "");
    EXPECT_EQ(log.lines.front(), "Undo of run 2: alpha->delta");
    EXPECT_EQ(ReadFile(Name("a.pas")), "alpha gamma\r\n");
    EXPECT_EQ(ReadFile(Name("b.pas")), "alpha gamma\r\n");
}

// Killed after its backup was made and before the file was swapped: the file is as read, its
// backup's name holds that version too, and the older backup is in the journal alone. The run
// is still found, and its undo gives the older backup back.
TEST_F(UndoFaults, RunKilledBetweenBackupAndSwapIsFoundAndGivesTheOlderBackupBack) {
    WriteFile(Name("a.pas"), "alpha beta\n");
    ReplaceJob first = Job({"a.pas"}, "beta", "gamma");
    first.makeBackup = true;
    ASSERT_EQ(test::RunBatchFailure(first, log), "");
    const std::string read = ReadFile(Name("a.pas"));
    const std::string olderBackup = ReadFile(Name("a.~pa"));
    ReplaceJob second = Job({"a.pas"}, "alpha", "delta");
    second.makeBackup = true;
    ASSERT_EQ(test::RunBatchFailure(second, log), "");
    // The state of the cut: the file as it was read, the backup made from it.
    WriteFile(Name("a.pas"), read);
    ASSERT_EQ(ReadFile(Name("a.~pa")), read);
    DropPlacedLines(RunFolder(journal, 2));

    const std::vector<RunInfo> runs = ListRuns(journal);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].files, 1u);
    log.lines.clear();
    ASSERT_EQ(UndoFailure(Undo(), log), "");
    EXPECT_EQ(log.lines.front(), "Undo of run 2: alpha->delta");
    EXPECT_EQ(ReadFile(Name("a.pas")), read);
    EXPECT_EQ(ReadFile(Name("a.~pa")), olderBackup);
}

// A power cut in a later batch can leave its lines on disk but not the versions they keep:
// an entry never placed, its file and backup as before the run, its older backup not there.
// The undo leaves that entry alone and takes back the rest of the run.
TEST_F(UndoFaults, EntryNeverPlacedWhoseOlderBackupIsMissingIsLeftAlone) {
    for (const char* name : {"a", "b"}) {
        WriteFile(Name(std::string(name) + ".pas"), "alpha beta\n");
        WriteFile(Name(std::string(name) + ".~pa"), std::string("an older backup of ") + name);
    }
    const test::Snapshot before = test::TakeSnapshot(files);
    ReplaceJob job = Job({"a.pas", "b.pas"}, "beta", "gamma");
    job.makeBackup = true;
    ASSERT_EQ(test::RunBatchFailure(job, log), "");
    const std::string runFolder = RunFolder(journal, 1);
    const std::optional<JournalText> text = ReadJournal(runFolder);
    ASSERT_TRUE(text);
    const auto b = std::find_if(text->entries.begin(), text->entries.end(),
                                [&](const JournalEntry& e) { return e.target == Name("b.pas"); });
    ASSERT_NE(b, text->entries.end());
    ASSERT_NE(b->oldBackup.how, KeptVersion::How::None);
    // The state of the cut: b.pas as before the run, and nothing of its entry but the line.
    for (const std::string& path :
         {Name("b.pas"), Name("b.~pa"), PreviousFile(runFolder, b->number),
          OldBackupFile(runFolder, b->number)}) {
        ASSERT_EQ(::unlink(path.c_str()), 0) << path;
    }
    WriteFile(Name("b.pas"), "alpha beta\n");
    WriteFile(Name("b.~pa"), "an older backup of b");
    DropPlacedLines(runFolder);

    const std::vector<RunInfo> runs = ListRuns(journal);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].files, 1u);
    ASSERT_EQ(UndoFailure(Undo(), log), "");
    EXPECT_EQ(test::TakeSnapshot(files), before);
}

// A file kept and then done again in its turn (another program touched it, its text the same)
// has two entries of the same versions, the first never placed: the run still counts it once,
// and its undo puts it back once.
TEST_F(UndoFaults, FileKeptTwiceWithTheSameVersionsCountsOnce) {
    WriteFile(Name("a.pas"), "alpha beta\n");
    WriteFile(Name("b.pas"), "alpha beta\n");
    const test::Snapshot before = test::TakeSnapshot(files);
    ASSERT_EQ(test::RunBatchFailure(Job({"a.pas", "b.pas"}, "beta", "gamma"), log), "");
    const std::string runFolder = RunFolder(journal, 1);
    const std::optional<JournalText> text = ReadJournal(runFolder);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->entries.size(), 2u);
    // Entry 1 becomes a's first keep, never placed; 2 its keep in its turn, 3 b's.
    JournalEntry unplaced = text->entries[0];
    JournalEntry again = text->entries[0];
    JournalEntry b = text->entries[1];
    again.number = 2;
    b.number = 3;
    ASSERT_EQ(::rename(PreviousFile(runFolder, 2).c_str(), PreviousFile(runFolder, 3).c_str()), 0);
    ASSERT_EQ(::link(PreviousFile(runFolder, 1).c_str(), PreviousFile(runFolder, 2).c_str()), 0);
    WriteJournal(runFolder, {WithSum(FormatHeader(text->header)), WithSum(FormatEntry(unplaced)),
                             WithSum(FormatEntry(again)), WithSum(FormatEntry(b)),
                             WithSum(FormatPlaced(2, 0)), WithSum(FormatPlaced(3, 0))});

    const std::vector<RunInfo> runs = ListRuns(journal);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].files, 2u);
    log.lines.clear();
    ASSERT_EQ(UndoFailure(Undo(), log), "");
    EXPECT_EQ(test::TakeSnapshot(files), before);
}

// Two characters of an entry's hash changed: the undo names the journal and the line, and
// changes nothing, instead of undoing the files before it and marking the run undone.
TEST_F(UndoFaults, DamagedJournalLineRefusesTheUndoAndChangesNothing) {
    for (const char* name : {"a.pas", "b.pas", "c.pas"}) {
        WriteFile(Name(name), "alpha beta\n");
    }
    ASSERT_EQ(test::RunBatchFailure(Job({"a.pas", "b.pas", "c.pas"}, "beta", "gamma"), log), "");
    const std::string runFolder = RunFolder(journal, 1);
    std::vector<std::string> lines = JournalLines(runFolder);
    std::size_t second = 0;
    while (!lines[second].starts_with("file\t2\t")) {
        ++second;
    }
    // The sixth field: the new version's hash.
    std::size_t hash = 0;
    for (int field = 0; field < 5; ++field) {
        hash = lines[second].find('\t', hash) + 1;
    }
    ASSERT_GT(hash, 0u);
    lines[second][hash] = lines[second][hash] == 'a' ? 'b' : 'a';
    lines[second][hash + 1] = lines[second][hash + 1] == 'c' ? 'd' : 'c';
    WriteJournal(runFolder, lines);
    const test::Snapshot before = test::TakeSnapshotWithMetadata(files);

    EXPECT_EQ(UndoFailure(Undo(), log), "Cannot read file " + JournalFile(runFolder) + ": line " +
                                            std::to_string(second + 1) + " is damaged");
    EXPECT_EQ(test::TakeSnapshotWithMetadata(files), before);
    EXPECT_FALSE(ListRuns(journal).front().undone);
}

// Journals written before lines had sums, and a journal whose last write was cut short, undo
// as before.
TEST_F(UndoFaults, JournalWithoutSumsOrCutShortStillUndoes) {
    struct Case {
        const char* name;
        void (*change)(std::vector<std::string>&);
    };
    const Case cases[] = {
        {"without sums",
         [](std::vector<std::string>& lines) {
             std::erase_if(lines, [](const std::string& l) { return l.starts_with("sum\t"); });
         }},
        {"last sum cut short", [](std::vector<std::string>& lines) { lines.back().resize(5); }},
        {"last sum missing", [](std::vector<std::string>& lines) { lines.pop_back(); }},
        {"last line torn",
         [](std::vector<std::string>& lines) { lines[lines.size() - 2][3] = 'X'; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Name("a.pas"), "alpha beta\n");
        WriteFile(Name("b.pas"), "alpha beta\n");
        ASSERT_EQ(test::RunBatchFailure(Job({"a.pas", "b.pas"}, "beta", "gamma"), log), "");
        const std::string runFolder = RunFolder(journal, ListRuns(journal).front().number);
        std::vector<std::string> lines = JournalLines(runFolder);
        c.change(lines);
        WriteJournal(runFolder, lines);
        EXPECT_EQ(UndoFailure(Undo(), log), "");
        EXPECT_EQ(ReadFile(Name("a.pas")), "alpha beta\n");
        EXPECT_EQ(ReadFile(Name("b.pas")), "alpha beta\n");
    }
}

// A file of the run replaced by a folder: also a forced undo fails before it puts back any
// file, and the run stays to be undone.
TEST_F(UndoFaults, ForcedUndoChecksEveryFileBeforeTheFirstPutBack) {
    WriteFile(Name("a.pas"), "alpha beta\n");
    WriteFile(Name("b.pas"), "alpha beta\n");
    ASSERT_EQ(test::RunBatchFailure(Job({"a.pas", "b.pas"}, "beta", "gamma"), log), "");
    ASSERT_EQ(::unlink(Name("a.pas").c_str()), 0);
    ASSERT_EQ(::mkdir(Name("a.pas").c_str(), 0755), 0);
    const test::Snapshot before = test::TakeSnapshotWithMetadata(files);

    log.lines.clear();
    EXPECT_EQ(UndoFailure(Undo(0, true), log), "Cannot create file " + Name("a.pas"));
    EXPECT_EQ(test::TakeSnapshotWithMetadata(files), before);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(ListRuns(journal).front().undone);
}

// A file of the run replaced by a link to a device that never ends: the undo sees a changed
// file and refuses at once (a child process, so that a hang fails the test instead of
// holding it).
TEST_F(UndoFaults, LinkToADeviceCountsAsChangedAndTheUndoEnds) {
    WriteFile(Name("a.pas"), "alpha beta\n");
    ASSERT_EQ(test::RunBatchFailure(Job({"a.pas"}, "beta", "gamma"), log), "");
    ASSERT_EQ(::unlink(Name("a.pas").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", Name("a.pas").c_str()), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        VectorLog childLog;
        _exit(UndoFailure(Undo(), childLog) == "Changed since run 1: " + Name("a.pas") ? 0 : 1);
    }
    int status = 0;
    for (int waited = 0; waited < 200 && ::waitpid(child, &status, WNOHANG) == 0; ++waited) {
        std::this_thread::sleep_for(50ms);
    }
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the undo did not end in 10 s";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A stop asked for before the undo puts anything back ends it with nothing changed.
TEST_F(UndoFaults, StoppedUndoChangesNothing) {
    WriteFile(Name("a.pas"), "alpha beta\n");
    ASSERT_EQ(test::RunBatchFailure(Job({"a.pas"}, "beta", "gamma"), log), "");
    StopRequest stop;
    stop.Request();
    UndoJob job = Undo();
    job.stop = &stop;
    EXPECT_THROW(UndoRun(job, log), UndoStopped);
    EXPECT_EQ(ReadFile(Name("a.pas")), "alpha gamma\r\n");
    EXPECT_FALSE(ListRuns(journal).front().undone);
}

// A stop asked for while the undo waits for a run ends it with nothing changed.
TEST_F(UndoFaults, UndoStoppedWhileWaitingChangesNothing) {
    WriteFile(Name("a.pas"), "alpha beta\n");
    ASSERT_EQ(test::RunBatchFailure(Job({"a.pas"}, "beta", "gamma"), log), "");
    // Held the way a run holds it.
    const UniqueFd lock(::open((journal + "/lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(lock);
    ASSERT_EQ(::flock(lock.get(), LOCK_SH), 0);
    StopRequest stop;
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.Request();
    });
    UndoJob job = Undo();
    job.stop = &stop;
    EXPECT_THROW(UndoRun(job, log), UndoStopped);
    stopper.join();
    EXPECT_EQ(ReadFile(Name("a.pas")), "alpha gamma\r\n");
    EXPECT_FALSE(ListRuns(journal).front().undone);
}

// A version kept as a copy (the journal on another file system) comes back with its
// security.capability, which writing the contents or chown would clear.
TEST_F(UndoFaults, PutBackOfACopyKeepsTheFileCapabilities) {
    const std::string kept = dir / "kept";
    WriteFile(kept, "the kept version\n");
    WriteFile(Name("a.pas"), "the version in place\n");
    // Version 2 capabilities: cap_net_bind_service permitted and effective.
    const std::uint32_t caps[5] = {0x02000001, 1u << 10, 0, 0, 0};
    if (::setxattr(kept.c_str(), "security.capability", caps, sizeof caps, 0) != 0) {
        GTEST_SKIP() << "file capabilities cannot be set here (root on a file system with them)";
    }
    PutBack(KeptFile{kept, false, 0755, ::geteuid(), ::getegid(), 1'000'000'000}, Name("a.pas"),
            Name("a.pas"));
    EXPECT_EQ(ReadFile(Name("a.pas")), "the kept version\n");
    std::uint32_t got[5] = {};
    EXPECT_EQ(::getxattr(Name("a.pas").c_str(), "security.capability", got, sizeof got),
              static_cast<ssize_t>(sizeof caps));
    EXPECT_EQ(std::vector<std::uint32_t>(got, got + 5), std::vector<std::uint32_t>(caps, caps + 5));
}

// A folder moved while a new version waits in it: the temporary file still goes with the
// staged file, from where the folder is now.
TEST_F(UndoFaults, TemporaryGoesAlsoFromAFolderMovedMeanwhile) {
    ASSERT_EQ(::mkdir(Name("sub").c_str(), 0755), 0);
    WriteFile(Name("sub/a.pas"), "alpha\n");
    {
        const StagedFile staged(Name("sub/a.pas"), "a.pas",
                                [](ByteSink& out) { out.Write("omega\n"); });
        ASSERT_EQ(::rename(Name("sub").c_str(), Name("moved").c_str()), 0);
    }
    EXPECT_EQ(test::TakeSnapshot(Name("moved")), (test::Snapshot{{"a.pas", "alpha\n"}}));
}

}  // namespace
}  // namespace br
