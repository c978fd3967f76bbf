// --interactive on a real pseudo-terminal that is the program's controlling terminal: the
// questions as the user sees them, every answer, the end of input, Ctrl-C, a file changed while
// it is asked about, no terminal at all, and the undo of a run answered this way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/interactive.h"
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

constexpr char kPrompt[] = "Replace? [y,n,a,d,q,?] ";

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

// What a conversation showed, and how the program ended.
struct Conversation {
    std::string terminal;  // with CR LF as LF, the answers' echo included
    CliResult result;
};

class CliInteractive : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir((dir / "files").c_str(), 0755), 0);
        WriteFile(dir / "files/a.txt", "cat one\ncat two cat\n");
        WriteFile(dir / "files/b.txt", "cat\n");
        WriteFile(dir / "files/c.txt", "none\n");
    }
    test::CliRun Run(std::vector<std::string> args) const {
        test::CliRun run{std::move(args), dir / "files"};
        run.stateHome = stateHome;
        return run;
    }
    // Types each answer once its question is shown; the names come from standard input.
    Conversation Converse(std::vector<std::string> args, const std::vector<std::string>& answers,
                          std::vector<std::string> env = {}) const {
        test::CliRun run = Run(std::move(args));
        run.args.insert(run.args.end(), {"--files-from", "-"});
        run.stdinBytes = "a.txt\nb.txt\nc.txt\n";
        run.env = std::move(env);
        test::CliOnTerminal cli(run);
        Conversation c;
        for (const std::string& answer : answers) {
            c.terminal += cli.WaitFor(kPrompt);
            cli.Type(answer);
        }
        c.result = cli.Finish();
        c.terminal += c.result.terminal;
        return c;
    }
    std::string File(const char* leaf) const { return ReadFile(dir / "files/" + leaf); }
    Snapshot Files() const { return TakeSnapshotWithMetadata(dir / "files"); }

    TempDir dir;
    std::string stateHome = dir / "state";
};

TEST_F(CliInteractive, ShowsEachOccurrenceMarkedWithWhatItsLineBecomes) {
    const Conversation c = Converse({"--find", "cat", "--replace", "dog", "-i", "--color", "never"},
                                    {"y\n", "y\n", "?\n", "n\n", "q\n"});
    EXPECT_EQ(c.terminal, std::string("a.txt:1\n"
                                      "-[[cat]] one\n"
                                      "+[[dog]] one\n") +
                              kPrompt + "y\n" +
                              "a.txt:2\n"
                              "-[[cat]] two cat\n"
                              "+[[dog]] two cat\n" +
                              kPrompt + "y\n" +
                              // The earlier answer on the same line is shown made.
                              "a.txt:2\n"
                              "-dog two [[cat]]\n"
                              "+dog two [[dog]]\n" +
                              kPrompt + "?\n" + cli::kAnswersHelp + kPrompt + "n\n" +
                              "b.txt:1\n"
                              "-[[cat]]\n"
                              "+[[dog]]\n" +
                              kPrompt + "q\n");
    EXPECT_EQ(c.result.exitCode, 0) << c.result.err;
    EXPECT_EQ(c.result.out, "cat->dog\na.txt - 2 replacement(s)\nb.txt - 0 replacement(s)\n");
    EXPECT_EQ(c.result.err, "Stopped after 2 of 3 files\n");
    EXPECT_EQ(File("a.txt"), "dog one\r\ndog two cat\r\n");
    EXPECT_EQ(File("b.txt"), "cat\n");
}

// A long line (as a minified file has) is shown around each occurrence, not whole twice for
// each: the rest is cut as "...", never inside a character, and the earlier answers before the
// cut do not show.
TEST_F(CliInteractive, ShowsALongLineAroundTheOccurrence) {
    const std::string head(200, 'x');
    // 60 bytes after the second occurrence end inside the 2-byte character: the cut is before it.
    const std::string tail = std::string(58, 'y') + "\xC3\xA9" + std::string(200, 'y');
    WriteFile(dir / "files/a.txt", "cat " + head + " cat " + tail + "\n");
    const Conversation c = Converse({"--find", "cat", "--replace", "dog", "-i", "--color", "never"},
                                    {"y\n", "y\n", "q\n"});
    const std::string x59(59, 'x');
    const std::string y58(58, 'y');
    EXPECT_EQ(c.terminal.substr(0, c.terminal.find("b.txt")),
              "a.txt:1\n-[[cat]] " + x59 + "...\n+[[dog]] " + x59 + "...\n" + kPrompt + "y\n" +
                  "a.txt:1\n-..." + x59 + " [[cat]] " + y58 + "...\n+..." + x59 + " [[dog]] " +
                  y58 + "...\n" + kPrompt + "y\n");
    EXPECT_EQ(File("a.txt"), "dog " + head + " dog " + tail + "\r\n");
}

