// Putting a new version in place step by step, with one step made to fail at a time, and what
// a run does around the rename: a change made right before it, a folder that cannot be
// flushed, and a log line that must not come before its file is in place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/commit/commit_observer.h"
#include "engine/commit/safe_write.h"
#include "engine/run/pipeline.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_log.h"

namespace br {
namespace {

using test::Exists;
using test::HiddenVersions;
using test::ReadFile;
using test::TempDir;
using test::VectorLog;
using test::WriteFile;

// Makes the steps in failing fail, and runs placing right before each rename.
class StepFault : public CommitObserver {
  public:
    std::set<CommitStep> failing;
    std::function<void(const std::string& target)> placing;
    bool Allow(CommitStep step) override { return failing.count(step) == 0; }
    void Placing(const std::string& target) override {
        if (placing) {
            placing(target);
        }
    }
};

FileStamp StampOfFile(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return StampOf(st);
}

// a.pas in a folder of its own with the text "previous\n", and the name of its backup; with
// olderBackup, the backup of an earlier run is there already.
struct FileWithBackup {
    explicit FileWithBackup(bool olderBackup) {
        WriteFile(file, "previous\n");
        if (olderBackup) {
            WriteFile(backup, "older backup\n");
        }
    }
    TempDir dir;
    const std::string file = dir / "a.pas";
    const std::string backup = dir / "a.~pa";
};

struct StepCase {
    const char* name;
    std::set<CommitStep> failing;
    bool olderBackup;
    const char* message;  // followed by the backup's or the file's name
};

TEST(CommitSteps, AFailedStepLeavesFileBackupAndOlderBackupAsTheyWere) {
    const StepCase cases[] = {
        {"link to the backup", {CommitStep::BackupCopy}, true, "Cannot create backup "},
        {"link to the backup, no older", {CommitStep::BackupCopy}, false, "Cannot create backup "},
        {"backup into place", {CommitStep::BackupPlace}, true, "Cannot create backup "},
        {"backup into place, no older", {CommitStep::BackupPlace}, false, "Cannot create backup "},
        {"rename", {CommitStep::Place}, true, "Cannot create file "},
        {"rename, no older", {CommitStep::Place}, false, "Cannot create file "},
    };
    for (const StepCase& c : cases) {
        const FileWithBackup a(c.olderBackup);
        StepFault fault;
        fault.failing = c.failing;
        try {
            StagedFile staged(a.file, a.file, [](ByteSink& out) { out.Write("new\r\n"); });
            ASSERT_TRUE(staged.Flush());
            staged.Commit(a.backup, StampOfFile(a.file), &fault);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const Failure& f) {
            const bool aboutBackup = std::string(c.message) == "Cannot create backup ";
            EXPECT_EQ(f.what(), c.message + (aboutBackup ? a.backup : a.file)) << c.name;
        }
        EXPECT_EQ(ReadFile(a.file), "previous\n") << c.name;
        if (c.olderBackup) {
            EXPECT_EQ(ReadFile(a.backup), "older backup\n") << c.name;
        } else {
            EXPECT_FALSE(Exists(a.backup)) << c.name;
        }
        EXPECT_EQ(HiddenVersions(a.dir.path()), std::vector<std::string>()) << c.name;
    }
}

// When the rename fails and putting the older backup back fails too, the backup's name holds
// the previous version and the older backup is under a hidden name beside it.
TEST(CommitSteps, AFailedUndoLeavesTheOlderBackupUnderAHiddenName) {
    const FileWithBackup a(true);
    StepFault fault;
    fault.failing = {CommitStep::Place, CommitStep::UndoBackup};
    {
        StagedFile staged(a.file, a.file, [](ByteSink& out) { out.Write("new\r\n"); });
        ASSERT_TRUE(staged.Flush());
        EXPECT_THROW(staged.Commit(a.backup, StampOfFile(a.file), &fault), Failure);
    }
    EXPECT_EQ(ReadFile(a.file), "previous\n");
    EXPECT_EQ(ReadFile(a.backup), "previous\n");
    const std::vector<std::string> hidden = HiddenVersions(a.dir.path());
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].rfind(".a.~pa.batchreplace-", 0), 0u) << hidden[0];
    EXPECT_EQ(ReadFile(a.dir / hidden[0]), "older backup\n");
}

