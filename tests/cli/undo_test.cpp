// --undo, --runs, --force and --no-journal as a user runs them, with the journals in a folder of
// each test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "cli/options.h"
#include "tests/support/cli_run.h"
#include "tests/support/snapshot.h"
#include "tests/support/temp_dir.h"

namespace br {
namespace {

using test::CliResult;
using test::ReadFile;
using test::Snapshot;
using test::TakeSnapshotWithMetadata;
using test::TempDir;
using test::WriteFile;

// Each test starts the real command-line program on small files and checks its exit code, its
// output and the files left behind. Run() passes the same state folder each time, so a run's
// journal written by one call is what a later --undo or --runs reads, and run numbers count from 1
// in each test. Snapshots taken between the calls show whether an undo put back everything or
// touched nothing. Tests that need a terminal or a signal fill in a CliRun themselves and must set
// stateHome too. Parse() checks the options without starting a program.
class CliUndo : public testing::Test {
  protected:
    // The program works in "files" while the journals go to "state" beside it, so Files() does not
    // see the journals.
    void SetUp() override { ASSERT_EQ(::mkdir((dir / "files").c_str(), 0755), 0); }
    CliResult Run(std::vector<std::string> args) const {
        test::CliRun run{std::move(args), dir / "files"};
        run.stateHome = stateHome;
        return test::RunCli(run);
    }
    Snapshot Files() const { return TakeSnapshotWithMetadata(dir / "files"); }

