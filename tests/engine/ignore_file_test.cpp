// Ignore files that are not what they seem: a .gitignore that links to a device must not be
// read as rules (git refuses to follow it too).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "batchreplace/replace.h"
#include "tests/support/temp_dir.h"

namespace br {
namespace {

using test::TempDir;
using test::WriteFile;

// In a child with 1 GiB of address space and 20 s: the walk of a work tree whose .gitignore
// leads to /dev/zero ends and gives the file.
TEST(IgnoreFile, LinkToADeviceIsNotReadAsRules) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address space limit and the sanitizer's shadow memory do not mix";
#endif
    const TempDir dir;
    ASSERT_EQ(std::system(("git init -q " + dir.path()).c_str()), 0);
    WriteFile(dir / "a.pas", "alpha\n");
    ASSERT_EQ(::symlink("/dev/zero", (dir / ".gitignore").c_str()), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
        (void)::setrlimit(RLIMIT_AS, &limit);
        try {
            WalkRules rules;
            rules.gitIgnores = true;
            const WalkedNames walked = WalkFolders({dir.path()}, rules);
            const bool found = std::find(walked.files.begin(), walked.files.end(), dir / "a.pas") !=
                               walked.files.end();
            _exit(found ? 0 : 1);
        } catch (...) {
            _exit(2);
        }
    }
    int status = 0;
    for (int waited = 0; waited < 400 && ::waitpid(child, &status, WNOHANG) == 0; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (::waitpid(child, &status, WNOHANG) == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the walk did not end in 20 s";
    }
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace br
