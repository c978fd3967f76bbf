// Room made ahead in the table of open descriptors: the table holds what was asked for, as far
// as the limit on open files allows, and nothing stays open.
#include "engine/base/descriptor_table.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace br {
namespace {

// How many descriptors the process's table holds now (not how many are open).
std::size_t TableSize() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("FDSize:")) {
            return std::stoul(line.substr(7));
        }
    }
    return 0;
}

std::size_t OpenDescriptors() {
    std::size_t open = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr) {
            ++open;
        }
        ::closedir(dir);
    }
    return open;
}

// In a child of its own, since a table never shrinks: what the child's table holds after the
// reserve under a limit on open files (0: the limit as it is), or 255 when a check failed.
int TableAfterReserve(std::size_t count, rlim_t openLimit) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (openLimit != 0) {
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = openLimit;
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                _exit(255);
            }
        }
        const std::size_t before = OpenDescriptors();
        ReserveDescriptors(count);
        if (OpenDescriptors() != before) {
            _exit(255);
        }
        // The size in units of 64, which fits an exit status.
        _exit(static_cast<int>(TableSize() / 64));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return 255;
    }
    return WEXITSTATUS(status);
}

TEST(DescriptorTable, HoldsWhatWasAskedForUpToTheLimitAndLeavesNothingOpen) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < 4096) {
        GTEST_SKIP() << "the limit on open files is below 4096";
    }
    ASSERT_GT(TableSize(), 0u) << "no FDSize in /proc/self/status";
    struct Case {
        std::size_t count;
        rlim_t openLimit;
        int atLeast;  // in units of 64
        int atMost;
    };
    const Case cases[] = {
        {1024, 0, 1024 / 64, 1024 / 64},  // the table grows to a power of two, in one step
        {4096, 0, 4096 / 64, 4096 / 64}, {1000, 0, 1024 / 64, 1024 / 64},
        {1024, 200, 256 / 64, 256 / 64},  // no further than the limit lets a descriptor go
        {0, 0, 1, 1024 / 64 - 1},         // nothing asked: the table stays as small as it was
    };
    for (const Case& c : cases) {
        const int table = TableAfterReserve(c.count, c.openLimit);
        EXPECT_NE(table, 255) << c.count << " under " << c.openLimit;
        EXPECT_GE(table, c.atLeast) << c.count << " under " << c.openLimit;
        EXPECT_LE(table, c.atMost) << c.count << " under " << c.openLimit;
    }
}

}  // namespace
}  // namespace br