TEST(CommitSteps, EveryStepTakenPutsTheNewVersionAndTheBackupInPlace) {
    for (const bool olderBackup : {false, true}) {
        const FileWithBackup a(olderBackup);
        StepFault seen;
        bool filled = false;
        seen.placing = [&](const std::string& target) {
            filled = ReadFile(target) == "previous\n" && ReadFile(a.backup) == "previous\n";
        };
        StagedFile staged(a.file, a.file, [](ByteSink& out) { out.Write("new\r\n"); });
        ASSERT_TRUE(staged.Flush());
        const StagedFile::Placed placed = staged.Commit(a.backup, StampOfFile(a.file), &seen);
        EXPECT_TRUE(filled) << "the file's name or the backup was empty before the rename";
        EXPECT_FALSE(placed.changedMeanwhile);
        for (const std::string& name : placed.leftovers) {
            ASSERT_EQ(::unlink(name.c_str()), 0) << name;
        }
        EXPECT_EQ(ReadFile(a.file), "new\r\n");
        EXPECT_EQ(ReadFile(a.backup), "previous\n");
        EXPECT_EQ(HiddenVersions(a.dir.path()), std::vector<std::string>());
    }
}

// A change right before the rename gives the file back to be done again: its backup, made of
// the version read, goes too, and an older backup gets its name back, so that the file's next
// commit backs up what the file holds then.
TEST(CommitSteps, AChangeRightBeforeTheRenamePutsTheBackupBackAsItWas) {
    for (const bool olderBackup : {false, true}) {
        const FileWithBackup a(olderBackup);
        StepFault writer;
        writer.placing = [&](const std::string& target) {
            // As an editor saves: a new file under the name.
            WriteFile(a.dir / "saved", "changed\n");
            ASSERT_EQ(::rename((a.dir / "saved").c_str(), target.c_str()), 0);
        };
        StagedFile::Placed placed;
        {
            StagedFile staged(a.file, a.file, [](ByteSink& out) { out.Write("new\r\n"); });
            ASSERT_TRUE(staged.Flush());
            placed = staged.Commit(a.backup, StampOfFile(a.file), &writer);
        }
        EXPECT_TRUE(placed.changedMeanwhile);
        EXPECT_EQ(ReadFile(a.file), "changed\n");
        EXPECT_EQ(Exists(a.backup), olderBackup);
        if (olderBackup) {
            EXPECT_EQ(ReadFile(a.backup), "older backup\n");
        }
        for (const std::string& name : placed.leftovers) {
            ::unlink(name.c_str());
        }
        EXPECT_EQ(HiddenVersions(a.dir.path()), std::vector<std::string>()) << olderBackup;
    }
}

ReplaceJob Job(std::vector<std::string> files, bool backup) {
    ReplaceJob job;
    job.files = std::move(files);
    job.findText = "x";
    job.replaceText = "xx";
    job.makeBackup = backup;
    return job;
}

std::vector<std::string> MakeFiles(const TempDir& dir, int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        names.push_back(dir / ("f" + std::to_string(i) + ".txt"));
        WriteFile(names.back(), "x " + std::to_string(i) + " x\r\n");
    }
    return names;
}

