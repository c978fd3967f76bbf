// Which names are taken for temporary files of this program, and which of those go as stale.
#include "engine/commit/stale_temporaries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/unique_fd.h"
#include "engine/commit/safe_write.h"
#include "tests/support/temp_dir.h"

namespace br {
namespace {

using test::Exists;
using test::TempDir;
using test::WriteFile;

// Checks the clean-up of leftover temporary files in three steps: by name, by state and by folder.
// TemporaryNameOwner is given bare names and needs no file. RemoveIfStale gets one path in a fresh
// folder, and both its answer and what is left on disk are checked. RemoveFor is given a file and
// its backup and must tell their leftovers from similar names beside them.
TEST(TemporaryNameOwner, NamesTheFileOnlyForNamesMadeLikeOurs) {
    // An empty owner means that the name is not taken for a temporary. The third name holds the
    // infix twice and the last one counts: without the first dot and the last 20 characters,
    // ".batchreplace-k3Xq9Z" remains.
    const struct {
        const char* leaf;
        const char* owner;
    } cases[] = {
        {".unit1.pas.batchreplace-k3Xq9Z", "unit1.pas"},
        {".unit1.~pa.batchreplace-000000", "unit1.~pa"},
        {"..batchreplace-k3Xq9Z.batchreplace-abcdef", ".batchreplace-k3Xq9Z"},
        {"unit1.pas.batchreplace-k3Xq9Z", ""},    // no dot in front
        {".unit1.pas.batchreplace-k3Xq9", ""},    // five random characters
        {".unit1.pas.batchreplace-k3Xq9Zz", ""},  // seven
        {".unit1.pas.batchreplace-k3X-9Z", ""},   // not a letter or digit
        {".unit1.pas.batchreplace_k3Xq9Z", ""},   // another infix
        {"..batchreplace-k3Xq9Z", ""},            // no name
        {".unit1.pas", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TemporaryNameOwner(c.leaf), c.owner) << c.leaf;
    }
}

class RemoveIfStaleTest : public testing::Test {
  protected:
    TempDir dir_;
    // Built from dir_, so it must be declared after it: members are initialized in the order of
    // their declaration.
    std::string name_ = dir_ / ".a.pas.batchreplace-abcdef";
};

TEST_F(RemoveIfStaleTest, RemovesAFileWhoseLockIsFree) {
    WriteFile(name_, "left by a killed run");
    EXPECT_TRUE(RemoveIfStale(name_));
    EXPECT_FALSE(Exists(name_));
}

TEST_F(RemoveIfStaleTest, KeepsAFileThatALiveRunHolds) {
    WriteFile(name_, "staged");
    const UniqueFd held(::open(name_.c_str(), O_WRONLY | O_CLOEXEC));
    // A flock lock belongs to the open file description, so another open of the same path
    // conflicts with it even in this process, and no second process is needed.
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    EXPECT_FALSE(RemoveIfStale(name_));
    EXPECT_TRUE(Exists(name_));
}

TEST_F(RemoveIfStaleTest, KeepsWhatIsNoRegularFile) {
    // Opening a FIFO can block until its other end is opened, so a removal that waited there would
    // hang this test.
    ASSERT_EQ(::mkfifo(name_.c_str(), 0600), 0);
    EXPECT_FALSE(RemoveIfStale(name_));
    const std::string link = dir_ / ".b.pas.batchreplace-abcdef";
    WriteFile(dir_ / "b.pas", "the user's");
    // The link leads to a regular file that nobody locks, so a check that followed it would take
    // the link for stale.
    ASSERT_EQ(::symlink("b.pas", link.c_str()), 0);
    EXPECT_FALSE(RemoveIfStale(link));
    const std::string folder = dir_ / ".c.pas.batchreplace-abcdef";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_FALSE(RemoveIfStale(folder));
    EXPECT_TRUE(Exists(name_) && Exists(link) && Exists(folder) && Exists(dir_ / "b.pas"));
}

TEST(StaleTemporaries, RemovesOnlyThoseOfTheFileAndItsBackup) {
    TempDir dir;
    // The third name belongs to the backup, and goes only because RemoveFor is given that path as
    // well.
    const std::string ours[] = {".a.pas.batchreplace-abcdef", ".a.pas.batchreplace-123456",
                                ".a.~pa.batchreplace-abcdef"};
    const std::string others[] = {".b.pas.batchreplace-abcdef", ".a.pas.batchreplace-abc",
                                  "a.pas.batchreplace-abcdef", "a.pas", "a.~pa"};
    for (const std::string& leaf : ours) {
        WriteFile(dir / leaf, "stale");
    }
    for (const std::string& leaf : others) {
        WriteFile(dir / leaf, "kept");
    }
    StaleTemporaries stale;
    stale.RemoveFor(dir / "a.pas", dir / "a.~pa");
    for (const std::string& leaf : ours) {
        EXPECT_FALSE(Exists(dir / leaf)) << leaf;
    }
    for (const std::string& leaf : others) {
        EXPECT_TRUE(Exists(dir / leaf)) << leaf;
    }
}

// A thread that found a folder with nothing left to remove passes its later files there
// without the lock, but not before the last stale temporary in it went.
TEST(StaleTemporaries, AFolderPassesOnlyOnceNothingIsLeftInIt) {
    TempDir dir;
    TempDir other;
    WriteFile(dir / ".a.pas.batchreplace-abcdef", "stale");
    WriteFile(dir / ".b.pas.batchreplace-abcdef", "stale");
    StaleTemporaries stale;
    std::string clean;
    stale.RemoveFor(dir / "a.pas", dir / "a.~pa", &clean);
    EXPECT_EQ(clean, "");  // b.pas's is still there
    stale.RemoveFor(other / "c.pas", other / "c.~pa", &clean);
    EXPECT_EQ(clean, other.path());
    stale.RemoveFor(dir / "b.pas", dir / "b.~pa", &clean);
    EXPECT_FALSE(Exists(dir / ".a.pas.batchreplace-abcdef"));
    EXPECT_FALSE(Exists(dir / ".b.pas.batchreplace-abcdef"));
    EXPECT_EQ(clean, dir.path());
}

// A file whose name is too long to keep whole in a temporary name.
TEST(StaleTemporaries, FindsThoseOfAFileWithALongName) {
    TempDir dir;
    const std::string file(250, 'x');
    // Whole, the name would have 1 + 250 + 20 = 271 bytes, more than the 255 that common Linux
    // file systems allow. The file itself is never created here, only its leftover.
    const std::string leaf = "." + file.substr(0, kTempNameKept) + ".batchreplace-abcdef";
    WriteFile(dir / leaf, "stale");
    StaleTemporaries stale;
    stale.RemoveFor(dir / file, dir / (file + ".~"));
    EXPECT_FALSE(Exists(dir / leaf));
}

// The staging threads share one: however they meet the folders (one lists a folder while the
// others come to its files), each file's stale temporaries go, and a live run's stay.
TEST(StaleTemporaries, SharedByThreadsRemovesThoseOfEveryFile) {
    TempDir dir;
    constexpr int kFolders = 3;
    constexpr int kFiles = 64;
    constexpr int kThreads = 8;
    const auto folder = [&](int f) { return dir / ("d" + std::to_string(f)); };
    const auto file = [&](int f, int n, const char* ext = ".pas") {
        return folder(f) + "/f" + std::to_string(n) + ext;
    };
    const auto temporary = [&](int f, int n, const char* ext, const char* tail) {
        return folder(f) + "/.f" + std::to_string(n) + ext + ".batchreplace-" + tail;
    };
    std::vector<UniqueFd> held;
    for (int f = 0; f < kFolders; ++f) {
        ASSERT_EQ(::mkdir(folder(f).c_str(), 0700), 0);
        for (int n = 0; n < kFiles; ++n) {
            WriteFile(file(f, n), "text");
            WriteFile(temporary(f, n, ".pas", "abcdef"), "stale");
            WriteFile(temporary(f, n, ".~pa", "abcdef"), "stale backup");
            WriteFile(temporary(f, n, ".pas", "live00"), "staged");
            held.emplace_back(
                ::open(temporary(f, n, ".pas", "live00").c_str(), O_WRONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(held.back().get(), LOCK_EX), 0);
        }
    }
    StaleTemporaries stale;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
        // Each thread takes every kThreads-th file of the list, as staging threads do.
        threads.emplace_back([&, k] {
            start.arrive_and_wait();
            for (int i = k; i < kFolders * kFiles; i += kThreads) {
                const int f = i / kFiles;
                const int n = i % kFiles;
                stale.RemoveFor(file(f, n), file(f, n, ".~pa"));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int f = 0; f < kFolders; ++f) {
        for (int n = 0; n < kFiles; ++n) {
            EXPECT_FALSE(Exists(temporary(f, n, ".pas", "abcdef"))) << f << " " << n;
            EXPECT_FALSE(Exists(temporary(f, n, ".~pa", "abcdef"))) << f << " " << n;
            EXPECT_TRUE(Exists(temporary(f, n, ".pas", "live00"))) << f << " " << n;
            EXPECT_TRUE(Exists(file(f, n)));
        }
    }
}

}  // namespace
}  // namespace br
