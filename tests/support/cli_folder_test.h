// A test that runs the command-line program in a folder of its own, as a user runs it there.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace br::test {

class CliFolderTest : public testing::Test {
  protected:
    // Runs the program in dir with args, the rest (input, terminals, locale) as run gives it.
    // Its state, the journals of its runs, goes to a folder of this test's own beside dir, so
    // that --runs and --undo see this test's runs only and dir holds only the test's files.
    CliResult Run(std::vector<std::string> args, CliRun run = {}) const {
        run.args = std::move(args);
        run.folder = dir.path();
        if (run.stateHome.empty() && !run.asNobody) {
            run.stateHome = state.path();
        }
        return RunCli(run);
    }

    TempDir dir;
    TempDir state;
};

}  // namespace br::test