// Another program appends to a file after the run's last look at it and right before the
// rename: the file is done again from the text with the appended line.
TEST(CommitInARun, AChangeRightBeforeTheRenameIsDoneAgainFromTheChangedText) {
    for (const bool backup : {false, true}) {
        TempDir dir;
        const std::vector<std::string> names = MakeFiles(dir, 100);
        StepFault writer;
        bool appended = false;
        writer.placing = [&](const std::string& target) {
            if (target == names[50] && !appended) {
                appended = true;
                WriteFile(target, "x 50 x\r\nx appended x\r\n");
            }
        };
        VectorLog log;
        RunBatch(Job(names, backup), log, nullptr, &writer);
        ASSERT_TRUE(appended);
        ASSERT_EQ(log.lines.size(), 101u);
        EXPECT_EQ(log.lines[51], names[50] + " - 4 replacement(s)") << backup;
        EXPECT_EQ(ReadFile(names[50]), "xx 50 xx\r\nxx appended xx\r\n") << backup;
        if (backup) {
            EXPECT_EQ(ReadFile(dir / "f50.~tx"), "x 50 x\r\nx appended x\r\n");
        }
        EXPECT_EQ(ReadFile(names[51]), "xx 51 xx\r\n");
        EXPECT_EQ(HiddenVersions(dir.path()), std::vector<std::string>()) << backup;
    }
}

// A folder flush that fails means the run cannot promise that its files are on disk.
TEST(CommitInARun, AFolderThatCannotBeFlushedFailsTheRun) {
    TempDir dir;
    const std::vector<std::string> names = MakeFiles(dir, 3);
    StepFault fault;
    fault.failing = {CommitStep::FolderFlush};
    VectorLog log;
    try {
        RunBatch(Job(names, false), log, nullptr, &fault);
        ADD_FAILURE() << "the run ended well";
    } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "Stream write error");
    }
    // The files whose lines came are in place; they may not be on disk.
    ASSERT_GE(log.lines.size(), 2u);
    for (std::size_t i = 1; i < log.lines.size(); ++i) {
        EXPECT_EQ(ReadFile(names[i - 1]), "xx " + std::to_string(i - 1) + " xx\r\n");
    }
}

// A run of several batches whose first folder flush fails: no file of a later batch is put in
// place, and only the files whose lines came changed.
TEST(CommitInARun, AFolderFlushThatFailsKeepsTheLaterBatchesOut) {
    for (const bool backup : {false, true}) {
        TempDir dir;
        const std::vector<std::string> names = MakeFiles(dir, 400);
        StepFault fault;
        fault.failing = {CommitStep::FolderFlush};
        VectorLog log;
        EXPECT_THROW(RunBatch(Job(names, backup), log, nullptr, &fault), Failure) << backup;
        ASSERT_GE(log.lines.size(), 2u) << backup;
        const std::size_t placed = log.lines.size() - 1;
        EXPECT_LE(placed, Pipeline::kBatchFiles) << backup;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string n = std::to_string(i);
            EXPECT_EQ(ReadFile(names[i]), i < placed ? "xx " + n + " xx\r\n" : "x " + n + " x\r\n")
                << names[i] << " " << backup;
        }
        EXPECT_EQ(HiddenVersions(dir.path()), std::vector<std::string>()) << backup;
    }
}

// A file refused for its text where it was read ahead, that another program changes before
// its turn: done from the changed text, as a run that read it only then would.
TEST(CommitInARun, ARefusedFileChangedBeforeItsTurnIsDoneFromTheChangedText) {
    const struct {
        const char* refused;
        std::string text;
    } cases[] = {
        {"long line", "x " + std::string(5000, 'y') + "\r\n"},
        {"NUL byte", std::string("x \0 x\r\n", 7)},
    };
    for (const auto& c : cases) {
        for (const bool keepGoing : {true, false}) {
            TempDir dir;
            const std::vector<std::string> names = MakeFiles(dir, 3);
            const std::string refused = dir / "refused.txt";
            WriteFile(refused, c.text);
            StepFault changer;
            changer.placing = [&](const std::string& target) {
                if (target == names[0]) {
                    WriteFile(refused, "x now fine x\r\n");
                }
            };
            ReplaceJob job = Job({names[0], refused, names[1], names[2]}, false);
            job.keepGoing = keepGoing;
            VectorLog log;
            EXPECT_NO_THROW(RunBatch(job, log, nullptr, &changer)) << c.refused;
            ASSERT_EQ(log.lines.size(), 5u) << c.refused;
            EXPECT_EQ(log.lines[2], refused + " - 2 replacement(s)") << c.refused << keepGoing;
            EXPECT_EQ(ReadFile(refused), "xx now fine xx\r\n") << c.refused << keepGoing;
            EXPECT_EQ(ReadFile(names[2]), "xx 2 xx\r\n") << c.refused << keepGoing;
        }
    }
}

