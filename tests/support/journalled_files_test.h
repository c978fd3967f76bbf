// A test of runs that keep a journal, and their undo, over files in a folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "batchreplace/replace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_log.h"

namespace br::test {

class JournalledFilesTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(::mkdir(files.c_str(), 0755), 0); }

    // A run over the named files of the folder, journalled in journal.
    ReplaceJob Job(const std::vector<std::string>& names, std::string find = "alpha",
                   std::string replace = "omega") const {
        ReplaceJob job;
        for (const std::string& name : names) {
            job.files.push_back(Name(name));
        }
        job.findText = std::move(find);
        job.replaceText = std::move(replace);
        job.journalFolder = journal;
        return job;
    }
    UndoJob Undo(std::uint64_t run = 0, bool force = false) const {
        return UndoJob{journal, run, force};
    }
    std::string Name(const std::string& leaf) const { return files + "/" + leaf; }

    TempDir dir;
    const std::string files = dir / "files";
    std::string journal = dir / "state/batchreplace/runs";
    VectorLog log;
};

}  // namespace br::test