// The mark follows --color as a diff's does on a terminal: inverse video unless NO_COLOR.
TEST_F(CliInteractive, MarksInInverseVideoUnderTheColourRules) {
    const std::string inverse =
        "\x1b[31m-\x1b[7mcat\x1b[27m one\x1b[m\n"
        "\x1b[32m+\x1b[7mdog\x1b[27m one\x1b[m\n";
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> env;
        bool color;
    } cases[] = {
        {{}, {"NO_COLOR"}, true},
        {{}, {"NO_COLOR=1"}, false},
        {{"--color", "always"}, {"NO_COLOR=1"}, true},
        {{"--color", "never"}, {"NO_COLOR"}, false},
    };
    for (const auto& k : cases) {
        std::vector<std::string> args = {"--find", "cat", "--replace", "dog", "-i"};
        args.insert(args.end(), k.options.begin(), k.options.end());
        const Conversation c = Converse(args, {"q\n"}, k.env);
        EXPECT_EQ(c.terminal.find(inverse) != std::string::npos, k.color) << c.terminal;
        EXPECT_EQ(c.terminal.find("-[[cat]] one\n") != std::string::npos, !k.color) << c.terminal;
    }
}

// The cases differ only in what is typed: what each answer leaves in the files, the log, and
// how the run ends.
TEST_F(CliInteractive, EachAnswerReplacesWhatItSays) {
    const std::string a = "cat one\ncat two cat\n";
    const std::string b = "cat\n";
    const struct {
        const char* what;
        std::vector<std::string> typed;  // each after its question
        std::string a, b;
        std::size_t aCount, bCount;
        std::string stopped;  // standard error
        int exitCode;
    } cases[] = {
        {"y to each",
         {"y\n", "y\n", "y\n", "y\n"},
         "dog one\r\ndog two dog\r\n",
         "dog\r\n",
         3,
         1,
         "",
         0},
        {"n to each", {"n\n", "n\n", "n\n", "n\n"}, a, b, 0, 0, "", 0},
        {"y n y, n", {"y\n", "n\n", "y\n", "n\n"}, "dog one\r\ncat two dog\r\n", b, 2, 0, "", 0},
        {"as words, upper case, spaced",
         {"yes\n", " N\n", "Y\n", "no\n"},
         "dog one\r\ncat two dog\r\n",
         b,
         2,
         0,
         "",
         0},
        {"a at the second",
         {"n\n", "a\n", "y\n"},
         "cat one\r\ndog two dog\r\n",
         "dog\r\n",
         2,
         1,
         "",
         0},
        {"d after a y",
         {"y\n", "d\n", "y\n"},
         "dog one\r\ncat two cat\r\n",
         "dog\r\n",
         1,
         1,
         "",
         0},
        {"help, then unknown, then y",
         {"?\n", "x\n", "y\n", "n\n", "n\n", "y\n"},
         "dog one\r\ncat two cat\r\n",
         "dog\r\n",
         1,
         1,
         "",
         0},
        {"an empty line asks again",
         {"\n", "a\n", "n\n"},
         "dog one\r\ndog two dog\r\n",
         b,
         3,
         0,
         "",
         0},
        {"q part-way",
         {"y\n", "q\n"},
         "dog one\r\ncat two cat\r\n",
         b,
         1,
         SIZE_MAX,
         "Stopped after 1 of 3 files\n",
         0},
        {"q at the first", {"q\n"}, a, b, 0, SIZE_MAX, "Stopped after 1 of 3 files\n", 0},
        {"q in the last file",
         {"a\n", "q\n"},
         "dog one\r\ndog two dog\r\n",
         b,
         3,
         0,
         "Stopped after 2 of 3 files\n",
         0},
        {"end of input part-way",
         {"y\n", "\x04"},
         "dog one\r\ncat two cat\r\n",
         b,
         1,
         SIZE_MAX,
         "Stopped after 1 of 3 files\n",
         0},
        // Ctrl-D after a letter ends the line without a line break; on an empty line the input.
        {"end of input after a letter",
         {"n\n", "y\x04\x04", "\x04"},
         "cat one\r\ndog two cat\r\n",
         b,
         1,
         SIZE_MAX,
         "Stopped after 1 of 3 files\n",
         0},
        {"Ctrl-C part-way",
         {"y\n", "\x03"},
         "dog one\r\ncat two cat\r\n",
         b,
         1,
         SIZE_MAX,
         "Stopped after 1 of 3 files\n",
         130},
    };
    for (const auto& k : cases) {
        WriteFile(dir / "files/a.txt", a);
        WriteFile(dir / "files/b.txt", b);
        const Conversation c = Converse(
            {"--find", "cat", "--replace", "dog", "--interactive", "--no-journal"}, k.typed);
        EXPECT_EQ(c.result.exitCode, k.exitCode) << k.what << "\n" << c.result.err;
        // Asked exactly as often as typed: nothing after the end, nothing twice.
        EXPECT_EQ(Count(c.terminal, kPrompt), k.typed.size()) << k.what << "\n" << c.terminal;
        EXPECT_EQ(File("a.txt"), k.a) << k.what;
        EXPECT_EQ(File("b.txt"), k.b) << k.what;
        EXPECT_EQ(File("c.txt"), "none\n");
        std::string log = "cat->dog\na.txt - " + std::to_string(k.aCount) + " replacement(s)\n";
        if (k.bCount != SIZE_MAX) {
            log += "b.txt - " + std::to_string(k.bCount) + " replacement(s)\n";
        }
        if (k.stopped.empty()) {
            log += "c.txt - 0 replacement(s)\n";
        }
        EXPECT_EQ(c.result.out, log) << k.what;
        EXPECT_EQ(c.result.err, k.stopped) << k.what;
    }
}

