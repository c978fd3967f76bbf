// The journal's own flushes under power cuts, on the recording file system (recording_fs.h):
// the folders it is kept in, and the versions its lines name, are durable no later than what
// depends on them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "batchreplace/replace.h"
#include "engine/base/content_hash.h"
#include "engine/journal/journal.h"
#include "engine/journal/journal_store.h"
#include "tests/support/fs_log.h"
#include "tests/support/mounts.h"
#include "tests/support/recording_fs.h"
#include "tests/support/temp_dir.h"

namespace br::test {
namespace {

class JournalPowerCut : public testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = RecordingFs::CannotMountHere(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        for (const char* folder : {"backing", "backing/files", "mnt"}) {
            ASSERT_EQ(::mkdir((dir_ / folder).c_str(), 0755), 0);
        }
    }

    // What a power cut after the first count changes leaves, written out anew; its folder.
    std::string ImageAt(const FsLog& log, std::size_t count) {
        std::filesystem::remove_all(image_);
        WriteImage(log.Durable(count), image_);
        return image_;
    }

    TempDir dir_;
    const std::string image_ = dir_ / "image";
};

// The first run ever makes the folders of journals: a power cut right after must not lose them,
// or the journal the run flushes into them later is lost with them.
TEST_F(JournalPowerCut, FoldersMadeForTheJournalsAreDurable) {
    std::optional<RecordingFs> fs;
    try {
        fs.emplace(dir_ / "backing", dir_ / "mnt");
    } catch (const std::exception& e) {
        GTEST_SKIP() << "FUSE is unavailable: " << e.what();
    }
    ASSERT_TRUE(MakeFolders(dir_ / "mnt/state/batchreplace/runs"));
    const FsLog log = fs->Finish();
    struct stat st {};
    ASSERT_EQ(::stat((ImageAt(log, log.size()) + "/state/batchreplace/runs").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// A second batch's lines name the versions it keeps, an older backup among them: at no flush
// boundary does the journal name a kept version that is not there.
TEST_F(JournalPowerCut, LinesNameOnlyKeptVersionsThatAreThere) {
    WriteFile(dir_ / "backing/files/a.pas", "alpha\n");
    WriteFile(dir_ / "backing/files/b.pas", "alpha\n");
    WriteFile(dir_ / "backing/files/b.~pa", "an older backup of b\n");
    std::optional<RecordingFs> fs;
    try {
        fs.emplace(dir_ / "backing", dir_ / "mnt");
    } catch (const std::exception& e) {
        GTEST_SKIP() << "FUSE is unavailable: " << e.what();
    }
    const std::string files = dir_ / "mnt/files";
    const HashedFile read = *HashOfFile(files + "/a.pas");
    const HashedFile written{ContentHash{}, 5};
    {
        ReplaceJob job;
        job.findText = "alpha";
        job.replaceText = "omega";
        job.makeBackup = true;
        RunJournal journal(dir_ / "mnt/runs", job);
        journal.Keep("a.pas", files + "/a.pas", files + "/a.~pa", read, written);
        ASSERT_TRUE(journal.Sync(1));
        journal.Keep("b.pas", files + "/b.pas", files + "/b.~pa", read, written);
        ASSERT_TRUE(journal.Sync(2));
    }
    const FsLog log = fs->Finish();
    for (const std::size_t count : log.FlushBoundaries(0)) {
        const std::string runFolder = ImageAt(log, count) + "/runs/1";
        const std::optional<JournalText> journal = ReadJournal(runFolder);
        for (std::size_t i = 0; journal && i < journal->entries.size(); ++i) {
            const JournalEntry& entry = journal->entries[i];
            const std::string where = "cut after change " + std::to_string(count) + " (" +
                                      log[count - 1].Describe() + "), entry " +
                                      std::to_string(entry.number);
            EXPECT_TRUE(Exists(PreviousFile(runFolder, entry.number))) << where;
            if (entry.oldBackup.how != KeptVersion::How::None) {
                EXPECT_TRUE(Exists(OldBackupFile(runFolder, entry.number))) << where;
            }
        }
    }
}

}  // namespace
}  // namespace br::test
