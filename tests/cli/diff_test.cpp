// --diff through the real program: what it prints, in colour and without, and that a dry run's
// diff is what the run then writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/temp_dir.h"

namespace br {
namespace {

using test::CliResult;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

CliResult RunUnitToModule(const TempDir& dir, std::vector<std::string> args,
                          test::CliRun run = {}) {
    std::vector<std::string> all = {"--find", "unit", "--replace", "module"};
    all.insert(all.end(), args.begin(), args.end());
    run.args = std::move(all);
    run.folder = dir.path();
    return test::RunCli(run);
}

TEST(CliDiff, PrintsAUnifiedDiffAfterTheChangedFilesLine) {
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
         "--- a/f.pas\n+++ b/f.pas\n@@ -1 +1 @@\n-unit a\n+module a\n"},
        {"the last line, without a break",
         "a\r\nb\r\nunit",
         {"-U1"},
         "line ends: CR LF added after the last line\n--- a/f.pas\n+++ b/f.pas\n@@ -2,2 +2,2 @@\n"
         " b\n-unit\n+module\n"},
        {"both changes of the line ends",
         "a\nunit",
         {},
         "line ends: LF -> CR LF, and CR LF added after the last line\n--- a/f.pas\n"
         "+++ b/f.pas\n@@ -1,2 +1,2 @@\n a\n-unit\n+module\n"},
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
         "--- a/f.pas\n+++ b/f.pas\n@@ -1 +1 @@\n-unit\n+module\n"},
        {"a file with an end-of-file mark: the text before it",
         "unit\r\n\x1atail unit\r\n",
         {},
         "--- a/f.pas\n+++ b/f.pas\n@@ -1 +1 @@\n-unit\n+module\n"},
    };
    for (const auto& c : cases) {
        const TempDir dir;
        WriteFile(dir / "f.pas", c.bytes);
        std::vector<std::string> args = {"--diff", "--dry-run", "--color=never", "f.pas"};
        args.insert(args.begin(), c.args.begin(), c.args.end());
        const CliResult r = RunUnitToModule(dir, args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const int count = c.bytes.find("Unit") == std::string::npos ? 1 : 2;
        EXPECT_EQ(r.out,
                  "unit->module\nf.pas - " + std::to_string(count) + " replacement(s)\n" + c.diff)
            << c.what;
        EXPECT_EQ(ReadFile(dir / "f.pas"), c.bytes);
    }
}

TEST(CliDiff, ABreakInTheReplacementShowsTheOldLineAgainstItsNewLines) {
    const TempDir dir;
    WriteFile(dir / "f.pas", "a\r\nuses unit;\r\nl3\r\nl4\r\nl5\r\nunit\r\n");
    const CliResult r = test::RunCli(
        {{"--find", "unit", "--replace", "mod\nule", "-U1", "--dry-run", "f.pas"}, dir.path()});
    EXPECT_EQ(r.out,
              "unit->mod\nule\nf.pas - 2 replacement(s)\n--- a/f.pas\n+++ b/f.pas\n"
              "@@ -1,3 +1,4 @@\n a\n-uses unit;\n+uses mod\n+ule;\n l3\n"
              "@@ -5,2 +6,3 @@\n l5\n-unit\n+mod\n+ule\n");
}

TEST(CliDiff, ColoursRemovedAndAddedLinesAndTheReplacedBytes) {
    const TempDir dir;
    WriteFile(dir / "f.pas", "a unit b\r\nc\r\n");
    const std::string plain =
        "unit->module\nf.pas - 1 replacement(s)\n--- a/f.pas\n+++ b/f.pas\n@@ -1,2 +1,2 @@\n"
        "-a unit b\n+a module b\n c\n";
    const std::string coloured =
        "unit->module\nf.pas - 1 replacement(s)\n\x1b[1m--- a/f.pas\x1b[m\n"
        "\x1b[1m+++ b/f.pas\x1b[m\n\x1b[36m@@ -1,2 +1,2 @@\x1b[m\n"
        "\x1b[31m-a \x1b[7munit\x1b[27m b\x1b[m\n\x1b[32m+a \x1b[7mmodule\x1b[27m b\x1b[m\n c\n";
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
        const CliResult r = RunUnitToModule(dir, args, run);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(c.terminal ? r.terminal : r.out, c.out)
            << testing::PrintToString(c.args) << " terminal " << c.terminal << " "
            << testing::PrintToString(c.env);
    }
}

