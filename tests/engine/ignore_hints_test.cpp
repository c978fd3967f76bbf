// The hints may let a walk ask libgit2 about more names than git ignores, never about fewer: for
// every pattern and every name libgit2 ignores, the hints must call the name a candidate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/walk/git_ignores.h"
#include "engine/walk/ignore_hints.h"
#include "tests/support/temp_dir.h"

namespace br {
namespace {

using test::TempDir;
using test::WriteFile;

// Patterns of every shape .gitignore knows, each in a folder of its own.
const std::vector<std::string> kPatterns = {
    "*.o",
    "foo",
    "/rooted",
    "dir/",
    "a/**/b",
    "**/x",
    "x*y",
    "*x*",
    "[abc].c",
    "?.c",
    "[!a]b",
    "[]]x",
    "\\#lit",
    "trail ",
    "in\\ side",
    "doc/*.txt",
    "*.[oa]",
    "**",
    ".",
    "ab*cd*ef",
    "*~",
    "# comment",
    "!neg",
    "abc/def/",
    "build*/",
    "[[:digit:]].c",
    "m/",
    "*.tmp\r",
    "unclosed[",
    "x/y/z",
    "\xEF\xBB\xBF"
    "bom",
    "foo/**",
    "**/foo/bar",
    "***",
};

// Names that the patterns above match, or nearly match, at any depth.
const std::vector<std::string> kNames = {
    "x.o",       "foo",    "rooted", "dir",  "b",     "x",      "xay",     "axb",     "a.c",
    "1.c",       "bb",     "]x",     "#lit", "trail", "trail ", "in side", "t.txt",   "x.a",
    "ab1cd2ef",  "abcdef", "file~",  "neg",  "def",   "build1", "5.c",     "m",       "y.tmp",
    "unclosed[", "z",      "bom",    "bar",  "doc",   "a",      "other",   ".hidden",
};

// Where below a pattern's folder the names are put.
const std::vector<std::string> kFolders = {"", "doc/", "a/", "a/m/", "abc/", "x/y/", "foo/"};

TEST(IgnoreHints, CallEveryNameGitIgnoresACandidate) {
    const TempDir dir;
    ASSERT_EQ(std::system(("git init -q " + dir.path()).c_str()), 0);
    for (std::size_t k = 0; k < kPatterns.size(); ++k) {
        std::filesystem::create_directory(dir / std::to_string(k));
        WriteFile(dir / (std::to_string(k) + "/.gitignore"), kPatterns[k] + "\n");
    }
    const GitLibrary library;
    const std::unique_ptr<GitTree> tree = FindGitTree(dir.path() + "/", false);
    ASSERT_NE(tree, nullptr);
    GitIgnoreAsker asker;

    for (std::size_t k = 0; k < kPatterns.size(); ++k) {
        IgnoreHints hints;
        hints.Add(kPatterns[k] + "\n");
        const std::string top = std::to_string(k) + "/";
        for (const std::string& folder : kFolders) {
            // A walk never enters a folder git ignores, so names below one do not count.
            if (!folder.empty() &&
                asker.IsIgnored(*tree, top + folder.substr(0, folder.size() - 1), true)) {
                continue;
            }
            for (const std::string& name : kNames) {
                for (const bool isFolder : {false, true}) {
                    if (asker.IsIgnored(*tree, top + folder + name, isFolder)) {
                        EXPECT_TRUE(hints.MayMatch(name, isFolder))
                            << "pattern \"" << kPatterns[k] << "\", "
                            << (isFolder ? "folder " : "file ") << folder << name;
                    }
                }
            }
        }
    }
}

// And they do leave names out, or the walk would ask libgit2 about every one.
TEST(IgnoreHints, LeaveOutNamesNoPatternCanMatch) {
    IgnoreHints hints;
    hints.Add("*.o\nbuild/\n/rooted\n# a comment\n!keep.o\n\ndoc/*.txt\n");
    for (const char* name : {"main.c", "o", "builder", "root", "keep.c", "notes.md"}) {
        EXPECT_FALSE(hints.MayMatch(name, false)) << name;
    }
    EXPECT_FALSE(hints.MayMatch("src", true));
    for (const char* name : {"x.o", "rooted", "a.txt"}) {
        EXPECT_TRUE(hints.MayMatch(name, false)) << name;
    }
    EXPECT_TRUE(hints.MayMatch("build", true));

    IgnoreHints everything;
    everything.Add("*.o\n*\n");
    EXPECT_TRUE(everything.MayMatch("main.c", false));
}

}  // namespace
}  // namespace br
