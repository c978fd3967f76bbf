// Globs as ripgrep's -g and .gitignore write them.
#include "engine/walk/path_globs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batchreplace/failure.h"

namespace br {
namespace {

TEST(PathGlobs, MatchAsRipgrepAndGitignoreWriteThem) {
    const struct {
        std::vector<std::string> globs;
        const char* path;
        bool taken;
    } cases[] = {
        // "*" and "?" stop at "/"; a glob with a "/" matches from the walked folder down.
        {{"src/*"}, "src/a.c", true},
        {{"src/*"}, "src/sub/a.c", false},
        {{"src/*"}, "lib/src/a.c", false},
        {{"s?c/*"}, "src/a.c", true},
        {{"s?c"}, "s/c", false},
        {{"/top.c"}, "top.c", true},
        {{"/top.c"}, "src/top.c", false},
        // Without "/" a glob matches a name at any depth.
        {{"*.c"}, "a.c", true},
        {{"*.c"}, "src/sub/a.c", true},
        {{"*.c"}, "a.c/b", false},
        // "**" spans folders, none too; at the end it is what lies below.
        {{"**/*.rs"}, "top.rs", true},
        {{"**/*.rs"}, "a/b/c.rs", true},
        {{"a/**/b.c"}, "a/b.c", true},
        {{"a/**/b.c"}, "a/x/y/b.c", true},
        {{"a/**/b.c"}, "b/a/b.c", false},
        {{"a/**"}, "a/x/y", true},
        {{"**"}, "x/y", true},
        {{"a**.c"}, "ab.c", true},  // next to other characters, as "*"
        {{"a**.c"}, "a/b.c", false},
        // Alternatives, also nested and with a "/" inside.
        {{"*.{c,h}"}, "x.h", true},
        {{"*.{c,h}"}, "x.cpp", false},
        {{"*.{c,{h,hpp}}"}, "x.hpp", true},
        {{"{src,lib}/*.c"}, "lib/a.c", true},
        {{"{,s}rc/*"}, "rc/a", true},
        {{"x{a"}, "x{a", true},  // not closed: a character like any other
        {{"\\{a,b}"}, "{a,b}", true},
        {{"[{]a,b}"}, "{a,b}", true},
        // Classes.
        {{"[ab]*.c"}, "b1.c", true},
        {{"[!t]*"}, "top", false},
        {{"[^t]*"}, "sop", true},
        {{"[]]x"}, "]x", true},
        {{"\\*.c"}, "*.c", true},
        {{"\\*.c"}, "a.c", false},
        // The last glob that matches decides; without a glob that takes, what none matches is.
        {{"*.c", "!skip*"}, "skip.c", false},
        {{"!skip*", "*.c"}, "skip.c", true},
        {{"!*.c"}, "a.h", true},
        {{"*.c"}, "a.h", false},
        {{"src/"}, "src", false},  // a folder's glob takes no file
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathGlobs(c.globs).Takes(c.path), c.taken) << c.globs.back() << " " << c.path;
    }
}

TEST(PathGlobs, AFolderIsLeftOutWholeWhenTheLastGlobThatMatchesItSaysSo) {
    const struct {
        std::vector<std::string> globs;
        const char* path;
        bool leftOut;
    } cases[] = {
        {{"!node_modules"}, "node_modules", true},
        {{"!node_modules"}, "a/b/node_modules", true},
        {{"!node_modules/"}, "a/node_modules", true},
        {{"!src/sub"}, "src/sub", true},
        {{"!src/sub"}, "a/src/sub", false},
        {{"!src/**"}, "src", false},  // what lies below, not the folder itself
        {{"!src/**"}, "src/sub", true},
        {{"!{a,b/c}"}, "b/c", true},
        {{"!build", "build"}, "build", false},
        {{"build", "!build"}, "build", true},
        {{"*.c"}, "src", false},  // a glob that takes files walks every folder
        {{"src"}, "src", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathGlobs(c.globs).LeavesOutFolder(c.path), c.leftOut)
            << c.globs.back() << " " << c.path;
    }
}

TEST(PathGlobs, AGlobOfTooManyAlternativesIsRefused) {
    std::string glob;
    for (int i = 0; i < 13; ++i) {
        glob += "{a,b}";
    }
    EXPECT_THROW(PathGlobs({glob}), Failure);
    EXPECT_TRUE(PathGlobs({glob.substr(0, 5 * 12)}).Takes(std::string(12, 'b')));
}

}  // namespace
}  // namespace br
