// A file's turn through the job's steps, one file at a time as the pipeline takes them: the stage
// each step reaches, and what is on disk at each.
#include "engine/run/file_job.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/journal/journal.h"
#include "engine/run/file_turn.h"
#include "tests/support/temp_dir.h"

namespace br {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Takes one file through FileJob by hand, checking the FileTurn it hands back and the bytes on
// disk between steps. A full pass goes Read, Flush on the staged version, KeepAll, Commit,
// Remember. No pipeline runs here, so the tests set the stage to Durable themselves after a flush.
// The journal gets a temporary folder apart from the file's, and tests that need no journal pass a
// null one.
class FileJobTest : public testing::Test {
  protected:
    ReplaceJob Job(const std::string& text) {
        WriteFile(dir_ / "a.txt", text);
        ReplaceJob job;
        job.files = {dir_ / "a.txt"};
        job.findText = "x";
        job.replaceText = "y";
        job.skipBinary = {true};
        return job;
    }
    TempDir dir_;
    TempDir journalDir_;
};

TEST_F(FileJobTest, ReadGivesTheStageTheFileReaches) {
    struct Case {
        const char* what;
        std::string text;
        bool dryRun;
        Stage stage;
        std::size_t count;
    };
    // The binary text gives its length of 3, as a plain literal would end at the NUL and hold just
    // "x". The dry run still counts both matches of "x x", but stops at Read.
    const Case cases[] = {
        {"a replacement", "x x\r\n", false, Stage::Staged, 2},
        {"a replacement in a dry run", "x x\r\n", true, Stage::Read, 2},
        {"no replacement", "none\r\n", false, Stage::Read, 0},
        {"binary, left out", std::string("x\0x", 3), false, Stage::Skipped, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplaceJob job = Job(c.text);
        job.dryRun = c.dryRun;
        FileJob fileJob(job, nullptr, nullptr);
        const FileTurn turn = fileJob.Read(0, job.files[0]);
        EXPECT_EQ(turn.stage, c.stage);
        EXPECT_EQ(turn.count, c.count);
        EXPECT_EQ(turn.index, 0u);
        EXPECT_EQ(turn.staged != nullptr, c.stage == Stage::Staged);
        EXPECT_EQ(ReadFile(job.files[0]), c.text);
    }
}

TEST_F(FileJobTest, CommitPutsInPlaceOnlyWhatIsDurableAndJournaled) {
    ReplaceJob job = Job("x\r\n");
    job.makeBackup = true;
    const std::string backup = dir_ / "a.~tx";
    RunJournal journal(journalDir_.path(), job);
    FileJob fileJob(job, &journal, nullptr);
    FileTurn turn = fileJob.Read(0, job.files[0]);
    ASSERT_EQ(turn.stage, Stage::Staged);
    ASSERT_TRUE(turn.backup);
    EXPECT_EQ(turn.backup->name, backup);
    EXPECT_FALSE(turn.backup->older);

    // Not flushed yet: refused, and nothing changes.
    std::set<std::string> folders;
    // Caught by hand rather than with EXPECT_THROW, so that the message can be compared too.
    try {
        fileJob.Commit(turn, folders);
        ADD_FAILURE() << "a new version not on disk was put in place";
    } catch (const Failure& failure) {
        EXPECT_STREQ(failure.what(), "Stream write error");
    }
    EXPECT_EQ(turn.stage, Stage::Staged);
    EXPECT_EQ(ReadFile(job.files[0]), "x\r\n");
    EXPECT_FALSE(Exists(backup));
    EXPECT_TRUE(folders.empty());

    // Flushed, but the journal keeps nothing of it yet: the run must end.
    ASSERT_TRUE(turn.staged->Flush());
    turn.stage = Stage::Durable;
    EXPECT_THROW(fileJob.Commit(turn, folders), JournalFailure);
    EXPECT_EQ(ReadFile(job.files[0]), "x\r\n");

    fileJob.KeepAll({&turn});
    ASSERT_TRUE(turn.journalEntry);
    // Set again so that Commit starts from Durable, whatever stage the refused commit and KeepAll
    // left behind.
    turn.stage = Stage::Durable;
    fileJob.Commit(turn, folders);
    EXPECT_EQ(turn.stage, Stage::Placed);
    EXPECT_EQ(ReadFile(job.files[0]), "y\r\n");
    EXPECT_EQ(ReadFile(backup), "x\r\n");
    // The new version and the backup lie in the same folder, so the set holds one entry.
    EXPECT_EQ(folders, std::set<std::string>{dir_.path()});
    fileJob.Remember(turn);

    // The same file once more: the backup made is not made again.
    FileTurn second = fileJob.Read(0, job.files[0]);
    EXPECT_EQ(second.stage, Stage::Read);  // nothing left to replace
    // Puts an "x" back, so that the next turn has something to replace and needs a backup again.
    WriteFile(job.files[0], "x\r\n");
    second = fileJob.ReadAgain(0, job.files[0]);
    ASSERT_TRUE(second.backup);
    // Was false in the first turn, when no a.~tx existed; the commit above has made one since.
    EXPECT_TRUE(second.backup->older);
    EXPECT_THROW(fileJob.Admit(second), Failure);
}

TEST_F(FileJobTest, FileChangedAfterItWasReadNeedsItsTurnAgain) {
    const ReplaceJob job = Job("x\r\n");
    FileJob fileJob(job, nullptr, nullptr);
    FileTurn turn = fileJob.Read(0, job.files[0]);
    ASSERT_EQ(turn.stage, Stage::Staged);
    EXPECT_FALSE(fileJob.NeedsAgain(turn));
    // Flushed and marked Durable, so that the change to the file is what keeps Commit from placing
    // it, not an unflushed version.
    ASSERT_TRUE(turn.staged->Flush());
    turn.stage = Stage::Durable;

    // Grows the file from 3 bytes to 12, so the change shows in more than the modification time.
    WriteFile(job.files[0], "x, changed\r\n");
    EXPECT_TRUE(fileJob.NeedsAgain(turn));
    std::set<std::string> folders;
    (void)fileJob.Commit(turn, folders);
    EXPECT_NE(turn.stage, Stage::Placed);
    EXPECT_EQ(ReadFile(job.files[0]), "x, changed\r\n");
}

}  // namespace
}  // namespace br
