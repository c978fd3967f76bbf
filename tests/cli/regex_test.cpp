// -r/--regex as a user gives it: patterns and templates in a run, wrong usage before any file
// is read, patterns that backtrack without end, the dry run's diff, the journal and the undo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/cli_folder_test.h"
#include "tests/support/temp_dir.h"

namespace br {
namespace {

using test::CliResult;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Gives the command-line program patterns in place of plain texts and checks exit codes, messages
// and file bytes. A bad pattern or template must stop the run before its files are opened, while a
// pattern too costly to finish may fail only the file it is tried on. One test feeds a dry run's
// diff to patch in a second folder and compares the outcome with the real run, so it needs a shell
// and patch at hand.
class CliRegex : public test::CliFolderTest {};

// In the last case the first pair takes unit1 and turns its groups round into 1unit, though
// uses|unit matches there as well. $$ gives one dollar sign, so $$0 puts in the text $0 and not
// the whole match. Two hits for the first pair, plus uses and the bare unit for the second, make
// 4.
TEST_F(CliRegex, PatternsReplaceWithTheirGroupsInEveryMode) {
    const struct {
        std::vector<std::string> args;
        const char* out;
        const char* after;
    } cases[] = {
        {{"-r", "--find", "unit(\\d+)", "--replace", "module$1"},
         "unit(\\d+)->module$1 (regular expression)\na.pas - 2 replacement(s)\n",
         "uses module1, module2;\r\nunit\r\n"},
        {{"--regex", "-s", "--find", "^unit$", "--replace", "program"},
         "^unit$->program (match case, regular expression)\na.pas - 1 replacement(s)\n",
         "uses unit1, Unit2;\r\nprogram\r\n"},
        {{"-r", "--preserve-case", "-w", "--find", "unit\\d", "--replace", "mod"},
         "unit\\d->mod (preserve case, regular expression)\na.pas - 2 replacement(s)\n",
         "uses mod, Mod;\r\nunit\r\n"},
        {{"-r", "--find", "(?<u>unit)(\\d)", "--replace", "$2${u}", "--find", "uses|unit",
          "--replace", "$$0"},
         "(?<u>unit)(\\d)->$2${u} (regular expression)\nuses|unit->$$0 (regular expression)\n"
         "a.pas - 4 replacement(s)\n",
         "$0 1unit, 2Unit;\r\n$0\r\n"},
    };
    for (const auto& c : cases) {
        // The second line has no digit, so patterns with \d pass it by, and it is the one line
        // that ^unit$ matches, which shows that the anchors work line by line.
        WriteFile(dir / "a.pas", "uses unit1, Unit2;\nunit\n");
        std::vector<std::string> args = c.args;
        args.push_back("a.pas");
        const CliResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(ReadFile(dir / "a.pas"), c.after) << testing::PrintToString(c.args);
    }
}

// Offsets count from 0: in "[z-a]" the a that ends the range is at 3, and 5 in "unit(" is the end
// of the pattern, where the parenthesis is still open.
TEST_F(CliRegex, WrongPatternsAndTemplatesAreWrongUsageBeforeAnyFileIsRead) {
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{"-r", "--find", "unit(", "--replace", "x"},
         "Invalid regular expression \"unit(\": missing closing parenthesis at offset 5"},
        {{"-r", "--find", "a", "--replace", "b", "--find", "[z-a]", "--replace", "x"},
         "Invalid regular expression \"[z-a]\": range out of order in character class at offset "
         "3"},
        {{"-r", "--find", "(unit)", "--replace", "$2"},
         "The replacement names group 2, which the pattern lacks (\"(unit)\")"},
        {{"-r", "--find", "(?<u>unit)", "--replace", "${v}"},
         "The replacement names group v, which the pattern lacks (\"(?<u>unit)\")"},
    };
    WriteFile(dir / "a.pas", "unit\n");
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // missing.pas does not exist, so a run that got as far as opening its files could complain
        // about it; the exact match on the error text below rules that out.
        args.insert(args.end(), {"a.pas", "missing.pas"});
        const CliResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "batchreplace-cli: " + c.reason +
                             "\nTry 'batchreplace-cli --help' for more information.\n");
    }
    // Checked before the literal run, which is accepted and works on the same file.
    EXPECT_EQ(ReadFile(dir / "a.pas"), "unit\n");
    // Without -r the same texts are only texts.
    const CliResult literal = Run({"--find", "unit(", "--replace", "$2", "a.pas"});
    // The file has unit but no "unit(", and a run that finds nothing still ends with 0.
    EXPECT_EQ(literal.exitCode, 0) << literal.err;
}