// Another program changes the file between two answers: what was answered is not written over
// the change; the terminal says so and asks again from the file's new text.
TEST_F(CliInteractive, FileChangedBetweenTwoAnswersIsAskedAgainFromItsNewText) {
    test::CliRun run = Run(
        {"--find", "cat", "--replace", "dog", "-i", "-b", "--color", "never", "a.txt", "b.txt"});
    test::CliOnTerminal cli(run);
    cli.WaitFor("a.txt:1\n");
    cli.WaitFor(kPrompt);
    cli.Type("y\n");
    cli.WaitFor("a.txt:2\n");
    cli.WaitFor(kPrompt);
    // As an editor saves it: a new file under the name.
    WriteFile(dir / "files/saved", "cat one\ncat two cat\nadded cat\n");
    ASSERT_EQ(::rename((dir / "files/saved").c_str(), (dir / "files/a.txt").c_str()), 0);
    cli.Type("y\n");
    cli.WaitFor(kPrompt);  // the third of the text first read
    cli.Type("y\n");
    const std::string told = cli.WaitFor(
        "a.txt changed on disk while it was asked about: asking again from its new "
        "text\n");
    EXPECT_EQ(told.find(kPrompt), std::string::npos) << told;
    const std::string again = cli.WaitFor(kPrompt);
    EXPECT_EQ(again, std::string("a.txt:1\n-[[cat]] one\n+[[dog]] one\n") + kPrompt) << again;
    for (const char* answer : {"n\n", "n\n", "n\n"}) {
        cli.Type(answer);
        cli.WaitFor(kPrompt);
    }
    cli.Type("y\n");  // the added line's
    cli.WaitFor("b.txt:1\n");
    cli.WaitFor(kPrompt);
    cli.Type("n\n");
    const CliResult r = cli.Finish();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "cat->dog\na.txt - 1 replacement(s)\nb.txt - 0 replacement(s)\n");
    EXPECT_EQ(File("a.txt"), "cat one\r\ncat two cat\r\nadded dog\r\n");
    EXPECT_EQ(File("a.~tx"), "cat one\ncat two cat\nadded cat\n");
    EXPECT_EQ(File("b.txt"), "cat\n");
}

// A file removed while it is asked about fails as a file that cannot be opened (it is not
// there to be read again), and with -k the run goes on with the next one.
TEST_F(CliInteractive, FileRemovedWhileAskedFailsAsOneThatCannotBeOpened) {
    test::CliRun run = Run(
        {"--find", "cat", "--replace", "dog", "-i", "-k", "--color", "never", "a.txt", "b.txt"});
    test::CliOnTerminal cli(run);
    cli.WaitFor("a.txt:1\n");
    cli.WaitFor(kPrompt);
    ASSERT_EQ(::unlink((dir / "files/a.txt").c_str()), 0);
    cli.Type("a\n");
    cli.WaitFor("b.txt:1\n");
    cli.WaitFor(kPrompt);
    cli.Type("y\n");
    const CliResult r = cli.Finish();
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "cat->dog\nb.txt - 1 replacement(s)\n");
    EXPECT_EQ(r.err, "Cannot open file a.txt.\n");
    EXPECT_EQ(File("b.txt"), "dog\r\n");
    EXPECT_EQ(test::ListFolder(dir / "files"), "b.txt c.txt");
}

