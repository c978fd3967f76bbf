// Work that more threads only make sooner is done all the same where no thread can start: the
// walk (with git's rules, which read folders ahead, and without) and the removal of the runs a
// journal moved out of the way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "batchreplace/walk.h"
#include "engine/journal/journal_store.h"
#include "tests/support/cli_run.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thread_limit.h"

namespace br {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// As root, the thread that can start no thread runs as another user (thread_limit.h): the files
// become that user's.
void GiveToLoneUser(const std::string& path) {
    if (::getuid() != 0) {
        return;
    }
    ASSERT_EQ(::lchown(path.c_str(), test::LoneUser(), test::kNogroup), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), test::LoneUser(), test::kNogroup), 0);
    }
}

TEST(NoThreads, WalkFindsWhatItFindsWithThreads) {
    // Git reads the user's settings, which the other user must be able to reach.
    const TempDir home;
    GiveToLoneUser(home.path());
    const ScopedEnv homeEnv("HOME", home.path());
    const ScopedEnv configEnv("XDG_CONFIG_HOME", home / ".config");
    const TempDir dir;
    ASSERT_EQ(std::system(("git init -q " + dir.path()).c_str()), 0);
    WriteFile(dir / ".gitignore", "*.o\n");
    for (int f = 0; f < 12; ++f) {
        const std::string folder = dir / ("d" + std::to_string(f));
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0755), 0);
        WriteFile(folder + "/a.c", "x");
        WriteFile(folder + "/a.o", "x");
        WriteFile(folder + "/sub/b.c", "x");
    }
    // Git reads a work tree only as its owner, so the walks with threads go first.
    const WalkRules plain;
    const WalkRules git{.gitIgnores = true};
    const WalkedNames plainThreaded = WalkFolders({dir.path()}, plain);
    const WalkedNames gitThreaded = WalkFolders({dir.path()}, git);
    ASSERT_EQ(plainThreaded.files.size(), 36u);
    ASSERT_EQ(gitThreaded.files.size(), 24u);
    GiveToLoneUser(dir.path());
    const test::NoThreadStarts noThreads;
    if (!noThreads.active()) {
        GTEST_SKIP() << "the limit on threads cannot be set here";
    }
    const WalkedNames plainAlone = WalkFolders({dir.path()}, plain);
    EXPECT_EQ(plainAlone.files, plainThreaded.files);
    const WalkedNames gitAlone = WalkFolders({dir.path()}, git);
    EXPECT_EQ(gitAlone.files, gitThreaded.files);
    EXPECT_EQ(gitAlone.ignoredFiles, gitThreaded.ignoredFiles);
}

TEST(NoThreads, ExpiredRunsAreRemovedAll) {
    const TempDir dir;
    const std::string expired = dir / ".expired-7";
    ASSERT_EQ(::mkdir(expired.c_str(), 0755), 0);
    for (int i = 0; i < 40; ++i) {
        WriteFile(expired + "/" + std::to_string(i), "kept");
    }
    GiveToLoneUser(dir.path());
    {
        const test::NoThreadStarts noThreads;
        if (!noThreads.active()) {
            GTEST_SKIP() << "the limit on threads cannot be set here";
        }
        RemoveExpiredRuns(dir.path());
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace br
