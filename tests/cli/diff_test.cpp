// --diff through the real program: what it prints, in colour and without, and that a dry run's
// diff is what the run then writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/cli_folder_test.h"
#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace br {
namespace {

using test::CliResult;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class CliDiff : public test::CliFolderTest {
  protected:
    CliResult RunUnitToModule(std::vector<std::string> args, test::CliRun run = {}) const {
        args.insert(args.begin(), {"--find", "unit", "--replace", "module"});
        return Run(std::move(args), std::move(run));
    }
};

TEST_F(CliDiff, PrintsAUnifiedDiffAfterTheChangedFilesLine) {
    const struct {
        const char* what;
        std::string bytes;
        std::vector<std::string> args;
        std::string diff;  // what follows "f.pas - N replacement(s)"
    } cases[] = {
        {"a line in the middle of an LF file",
         "l1\nl2\nl3\nl4\nuses unit;\nl6\nl7\nl8\nl9\n",
         {},
         "line ends: LF -> CR LF\n--- a/f.pas\n+++ b/f.pas\n@@ -2,7 +2,7 @@\n l2\n l3\n l4\n"
         "-uses unit;\n+uses module;\n l6\n l7\n l8\n"},
        {"the first line of a CR LF file, without context",
         "unit a\r\nb\r\n",
         {"-U", "0"},
         "--- a/f.pas\n+++ b/f.pas\n@@ -1 +1 @@\n-unit a\r\n+module a\r\n"},
        {"the last line, without a break",
         "a\r\nb\r\nunit",
         {"-U1"},
         "line ends: CR LF added after the last line\n--- a/f.pas\n+++ b/f.pas\n@@ -2,2 +2,2 @@\n"
         " b\r\n-unit\n\\ No newline at end of file\n+module\n\\ No newline at end of file\n"},
        {"both changes of the line ends",
         "a\nunit",
         {},
         "line ends: LF -> CR LF, and CR LF added after the last line\n--- a/f.pas\n"
         "+++ b/f.pas\n@@ -1,2 +1,2 @@\n a\n-unit\n\\ No newline at end of file\n+module\n"
         "\\ No newline at end of file\n"},
        {"two changes in one hunk, more context than the file has",
         "unit\nl2\nl3\nUnit\nl5\n",
         {"--unified=99999999999999999999999"},
         "line ends: LF -> CR LF\n--- a/f.pas\n+++ b/f.pas\n@@ -1,5 +1,5 @@\n-unit\n+module\n"
         " l2\n l3\n-Unit\n+module\n l5\n"},
        {"kept line ends: no line ends line, and a last line without a break says so",
         "a\nunit",
         {"--line-ends", "keep"},
         "--- a/f.pas\n+++ b/f.pas\n@@ -1,2 +1,2 @@\n a\n-unit\n\\ No newline at end of file\n"
         "+module\n\\ No newline at end of file\n"},
        {"kept line ends in a CR LF file",
         "unit\r\nb\r\n",
         {"--line-ends=keep", "-U0"},
         "--- a/f.pas\n+++ b/f.pas\n@@ -1 +1 @@\n-unit\r\n+module\r\n"},
        {"a file with an end-of-file mark: the text before it",
         "unit\r\n\x1atail unit\r\n",
         {},
         "--- a/f.pas\n+++ b/f.pas\n@@ -1 +1 @@\n-unit\r\n+module\r\n"},
    };
    for (const auto& c : cases) {
        WriteFile(dir / "f.pas", c.bytes);
        std::vector<std::string> args = {"--diff", "--dry-run", "--color=never", "f.pas"};
        args.insert(args.begin(), c.args.begin(), c.args.end());
        const CliResult r = RunUnitToModule(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const int count = c.bytes.find("Unit") == std::string::npos ? 1 : 2;
        EXPECT_EQ(r.out, "unit->module (dry run)\nf.pas - " + std::to_string(count) +
                             " replacement(s)\n" + c.diff)
            << c.what;
        EXPECT_EQ(ReadFile(dir / "f.pas"), c.bytes);
    }
}

TEST_F(CliDiff, ABreakInTheReplacementShowsTheOldLineAgainstItsNewLines) {
    WriteFile(dir / "f.pas", "a\r\nuses unit;\r\nl3\r\nl4\r\nl5\r\nunit\r\n");
    const CliResult r =
        Run({"--find", "unit", "--replace", "mod\nule", "-U1", "--dry-run", "f.pas"});
    EXPECT_EQ(r.out,
              "unit->mod\nule (dry run)\nf.pas - 2 replacement(s)\n--- a/f.pas\n+++ b/f.pas\n"
              "@@ -1,3 +1,4 @@\n a\r\n-uses unit;\r\n+uses mod\n+ule;\r\n l3\r\n"
              "@@ -5,2 +6,3 @@\n l5\r\n-unit\r\n+mod\n+ule\r\n");
}

TEST_F(CliDiff, ColoursRemovedAndAddedLinesAndTheReplacedBytes) {
    WriteFile(dir / "f.pas", "a unit b\r\nc\r\n");
    const std::string plain =
        "unit->module (dry run)\nf.pas - 1 replacement(s)\n--- a/f.pas\n+++ b/f.pas\n@@ -1,2 +1,2 "
        "@@\n"
        "-a unit b\r\n+a module b\r\n c\r\n";
    const std::string coloured =
        "unit->module (dry run)\nf.pas - 1 replacement(s)\n\x1b[1m--- a/f.pas\x1b[m\n"
        "\x1b[1m+++ b/f.pas\x1b[m\n\x1b[36m@@ -1,2 +1,2 @@\x1b[m\n"
        "\x1b[31m-a \x1b[7munit\x1b[27m b\x1b[m\r\n\x1b[32m+a \x1b[7mmodule\x1b[27m b\x1b[m\r\n"
        " c\r\n";
    const struct {
        std::vector<std::string> args;
        bool terminal;
        std::vector<std::string> env;
        const std::string& out;
    } cases[] = {
        {{"--color=always"}, false, {"NO_COLOR=1"}, coloured},
        {{"--color", "always"}, false, {}, coloured},
        {{"--color=never"}, true, {"NO_COLOR"}, plain},
        {{}, false, {"NO_COLOR"}, plain},  // auto, and no terminal
        {{"--color=auto"}, true, {"NO_COLOR"}, coloured},
        {{}, true, {"NO_COLOR="}, coloured},  // an empty NO_COLOR counts as unset
        {{}, true, {"NO_COLOR=1"}, plain},
    };
    for (const auto& c : cases) {
        test::CliRun run;
        run.stdoutTerminal = c.terminal;
        run.env = c.env;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--diff", "-n", "f.pas"});
        const CliResult r = RunUnitToModule(args, run);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(c.terminal ? r.terminal : r.out, c.out)
            << testing::PrintToString(c.args) << " terminal " << c.terminal << " "
            << testing::PrintToString(c.env);
    }
}

// A file's text may hold what a terminal takes as commands; there it is shown escaped, as the
// log's names are, while the diff's own colours stay colours.
TEST_F(CliDiff, ShowsLinesEscapedOnATerminal) {
    WriteFile(dir / "f.pas", "\tunit\x1b[2J\n");
    test::CliRun run;
    run.stdoutTerminal = true;
    const CliResult r = RunUnitToModule({"--color=always", "--diff", "-n", "f.pas"}, run);
    EXPECT_EQ(
        r.terminal,
        "unit->module (dry run)\nf.pas - 1 replacement(s)\n\x1b[1mline ends: LF -> CR LF\x1b[m\n"
        "\x1b[1m--- a/f.pas\x1b[m\n\x1b[1m+++ b/f.pas\x1b[m\n\x1b[36m@@ -1 +1 @@\x1b[m\n"
        "\x1b[31m-\t\x1b[7munit\x1b[27m\\033[2J\x1b[m\n"
        "\x1b[32m+\t\x1b[7mmodule\x1b[27m\\033[2J\x1b[m\n");
}

// A file in an 8-bit set has its diff shown in the terminal's set (here UTF-8), the marks on
// the same characters; in a pipe the diff keeps the file's bytes, so that it applies.
TEST_F(CliDiff, ShowsAFilesSetInTheTerminalsSet) {
    for (const bool terminal : {true, false}) {
        WriteFile(dir / "f.pas", "\xef\xf0\xe8 unit\r\n");  // при in Windows-1251
        test::CliRun run;
        run.stdoutTerminal = terminal;
        const CliResult r =
            RunUnitToModule({"-e", "cp1251", "--color=always", "--diff", "-n", "f.pas"}, run);
        EXPECT_EQ(terminal ? r.terminal : r.out,
                  std::string("unit->module (dry run)\nf.pas - 1 replacement(s)\n"
                              "\x1b[1m--- a/f.pas\x1b[m\n\x1b[1m+++ b/f.pas\x1b[m\n"
                              "\x1b[36m@@ -1 +1 @@\x1b[m\n\x1b[31m-") +
                      (terminal ? "\xd0\xbf\xd1\x80\xd0\xb8" : "\xef\xf0\xe8") +
                      " \x1b[7munit\x1b[27m" + "\x1b[m\r\n\x1b[32m+" +
                      (terminal ? "\xd0\xbf\xd1\x80\xd0\xb8" : "\xef\xf0\xe8") +
                      " \x1b[7mmodule\x1b[27m" + "\x1b[m\r\n")
            << terminal;
    }
}

// The preview is the run: the dry run prints what the run then prints, and its diff, applied
// with patch to the files as they are (CR LF, mixed, lone CR, no last break), gives the files
// the run writes, with either line ends and any context. Where the run changes line ends (the
// diff's "line ends:" line), the lines keep theirs: applied, it gives what --line-ends keep
// writes. A file listed twice is shown twice, the second time against what the first wrote;
// any name is read back by patch.
TEST_F(CliDiff, TheDryRunsDiffAppliesToTheFilesAsTheRunWritesThem) {
    const struct {
        std::string name;
        std::string bytes;
        bool crlfThroughout;  // every line ends with CR LF: the run changes no line end
    } files[] = {
        {"first.pas", "unit\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\n", false},
        {"none.pas", "nothing\n", false},
        {"hunks.pas", "l1\nunit\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\nunit unit\nl12\n", false},
        {"crlf.pas", "a\r\nb unit c\r\nd\r\n", true},
        {"crlf hunks.pas", "unit\r\nl2\r\nl3\r\nl4\r\nl5\r\nl6\r\nl7\r\nl8\r\nl9 unit\r\n", true},
        {"crlf open.pas", "a\r\nb\r\nc\r\nd unit", false},
        {"crlf open context.pas", "unit\r\nb\r\nc\r\nd", false},
        {"mixed.pas", "a\nunit\r\nb\runit\nc\r\n\r\nunit\n", false},
        {"open.pas", "a\rb\runit", false},
        {"lone cr.pas", "unit\ra\rb\r", false},
        {"mark.pas", "unit\r\n\x1aunit", true},
        {"all.pas", "unit\nunit\nunit\n", false},
        {"twice.pas", "a unit\r\nb\r\n", true},
        // Names that patch reads only as git writes them: ended by a tab, or quoted.
        {"two words.pas", "unit\n", false},
        {"new\nline \"q\"\t\\.pas", "unit\r\n", true},
    };
    std::vector<std::string> names;
    for (const auto& file : files) {
        names.push_back(file.name);
    }
    names.push_back("twice.pas");
    for (const char* lineEnds : {"crlf", "keep"}) {
        for (const char* context : {"3", "0"}) {
            const std::string what = std::string(lineEnds) + " -U " + context;
            const TempDir dir;      // the preview, then the run
            const TempDir patched;  // the files with the preview applied
            const TempDir kept;     // the run with --line-ends keep
            for (const auto& file : files) {
                for (const TempDir* folder : {&dir, &patched, &kept}) {
                    WriteFile(*folder / file.name, file.bytes);
                }
            }
            // The replacement holds a line break, and the text found: the second round of the
            // file listed twice finds what the first put in.
            std::vector<std::string> args = {"--find", "unit", "--replace", "unit_\r\nx",
                                             "--diff", "-U",   context};
            args.insert(args.end(), names.begin(), names.end());
            std::vector<std::string> keepArgs = args;
            keepArgs.insert(keepArgs.begin(), {"--line-ends", "keep"});
            args.insert(args.begin(), {"--line-ends", lineEnds});

            std::vector<std::string> dryArgs = args;
            dryArgs.insert(dryArgs.begin(), "--dry-run");
            const CliResult preview = test::RunCli({dryArgs, dir.path()});
            ASSERT_EQ(preview.exitCode, 0) << preview.err;
            for (const auto& file : files) {
                EXPECT_EQ(ReadFile(dir / file.name), file.bytes) << what;
            }
            WriteFile(patched / "preview.diff", preview.out);
            const std::string patch =
                "cd '" + patched.path() +
                "' && patch -p1 -s --fuzz=0 --no-backup-if-mismatch < preview.diff";
            ASSERT_EQ(std::system(patch.c_str()), 0) << what << "\n" << preview.out;

            const CliResult run = test::RunCli({args, dir.path()});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            // The same log, but for the header, which says that nothing was written.
            const std::string header = "unit->unit_\r\nx";
            ASSERT_EQ(preview.out.rfind(header + " (dry run)\n", 0), 0u) << preview.out;
            EXPECT_EQ(header + run.out.substr(header.size()),
                      header + preview.out.substr(header.size() + 10))
                << what;
            ASSERT_EQ(test::RunCli({keepArgs, kept.path()}).exitCode, 0);
            for (const auto& file : files) {
                const bool asRun = std::string_view(lineEnds) == "keep" || file.crlfThroughout;
                EXPECT_EQ(ReadFile(patched / file.name), ReadFile(kept / file.name))
                    << file.name << " " << what;
                if (asRun) {
                    EXPECT_EQ(ReadFile(patched / file.name), ReadFile(dir / file.name))
                        << file.name << " " << what;
                }
            }
        }
    }
}

}  // namespace
}  // namespace br