TEST_F(CliInteractive, WithoutATerminalOrWithDryRunIsWrongUsage) {
    const Snapshot before = Files();
    // No controlling terminal: nothing to ask on, also with standard streams on a terminal.
    for (const bool streamsOnTerminal : {false, true}) {
        test::CliRun run = Run({"--find", "cat", "--replace", "dog", "-i", "a.txt"});
        run.stdinTerminal = streamsOnTerminal;
        run.stdoutTerminal = streamsOnTerminal;
        const CliResult r = test::RunCli(run);
        EXPECT_EQ(r.exitCode, 2) << streamsOnTerminal;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "batchreplace-cli: --interactive needs a terminal to ask on (/dev/tty)\n"
                  "Try 'batchreplace-cli --help' for more information.\n");
    }
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--find", "cat", "--replace", "dog", "-i", "-n", "a.txt"},
         "--interactive does not go with --dry-run"},
        {{"--dry-run", "--interactive", "--find", "cat", "--replace", "dog", "a.txt"},
         "--interactive does not go with --dry-run"},
        {{"--undo", "-i"}, "--interactive does not go with --undo"},
        {{"--runs", "-i"}, "--interactive does not go with --runs"},
    };
    for (const auto& k : cases) {
        test::CliOnTerminal cli(Run(k.args));
        const CliResult r = cli.Finish();
        EXPECT_EQ(r.exitCode, 2) << k.message;
        EXPECT_EQ(r.terminal, "") << k.message;
        EXPECT_EQ(r.err, std::string("batchreplace-cli: ") + k.message +
                             "\nTry 'batchreplace-cli --help' for more information.\n");
    }
    EXPECT_EQ(Files(), before);
}

// Every mode asks about exactly what it replaces, and the line shown as it becomes is what the
// file then holds.
TEST_F(CliInteractive, ModesAskAboutWhatTheyReplace) {
    const struct {
        std::vector<std::string> args;
        std::string text;
        std::vector<std::string> shown;  // the lines as they become, one per question
        std::string written;
    } cases[] = {
        {{"--find", "cat", "--replace", "dog", "-w"},
         "cat catalog cat\n",
         {"+[[dog]] catalog cat", "+dog catalog [[dog]]"},
         "dog catalog dog\r\n"},
        {{"--find", "cat", "--replace", "dog", "-s"}, "Cat cat\n", {"+Cat [[dog]]"}, "Cat dog\r\n"},
        {{"--find", "cat", "--replace", "dog", "--preserve-case"},
         "Cat CAT\n",
         {"+[[Dog]] CAT", "+Dog [[DOG]]"},
         "Dog DOG\r\n"},
        {{"--find", "cat", "--replace", "dog", "--find", "dog", "--replace", "cat"},
         "dog cat\n",
         {"+[[cat]] cat", "+cat [[dog]]"},
         "cat dog\r\n"},
        {{"-r", "--find", "unit(\\d+)", "--replace", "mod$1"},
         "unit12 unit\n",
         {"+[[mod12]] unit"},
         "mod12 unit\r\n"},
    };
    for (const auto& k : cases) {
        WriteFile(dir / "files/m.txt", k.text);
        test::CliRun run = Run(k.args);
        run.args.insert(run.args.end(), {"-i", "--color", "never", "--no-journal", "m.txt"});
        test::CliOnTerminal cli(run);
        for (const std::string& line : k.shown) {
            const std::string asked = cli.WaitFor(kPrompt);
            EXPECT_NE(asked.find("\n" + line + "\n"), std::string::npos) << asked;
            cli.Type("y\n");
        }
        const CliResult r = cli.Finish();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Count(r.terminal, kPrompt), 0u) << r.terminal;
        EXPECT_EQ(File("m.txt"), k.written) << k.text;
    }
}

TEST_F(CliInteractive, BackupAndJournalOfAnAnsweredRunAreUndone) {
    WriteFile(dir / "files/b.~tx", "an older backup\n");
    const Snapshot before = Files();
    const Conversation c = Converse({"--find", "cat", "--replace", "dog", "-i", "--backup"},
                                    {"n\n", "y\n", "n\n", "y\n"});
    ASSERT_EQ(c.result.exitCode, 0) << c.result.err;
    EXPECT_EQ(File("a.txt"), "cat one\r\ndog two cat\r\n");
    EXPECT_EQ(File("a.~tx"), "cat one\ncat two cat\n");
    EXPECT_EQ(File("b.~tx"), "cat\n");
    const CliResult undone = test::RunCli(Run({"--undo"}));
    EXPECT_EQ(undone.exitCode, 0) << undone.err;
    EXPECT_EQ(undone.out, "Undo of run 1: cat->dog\nb.txt - restored\na.txt - restored\n");
    EXPECT_EQ(Files(), before) << test::Changes(before, Files());
}

}  // namespace
}  // namespace br