// (a+)+b over a line of 4,000 "a" either finishes or fails its file; -k goes on with the next.
TEST_F(CliRegex, PathologicalPatternFinishesOrFailsItsFileOnly) {
    const std::string line(4000, 'a');
    for (const char* pattern : {"(a+)+b", "^(\\w+\\s?)*$"}) {
        // "^b$" comes first: where both match the same, the pair listed first wins.
        WriteFile(dir / "a.txt", line + "!\n");
        WriteFile(dir / "b.txt", "b\n");
        const CliResult r = Run({"-k", "-r", "--find", "^b$", "--replace", "B", "--find", pattern,
                                 "--replace", "x", "a.txt", "b.txt"});
        // Both outcomes are allowed, as the test does not fix how much backtracking the engine
        // will bear. Only a failure must name the file and the cause.
        EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.err;
        if (r.exitCode == 1) {
            EXPECT_NE(r.err.find("a.txt: Regular expression too complex"), std::string::npos)
                << r.err;
        }
        // Neither pattern can match: the line has no b, and its "!" is neither \w nor \s. Finished
        // or failed, the file thus keeps its bytes, down to the LF that a rewritten file would
        // lose.
        EXPECT_EQ(ReadFile(dir / "a.txt"), line + "!\n") << pattern;
        EXPECT_EQ(ReadFile(dir / "b.txt"), "B\r\n") << pattern;
    }
}

TEST_F(CliRegex, TheDryRunsDiffAppliedWithPatchIsTheRun) {
    // Mixes CR LF with LF, has an empty line and ends without a line end, all of which the diff
    // must carry. Seven unchanged lines part the first change from the next, enough for two hunks
    // with the usual three lines of context.
    const char* bytes = "uses unit1;\r\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nunit2 x unit3\n\nlast unit4";
    const TempDir patched;
    WriteFile(dir / "a.pas", bytes);
    WriteFile(patched / "a.pas", bytes);
    const std::vector<std::string> args = {
        "-r",     "--line-ends", "keep",      "--find",  "unit(\\d)", "--replace", "m$1\\",
        "--find", "^$",          "--replace", "(empty)", "--diff",    "a.pas"};
    // The two runs differ in -n alone, so the preview and the real run get the same pairs and
    // options.
    std::vector<std::string> dry = args;
    dry.insert(dry.begin(), "-n");
    const CliResult preview = Run(dry);
    ASSERT_EQ(preview.exitCode, 0) << preview.err;
    // The real run below starts from this file, so the comparison holds only if the preview left
    // it alone.
    EXPECT_EQ(ReadFile(dir / "a.pas"), bytes);
    WriteFile(patched / "preview.diff", preview.out);
    // -p1 drops the first folder from the names in the diff, and --fuzz=0 makes patch refuse a
    // hunk whose context does not fit exactly.
    const std::string patch = "cd '" + patched.path() +
                              "' && patch -p1 -s --fuzz=0 --no-backup-if-mismatch < preview.diff";
    ASSERT_EQ(std::system(patch.c_str()), 0) << preview.out;
    const CliResult run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(patched / "a.pas"), ReadFile(dir / "a.pas"));
    // Comparing the two files would not notice an error they share, so the text is spelled out as
    // well. The backslash that ends the template comes out as it is, and only the one empty line
    // becomes (empty).
    EXPECT_EQ(ReadFile(dir / "a.pas"),
              "uses m1\\;\r\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nm2\\ x m3\\\n(empty)\nlast m4\\");
}

TEST_F(CliRegex, RunIsJournalledWithItsModeAndUndone) {
    WriteFile(dir / "a.pas", "unit1 unit22\n");
    const CliResult r = Run({"-r", "--find", "unit(\\d+)", "--replace", "u$1", "a.pas"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // \d+ takes both digits of unit22, so $1 gives u22.
    EXPECT_EQ(ReadFile(dir / "a.pas"), "u1 u22\r\n");
    const CliResult undo = Run({"--undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(ReadFile(dir / "a.pas"), "unit1 unit22\n");
}

}  // namespace
}  // namespace br