// A run that keeps going takes the files after one refused for its text into the same batch and
// keeps them in the journal ahead. Changed before its turn, the refused file is done again and
// the files after it with it: the run still counts each file once, and its undo puts each back.
TEST(CommitInARun, FilesAfterARefusedOneInItsBatchAreJournalledOnceAndUndoneWhole) {
    for (const bool changed : {false, true}) {
        TempDir dir;
        const std::vector<std::string> names = MakeFiles(dir, 6);
        const std::string refused = dir / "refused.txt";
        const std::string tooLong = "x " + std::string(5000, 'y') + "\r\n";
        WriteFile(refused, tooLong);
        StepFault changer;
        changer.placing = [&](const std::string& target) {
            if (changed && target == names[0]) {
                WriteFile(refused, "x now fine x\r\n");
            }
        };
        ReplaceJob job =
            Job({names[0], refused, names[1], names[2], names[3], names[4], names[5]}, false);
        job.keepGoing = true;
        job.journalFolder = dir / "journal";
        VectorLog log;
        EXPECT_NO_THROW(RunBatch(job, log, nullptr, &changer)) << changed;
        ASSERT_EQ(log.lines.size(), 8u) << changed;
        EXPECT_EQ(log.lines[2], refused + (changed ? " - 2 replacement(s)" : " - Line too long"));
        EXPECT_EQ(ReadFile(names[5]), "xx 5 xx\r\n") << changed;

        const std::vector<RunInfo> runs = ListRuns(job.journalFolder);
        ASSERT_EQ(runs.size(), 1u) << changed;
        EXPECT_EQ(runs[0].files, changed ? 7u : 6u);
        VectorLog undoLog;
        ASSERT_NO_THROW(UndoRun({job.journalFolder, 0, false}, undoLog)) << changed;
        EXPECT_EQ(undoLog.lines.size(), changed ? 8u : 7u) << changed;
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(ReadFile(names[i]), "x " + std::to_string(i) + " x\r\n") << changed << i;
        }
        EXPECT_EQ(ReadFile(refused), changed ? "x now fine x\r\n" : tooLong);
    }
}

// Checks, at each log line, that the file it names holds its new version and its backup the
// previous one.
class CheckingLog : public VectorLog {
  public:
    explicit CheckingLog(const TempDir& dir) : dir_(dir) {}
    void Append(std::string_view line) override {
        VectorLog::Append(line);
        const std::size_t dash = line.find(" - ");
        if (dash == std::string_view::npos) {
            return;
        }
        const std::string name(line.substr(0, dash));
        const std::string i =
            name.substr(dir_.path().size() + 2, name.size() - dir_.path().size() - 6);
        if (ReadFile(name) != "xx " + i + " xx\r\n" ||
            ReadFile(BackupNameFor(name)) != "x " + i + " x\r\n") {
            early.push_back(name);
        }
    }
    std::vector<std::string> early;

  private:
    const TempDir& dir_;
};

TEST(CommitInARun, ALogLineComesOnlyOnceItsFileIsInPlace) {
    TempDir dir;
    const std::vector<std::string> names = MakeFiles(dir, 300);
    CheckingLog log(dir);
    RunBatch(Job(names, true), log);
    EXPECT_EQ(log.lines.size(), 301u);
    EXPECT_EQ(log.early, std::vector<std::string>());
}

}  // namespace
}  // namespace br
