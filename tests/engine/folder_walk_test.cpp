#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "batchreplace/replace.h"
#include "tests/support/temp_dir.h"

namespace br {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(FilesBelow, GivesFilesBeforeFoldersSortedAndLeavesOutHiddenNamesAndLinks) {
    const TempDir dir;
    for (const char* folder : {"b", "a", "a/z", ".hidden", ".git", "B"}) {
        ASSERT_EQ(::mkdir((dir / folder).c_str(), 0755), 0);
    }
    for (const char* file :
         {"b/2", "b/1", "a/z/x", "a/y", "Z", "c", ".dot", ".hidden/h", ".git/config", "B/b"}) {
        WriteFile(dir / file, "x");
    }
    ASSERT_EQ(::symlink("c", (dir / "link").c_str()), 0);
    // Leads back to its own folder a, so a walk that followed it would go round in a loop.
    ASSERT_EQ(::symlink(".", (dir / "a/loop").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    // Capitals sort before small letters, by byte value: Z before c, and folder B before a.
    const std::vector<std::string> plain = {dir / "Z",     dir / "c",   dir / "B/b", dir / "a/y",
                                            dir / "a/z/x", dir / "b/1", dir / "b/2"};
    EXPECT_EQ(FilesBelow(dir.path(), {}), plain);

    // Asking for hidden names adds .dot and .hidden/h, but .git/config stays out.
    const std::vector<std::string> hidden = {dir / ".dot",      dir / "Z",   dir / "c",
                                             dir / ".hidden/h", dir / "B/b", dir / "a/y",
                                             dir / "a/z/x",     dir / "b/1", dir / "b/2"};
    EXPECT_EQ(FilesBelow(dir.path(), {.hidden = true}), hidden);
    EXPECT_EQ(FilesBelow(dir / "nope", {}), std::vector<std::string>{});
}

// For a list shown before any run, a walk can leave out the binary files itself.
TEST(WalkFolders, LeavesOutBinaryFilesWhenTheRulesSaySo) {
    const TempDir dir;
    WriteFile(dir / "a.pas", "unit\n");
    WriteFile(dir / "logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    // The NUL comes after 8192 other bytes, too late for the file to count as binary.
    WriteFile(dir / "late.pas", std::string(8192, '\n') + '\0');
    const WalkedNames plain = WalkFolders({dir.path()}, {});
    EXPECT_EQ(plain.files,
              (std::vector<std::string>{dir / "a.pas", dir / "late.pas", dir / "logo.png"}));
    EXPECT_TRUE(plain.binaryFiles.empty());
    const WalkedNames walked =
        WalkFolders({dir.path(), dir / "logo.png"}, {.leaveOutBinary = true});
    EXPECT_EQ(walked.files,
              (std::vector<std::string>{dir / "a.pas", dir / "late.pas", dir / "logo.png"}));
    // The last entry is logo.png as named by the caller: it stays listed, while the one the walk
    // found goes to binaryFiles.
    EXPECT_EQ(walked.walked, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(walked.binaryFiles, std::vector<std::string>{dir / "logo.png"});
}

// A long list is looked at in parts side by side: each folder is still walked in its place,
// wherever the parts meet, a folder named twice adds its files once, and the other names stay as
// they are, in order, also without any folder among them.
TEST(WalkFolders, LongListKeepsEveryNameInItsPlace) {
    const TempDir dir;
    for (const char* folder : {"p", "q"}) {
        ASSERT_EQ(::mkdir((dir / folder).c_str(), 0755), 0);
        WriteFile(dir / folder + "/1", "x");
        WriteFile(dir / folder + "/2", "x");
    }
    constexpr std::size_t kNames = 40'000;
    // Folders at the ends and around where parts of 8,192 names meet.
    const std::vector<std::pair<std::size_t, const char*>> folders = {
        {0, "p"}, {8191, "q"}, {8192, "p"}, {16384, "q"}, {kNames - 1, "q"}};
    std::vector<std::string> names;
    std::vector<std::string> expected;
    std::vector<bool> walked;
    std::set<std::string> seen;
    for (std::size_t i = 0, next = 0; i < kNames; ++i) {
        if (next < folders.size() && folders[next].first == i) {
            const std::string folder = dir / folders[next++].second;
            names.push_back(folder);
            if (seen.insert(folder).second) {
                expected.insert(expected.end(), {folder + "/1", folder + "/2"});
                walked.insert(walked.end(), {true, true});
            }
        } else {
            names.push_back(dir / ("missing-" + std::to_string(i)));
            expected.push_back(names.back());
            walked.push_back(false);
        }
    }
    WalkedNames out = WalkFolders(names, {});
    EXPECT_EQ(out.files, expected);
    EXPECT_EQ(out.walked, walked);

    names.erase(names.begin());  // no folder at 0 now; and none at all below
    std::erase_if(names, [&](const std::string& name) { return seen.contains(name); });
    out = WalkFolders(names, {});
    EXPECT_EQ(out.files, names);
    EXPECT_EQ(out.walked, std::vector<bool>(names.size(), false));
}

}  // namespace
}  // namespace br
