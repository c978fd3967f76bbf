// A batch of files kept in the journal at once: their versions kept on several threads, their
// lines written in the batch's order, and nothing kept after a file that could not be.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/journal/journal.h"
#include "engine/journal/journal_store.h"
#include "tests/support/temp_dir.h"

namespace br {
namespace {

using test::Exists;
using test::TempDir;
using test::WriteFile;

TEST(JournalBatch, LinesFollowTheBatchAndStopAtTheFirstFileNotKept) {
    TempDir dir;
    TempDir journalDir;
    ReplaceJob job;
    job.findText = "x";
    job.replaceText = "y";
    RunJournal journal(journalDir.path(), job);
    const std::string run = std::filesystem::path(journal.Path()).parent_path();

    // The fourth file is missing: its version cannot be kept.
    const std::vector<std::string> names = {"a", "b", "c", "gone", "e", "f"};
    for (const std::string& name : names) {
        if (name != "gone") {
            WriteFile(dir / name, "x\n");
        }
    }
    const std::size_t first = journal.Reserve(names.size());
    std::vector<RunJournal::Pending> batch(names.size());
    {
        // Kept on threads of their own, the last ones first.
        std::vector<std::thread> threads;
        for (std::size_t k = names.size(); k-- > 0;) {
            threads.emplace_back([&, k] {
                batch[k] = journal.KeepAs(first + k, names[k], dir / names[k], "", {}, {});
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    EXPECT_EQ(journal.Record(batch), 3u);
    EXPECT_TRUE(batch[3].failure);
    for (std::size_t k = 0; k < names.size(); ++k) {
        EXPECT_EQ(Exists(PreviousFile(run, first + k)), k < 3) << names[k];
    }
    // The next file takes the number that failed: numbers follow one another.
    WriteFile(dir / "g", "x\n");
    EXPECT_EQ(journal.Keep("g", dir / "g", "", {}, {}), first + 3);

    const std::optional<JournalText> text = ReadJournal(run);
    ASSERT_TRUE(text);
    std::vector<std::string> kept;
    for (const JournalEntry& entry : text->entries) {
        kept.push_back(entry.name);
        EXPECT_EQ(entry.number, kept.size());
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"a", "b", "c", "g"}));
}

}  // namespace
}  // namespace br