    // Must stay declared before stateHome, whose initializer uses it: members are initialized in
    // the order of their declaration.
    TempDir dir;
    std::string stateHome = dir / "state";
};

TEST_F(CliUndo, PutsTheNewestRunBackAndLogsEachFile) {
    WriteFile(dir / "files/a.pas", "unit a\n");
    WriteFile(dir / "files/b.pas", "unit b\n");
    // The name -b gives to the backup of b.pas is already taken, so the run overwrites this file
    // and the undo has to bring its old text back too.
    WriteFile(dir / "files/b.~pa", "an older backup\n");
    const Snapshot before = Files();
    ASSERT_EQ(Run({"--find", "unit", "--replace", "module", "-b", "a.pas", "b.pas"}).exitCode, 0);

    const CliResult r = Run({"--undo"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The files come back in reverse order: the run took a.pas first, so the undo ends with it.
    EXPECT_EQ(r.out, "Undo of run 1: unit->module\nb.pas - restored\na.pas - restored\n");
    EXPECT_EQ(r.err, "");
    // Equal only if the older b.~pa has its text again and the a.~pa that the run made is gone.
    EXPECT_EQ(Files(), before);

    // Run 1 is undone by now and no longer counts as the newest run to take back.
    const CliResult again = Run({"--undo"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "No run to undo.\n");
}

TEST_F(CliUndo, FileChangedSinceIsListedAndNothingChangesUnlessForced) {
    WriteFile(dir / "files/a.pas", "unit a\n");
    WriteFile(dir / "files/b.pas", "unit b\n");
    const Snapshot before = Files();
    ASSERT_EQ(Run({"--find", "unit", "--replace", "module", "a.pas", "b.pas"}).exitCode, 0);
    // Now a.pas holds neither its text from before the run nor the one the run wrote, while b.pas
    // is still as the run left it.
    WriteFile(dir / "files/a.pas", "edited\n");
    const Snapshot edited = Files();

    const CliResult refused = Run({"--undo"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "Changed since run 1, nothing undone (--force undoes it all the same):\n  a.pas\n");
    // One changed file holds back the whole undo: b.pas could be restored but stays replaced.
    EXPECT_EQ(Files(), edited);

    const CliResult forced = Run({"--undo", "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    // Forcing goes back to the text from before the run, so the edit made in between is lost.
    EXPECT_EQ(Files(), before);
}

TEST_F(CliUndo, OlderRunWaitsForTheNewerOne) {
    WriteFile(dir / "files/a.pas", "alpha\n");
    ASSERT_EQ(Run({"--find", "alpha", "--replace", "beta", "a.pas"}).exitCode, 0);
    // Both runs replace a.pas, alpha to beta to gamma, so what run 1 wrote is no longer on disk
    // when its undo is asked for.
    ASSERT_EQ(Run({"--find", "beta", "--replace", "gamma", "a.pas"}).exitCode, 0);
    const CliResult refused = Run({"--undo", "1"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "Changed later by run 2, nothing undone (--force undoes it all the same):\n"
              "  a.pas\n");
    // This takes a.pas from gamma back to beta, the state run 1 left, and only then does run 1
    // undo without --force.
    EXPECT_EQ(Run({"--undo=2"}).exitCode, 0);
    EXPECT_EQ(Run({"--undo=1"}).exitCode, 0);
    // Runs write CR LF line ends, yet the file ends in a plain LF again: the undo restores the old
    // bytes instead of replacing beta by alpha.
    EXPECT_EQ(ReadFile(dir / "files/a.pas"), "alpha\n");
}

TEST_F(CliUndo, RunsListsTheKeptRunsNewestFirst) {
    WriteFile(dir / "files/a.pas", "alpha\n");
    WriteFile(dir / "files/b.pas", "alpha\n");
    ASSERT_EQ(Run({"--find", "alpha", "--replace", "beta", "a.pas"}).exitCode, 0);
    // Two files are named but a.pas holds beta by now, so only b.pas is replaced and the list must
    // say 1 file for this run.
    ASSERT_EQ(Run({"--find", "alpha", "--replace", "x\ty", "a.pas", "b.pas"}).exitCode, 0);
    // An undone run stays in the list, marked as such, and keeps its number.
    ASSERT_EQ(Run({"--undo"}).exitCode, 0);
    const CliResult r = Run({"--runs"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string when = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";
    // The folder that holds the run's files, as the journal names them: links followed.
    const std::string folder = std::filesystem::canonical(dir / "files").string();
    // regex_match must cover the whole output, so a further line would fail it. The third space
    // after "1 file" fills the width of "files".
    EXPECT_TRUE(std::regex_match(r.out, std::regex("2  " + when + "  1 file   alpha->x\ty  in " +
                                                   folder + "  \\(undone\\)\n" + "1  " + when +
                                                   "  1 file   alpha->beta  in " + folder + "\n")))
        << r.out;
}

// The folder named is the deepest one that holds every file the run replaced.
TEST_F(CliUndo, RunsNamesTheFolderThatHoldsTheRunsFiles) {
    ASSERT_EQ(::mkdir((dir / "files/src").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "files/src/a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / "files/src/b").c_str(), 0755), 0);
    WriteFile(dir / "files/src/a/x.pas", "unit\n");
    WriteFile(dir / "files/src/b/y.pas", "unit\n");
    WriteFile(dir / "files/src/b/z.pas", "nothing\n");
    const std::string src = std::filesystem::canonical(dir / "files/src").string();
    const struct {
        std::vector<std::string> files;
        std::string folder;
    } cases[] = {
        {{"src/a/x.pas", "src/b/y.pas"}, src},
        {{"src/b/y.pas", "src/b/z.pas"}, src + "/b"},  // z.pas is not replaced
    };
    for (const auto& c : cases) {
        // Replacing the word by itself counts as a replacement and leaves it there for the next
        // case, which uses y.pas again.
        std::vector<std::string> args = {"--find", "unit", "--replace", "unit"};
        args.insert(args.end(), c.files.begin(), c.files.end());
        ASSERT_EQ(Run(args).exitCode, 0);
        const std::string line = Run({"--runs"}).out;
        // The newest run is on the first line, so the text is cut at the first line end and then
        // from "  in " on, which leaves the folder alone to compare.
        EXPECT_EQ(line.substr(0, line.find('\n')).substr(line.find("  in ")), "  in " + c.folder)
            << line;
    }
}

// A run's texts are in its character set; a terminal shows them in its own. A file or a pipe
// gets them as they are.
TEST_F(CliUndo, RunsShowsTheTextsInTheTerminalsCharacterSet) {
    // The byte E9 is an e with acute accent in windows-1252; in UTF-8, which the terminal is
    // expected to get, it is the two bytes C3 A9.
    WriteFile(dir / "files/a.pas", "caf\xe9\n");
    ASSERT_EQ(
        Run({"-e", "windows-1252", "--find", "caf\xe9", "--replace", "th\xe9", "a.pas"}).exitCode,
        0);
    test::CliRun run{{"--runs"}, dir / "files"};
    run.stateHome = stateHome;
    run.stdoutTerminal = true;
    const CliResult shown = test::RunCli(run);
    EXPECT_NE(shown.terminal.find("  caf\xc3\xa9->th\xc3\xa9  in "), std::string::npos)
        << shown.terminal;
    const CliResult piped = Run({"--runs"});
    EXPECT_NE(piped.out.find("  caf\xe9->th\xe9  in "), std::string::npos) << piped.out;
    // So does the undo's first line.
    run.args = {"--undo", "--yes"};
    const CliResult undone = test::RunCli(run);
    EXPECT_EQ(undone.exitCode, 0);
    // rfind with position 0 can match only at the start, so this checks that the output begins
    // with the heading.
    EXPECT_EQ(undone.terminal.rfind("Undo of run 1: caf\xc3\xa9->th\xc3\xa9\n", 0), 0u)
        << undone.terminal;
}

// Typed in one project, --undo could take back a run made in another: on a terminal it names
// the run, the folder of its files included, and asks; -y, --yes or no terminal do not ask.
TEST_F(CliUndo, OnATerminalItNamesTheRunAndAsksFirst) {
    WriteFile(dir / "files/a.pas", "unit a\n");
    WriteFile(dir / "files/b.pas", "unit b\n");
    const Snapshot before = Files();
    ASSERT_EQ(Run({"--find", "unit", "--replace", "module", "a.pas", "b.pas"}).exitCode, 0);
    const Snapshot done = Files();
    const std::string folder = std::filesystem::canonical(dir / "files").string();
    const std::regex asked(R"(1  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  2 files  unit->module  in )" +
                           folder + R"(\nUndo run 1\? \[y/N\] )");
    // Only input and error output are terminals here. The question therefore lands in terminal,
    // while the undo's log still goes to out.
    const auto undo = [&](std::vector<std::string> args, const std::string& typed) {
        test::CliRun run{std::move(args), dir / "files", typed};
        run.stateHome = stateHome;
        run.stdinTerminal = true;
        run.stderrTerminal = true;
        return test::RunCli(run);
    };

    // An empty answer counts as no, as the capital N in the question says, and so does a longer
    // text that begins with n.
    for (const char* answer : {"n\n", "\n", "no thanks\n"}) {
        const CliResult declined = undo({"--undo"}, answer);
        EXPECT_EQ(declined.exitCode, 1) << answer;
        EXPECT_EQ(declined.out, "");
        std::smatch match;
        // The question must come first and be followed by this one line and nothing else.
        EXPECT_TRUE(std::regex_search(declined.terminal, match, asked) && match.position() == 0 &&
                    match.suffix() == "Nothing undone.\n")
            << declined.terminal;
        EXPECT_EQ(Files(), done);
    }

    const CliResult accepted = undo({"--undo=1"}, "y\n");
    EXPECT_EQ(accepted.exitCode, 0) << accepted.terminal;
    EXPECT_TRUE(std::regex_search(accepted.terminal, asked)) << accepted.terminal;
    EXPECT_EQ(accepted.out, "Undo of run 1: unit->module\nb.pas - restored\na.pas - restored\n");
    EXPECT_EQ(Files(), before);

    for (const char* yes : {"-y", "--yes"}) {
        // The earlier undo restored a.pas, so each pass makes a new run for --undo to find as the
        // newest.
        ASSERT_EQ(Run({"--find", "unit", "--replace", "module", "a.pas"}).exitCode, 0);
        // No answer is typed, so the undo has to go through without one, and the terminal must
        // stay empty.
        const CliResult unasked = undo({"--undo", yes}, "");
        EXPECT_EQ(unasked.exitCode, 0) << unasked.terminal;
        EXPECT_EQ(unasked.terminal, "");
        EXPECT_EQ(Files(), before);
    }
}

TEST_F(CliUndo, NoJournalKeepsNothingToUndo) {
    WriteFile(dir / "files/a.pas", "alpha\n");
    ASSERT_EQ(Run({"--find", "alpha", "--replace", "beta", "--no-journal", "a.pas"}).exitCode, 0);
    EXPECT_EQ(Run({"--runs"}).out, "");
    EXPECT_EQ(Run({"--undo"}).err, "No run to undo.\n");
    EXPECT_FALSE(test::Exists(stateHome + "/batchreplace/runs/1"));
}

TEST_F(CliUndo, UnwritableJournalStopsTheRunBeforeItChangesAnything) {
    WriteFile(dir / "files/a.pas", "alpha\n");
    // A plain file in the folder's place makes creating anything below it fail for root as well,
    // whom permission bits would not stop.
    WriteFile(stateHome, "a file where the folder should be");
    const Snapshot before = Files();
    const CliResult r = Run({"--find", "alpha", "--replace", "beta", "a.pas"});
    EXPECT_EQ(r.exitCode, 1);
    // The heading is already out when the journal fails, but no file line follows it.
    EXPECT_EQ(r.out, "alpha->beta\n");
    EXPECT_EQ(r.err, "Cannot create file " + stateHome + "/batchreplace/runs/1/journal.\n");
    EXPECT_EQ(Files(), before);
    // A read-only home is no obstacle with --no-journal.
    EXPECT_EQ(Run({"--find", "alpha", "--replace", "beta", "--no-journal", "a.pas"}).exitCode, 0);
}

// Puts a program name in front, since the parser expects its arguments laid out as main gets them.
cli::Options Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "batchreplace-cli");
    return cli::ParseOptions(static_cast<int>(args.size()), args.data(), Charset::Utf8);
}

TEST(CliUndoOptions, TakeARunInBothFormsAndNoTextsOrFiles) {
    EXPECT_TRUE(Parse({"--undo"}).undo);
    // 0 stands for no number given, which is why a typed 0 is refused in the table below.
    EXPECT_EQ(Parse({"--undo"}).undoJob.run, 0u);
    EXPECT_EQ(Parse({"--undo=3"}).undoJob.run, 3u);
    EXPECT_EQ(Parse({"--undo", "12", "--force"}).undoJob.run, 12u);
    EXPECT_TRUE(Parse({"--undo", "--force"}).undoJob.force);
    EXPECT_TRUE(Parse({"--undo", "-y"}).yes);
    EXPECT_TRUE(Parse({"--yes", "--undo=2"}).yes);
    EXPECT_TRUE(Parse({"--runs"}).listRuns);
    EXPECT_TRUE(Parse({"--find", "a", "--replace", "b", "--no-journal", "f"}).noJournal);
    const struct {
        std::vector<const char*> args;
        const char* reason;
    } wrong[] = {
        {{"--undo=x"}, "invalid run 'x' (a number from --runs)"},
        {{"--undo", "0"}, "invalid run '0' (a number from --runs)"},
        {{"--undo", "--find", "a"}, "--undo takes no texts, files or other run"},
        {{"--undo=1", "f.pas"}, "--undo takes no texts, files or other run"},
        {{"--runs", "f.pas"}, "--runs takes no texts, files or other run"},
        {{"--runs", "--undo"}, "--undo takes no texts, files or other run"},
        {{"--find", "a", "--replace", "b", "--force", "f"}, "--force goes with --undo"},
        {{"--find", "a", "--replace", "b", "-y", "f"}, "--yes goes with --undo"},
    };
    for (const auto& c : wrong) {
        // Parse must throw; if it returns, the next line records a failure and the loop goes on
        // with the other cases.
        try {
            Parse(c.args);
            ADD_FAILURE() << "accepted: " << testing::PrintToString(c.args);
        } catch (const cli::UsageError& error) {
            EXPECT_STREQ(error.what(), c.reason);
        }
    }
}

// SIGINT and SIGTERM stop an undo that waits for a run going over the same journals: it ends
// with 128 + the signal, nothing changed.
TEST_F(CliUndo, SignalStopsAnUndoWaitingForARun) {
    for (const int signal : {SIGINT, SIGTERM}) {
        WriteFile(dir / "files/a.pas", "unit a\n");
        ASSERT_EQ(Run({"--find", "unit", "--replace", "module", "a.pas"}).exitCode, 0);
        // Held the way a run holds it.
        const std::string lockName = stateHome + "/batchreplace/runs/lock";
        // Without O_CLOEXEC the started program would inherit this descriptor: waiting() would
        // find the lock file open at once, and the lock would outlive the close below.
        const int lock = ::open(lockName.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        // A shared lock blocks only those who ask for an exclusive one, so the undo waits here.
        ASSERT_EQ(::flock(lock, LOCK_SH), 0);
        test::CliRun run{{"--undo"}, dir / "files"};
        run.stateHome = stateHome;
        const pid_t pid = test::StartCli(run);
        // Once the program (not the test's child before its exec) has the lock file open, it
        // waits (also under valgrind, which starts slowly).
        const auto waiting = [&] {
            // Until its exec the child shows the test's own command line and still holds a copy of
            // the lock descriptor, so looking at its open files alone would answer too early.
            if (ReadFile("/proc/" + std::to_string(pid) + "/cmdline").find("--undo") ==
                std::string::npos) {
                return false;
            }
            // With an error code the iteration does not throw if the process has already ended;
            // the folder then just seems empty.
            std::error_code error;
            for (const auto& fd : std::filesystem::directory_iterator(
                     "/proc/" + std::to_string(pid) + "/fd", error)) {
                if (std::filesystem::read_symlink(fd.path(), error) == lockName) {
                    return true;
                }
            }
            return false;
        };
        // Gives up after 600 tries of 50 ms, about 30 seconds. The further 100 ms leave time to
        // get from opening the file to waiting for the lock.
        for (int tries = 0; tries < 600 && !waiting(); ++tries) {
            ::usleep(50'000);
        }
        ::usleep(100'000);
        ::kill(pid, signal);
        int status = 0;
        // The lock is held until the process has ended; let go earlier, it would allow the undo to
        // carry on.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(lock);
        // The program has to exit by itself; being killed by the signal's default action would not
        // count.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        // 130 for SIGINT (2) and 143 for SIGTERM (15).
        EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
        EXPECT_EQ(ReadFile(dir / "files/a.pas"), "module a\r\n");
        // With the lock gone the same run can still be undone, so the stopped undo left its
        // journal usable.
        ASSERT_EQ(Run({"--undo"}).exitCode, 0);
    }
}

}  // namespace
}  // namespace br