// A file's text may hold what a terminal takes as commands; there it is shown escaped, as the
// log's names are, while the diff's own colours stay colours.
TEST(CliDiff, ShowsLinesEscapedOnATerminal) {
    const TempDir dir;
    WriteFile(dir / "f.pas", "\tunit\x1b[2J\n");
    test::CliRun run;
    run.stdoutTerminal = true;
    const CliResult r = RunUnitToModule(dir, {"--color=always", "--diff", "-n", "f.pas"}, run);
    EXPECT_EQ(r.terminal,
              "unit->module\nf.pas - 1 replacement(s)\n\x1b[1mline ends: LF -> CR LF\x1b[m\n"
              "\x1b[1m--- a/f.pas\x1b[m\n\x1b[1m+++ b/f.pas\x1b[m\n\x1b[36m@@ -1 +1 @@\x1b[m\n"
              "\x1b[31m-\t\x1b[7munit\x1b[27m\\033[2J\x1b[m\n"
              "\x1b[32m+\t\x1b[7mmodule\x1b[27m\\033[2J\x1b[m\n");
}

// The lines of a text as the program reads them, each ended by LF, for patch(1). A last line
// without a break stays so where the diff says so ("\ No newline at end of file", with kept
// line ends) and gets one where the diff takes it as ended (CR LF added by the run).
std::string LfLines(std::string_view bytes, bool endLastLine) {
    std::string out;
    bytes = bytes.substr(0, bytes.find('\x1a'));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const bool lineBreak = bytes[i] == '\n' || bytes[i] == '\r';
        out += lineBreak ? '\n' : bytes[i];
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            ++i;
        }
    }
    if (endLastLine && !out.empty() && out.back() != '\n') {
        out += '\n';
    }
    return out;
}

// The preview is the run: the dry run prints what the run then prints, and applying its diff
// to the files' lines gives the lines the run wrote, with either line ends and any context. A
// file listed twice is shown twice, the second time against what the first wrote; any name is
// read back by patch.
TEST(CliDiff, TheDryRunsDiffIsWhatTheRunWrites) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"first.pas", "unit\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\n"},
        {"none.pas", "nothing\n"},
        {"hunks.pas", "l1\nunit\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10\nunit unit\nl12\n"},
        {"crlf.pas", "a\r\nb unit c\r\nd\r\n"},
        {"open.pas", "a\rb\runit"},
        {"mark.pas", "unit\r\n\x1aunit"},
        {"all.pas", "unit\nunit\nunit\n"},
        {"twice.pas", "a unit\nb\n"},
        // Names that patch reads only as git writes them: ended by a tab, or quoted.
        {"two words.pas", "unit\n"},
        {"new\nline \"q\"\t\\.pas", "unit\n"},
    };
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        names.push_back(name);
    }
    names.push_back("twice.pas");
    const TempDir dir;
    const TempDir lines;
    for (const char* lineEnds : {"crlf", "keep"}) {
        const bool endLastLines = std::string_view(lineEnds) == "crlf";
        for (const char* context : {"3", "0"}) {
            for (const auto& [name, bytes] : files) {
                WriteFile(dir / name, bytes);
                WriteFile(lines / name, LfLines(bytes, endLastLines));
            }
            // The replacement holds a line break, and the text found: the second round of the
            // file listed twice finds what the first put in.
            std::vector<std::string> args = {"--find",     "unit",        "--replace",
                                             "unit_\r\nx", "--diff",      "-U",
                                             context,      "--line-ends", lineEnds};
            args.insert(args.end(), names.begin(), names.end());
            const std::string what = std::string(lineEnds) + " -U " + context;

            std::vector<std::string> dryArgs = args;
            dryArgs.insert(dryArgs.begin(), "--dry-run");
            const CliResult preview = test::RunCli({dryArgs, dir.path()});
            ASSERT_EQ(preview.exitCode, 0) << preview.err;
            for (const auto& [name, bytes] : files) {
                EXPECT_EQ(ReadFile(dir / name), bytes) << what;
            }
            WriteFile(lines / "preview.diff", preview.out);
            const std::string patch =
                "cd '" + lines.path() +
                "' && patch -p1 -s --fuzz=0 --no-backup-if-mismatch < preview.diff";
            ASSERT_EQ(std::system(patch.c_str()), 0) << what << "\n" << preview.out;

            const CliResult run = test::RunCli({args, dir.path()});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.out, preview.out) << what;
            for (const auto& [name, bytes] : files) {
                EXPECT_EQ(ReadFile(lines / name), LfLines(ReadFile(dir / name), endLastLines))
                    << name << " " << what;
            }
        }
    }
}

}  // namespace
}  // namespace br
