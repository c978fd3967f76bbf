// Matching modes and several pairs as a user gives them: -s, --preserve-case, repeated
// --find/--replace and --pairs FILE, their log header, wrong usage, and their journal and undo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cli_folder_test.h"
#include "tests/support/temp_dir.h"

namespace br {
namespace {

using test::CliResult;
using test::ReadFile;
using test::WriteFile;

// Runs the command-line program in the fixture's folder with one or more pairs, then checks its
// exit code, its output and the bytes left in the files. Two tests loop over a table, one of
// accepted and one of rejected argument lists. The third makes a real run and a dry run, lists the
// runs and undoes the real one, so its steps depend on their order. Cases of a table share one
// folder: what one case writes stays there for the next unless it is written anew.
class CliPairs : public test::CliFolderTest {};

// Pairs work on the original text, so what one pair puts in is not searched by another: with
// unit->form and form->unit, a unit ends as form and does not turn back. Where two pairs match the
// same text, the one listed first takes it, so FORM->x after form->unit leaves no x in the file.
TEST_F(CliPairs, EachModeAndPairGivesItsHeaderLineAndItsReplacements) {
    const struct {
        std::vector<std::string> args;
        const char* out;
        // The input has LF line ends and a run that writes gives CR LF, so the line ends here also
        // tell whether the file was written: the dry run's text keeps LF.
        const char* after;
    } cases[] = {
        {{"--find", "unit", "--replace", "module"},
         "unit->module\na.pas - 4 replacement(s)\n",
         "module module module module\r\nform Form FORM\r\n"},
        {{"-s", "--find", "Unit", "--replace", "Module"},
         "Unit->Module (match case)\na.pas - 1 replacement(s)\n",
         "unit Module UNIT uNiT\r\nform Form FORM\r\n"},
        {{"--case-sensitive", "--find", "unit", "--replace", "module"},
         "unit->module (match case)\na.pas - 1 replacement(s)\n",
         "module Unit UNIT uNiT\r\nform Form FORM\r\n"},
        {{"--preserve-case", "--find", "unit", "--replace", "module", "--find", "form", "--replace",
          "MainForm"},
         "unit->module (preserve case)\nform->MainForm (preserve case)\na.pas - 7 replacement(s)\n",
         "module Module MODULE module\r\nmainform MainForm MAINFORM\r\n"},
        // One pair may still come in either order.
        {{"--replace", "module", "--find", "unit", "-w"},
         "unit->module\na.pas - 4 replacement(s)\n",
         "module module module module\r\nform Form FORM\r\n"},
        // A swap, and the pairs of a file after those of the command line.
        {{"--find", "unit", "--replace", "form", "--find", "form", "--replace", "unit", "-s"},
         "unit->form (match case)\nform->unit (match case)\na.pas - 2 replacement(s)\n",
         "form Unit UNIT uNiT\r\nunit Form FORM\r\n"},
        // A dry run marks the first line only.
        {{"-n", "--find", "unit", "--replace", "form", "--find", "form", "--replace", "unit"},
         "unit->form (dry run)\nform->unit\na.pas - 7 replacement(s)\n",
         "unit Unit UNIT uNiT\nform Form FORM\n"},
        {{"--pairs", "pairs.tsv", "--find", "FORM", "--replace", "x"},
         "unit->form\nform->unit\nFORM->x\na.pas - 7 replacement(s)\n",
         "form form form form\r\nunit unit unit\r\n"},
    };
    // CR LF line ends, an empty line, a tab in the replacement.
    WriteFile(dir / "pairs.tsv", "unit\tform\r\n\r\nform\tunit\n");
    for (const auto& c : cases) {
        // The case before may have changed the file. The counts rest on this text: four spellings
        // of unit and three of form make 7 when letter case is ignored, while -s finds one of
        // each.
        WriteFile(dir / "a.pas", "unit Unit UNIT uNiT\nform Form FORM\n");
        std::vector<std::string> args = c.args;
        args.push_back("a.pas");
        const CliResult r = Run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(ReadFile(dir / "a.pas"), c.after) << testing::PrintToString(c.args);
    }
}

TEST_F(CliPairs, WrongPairsAndModesSayWhyTouchNothingAndExitWithTwo) {
    WriteFile(dir / "a.pas", "unit\n");
    WriteFile(dir / "notab.tsv", "a\tb\n\nunit module\n");
    WriteFile(dir / "nofind.tsv", "a\tb\r\n\tmodule\r\n");
    // A valid list, so that the case using it fails for its lone --replace, which does not join a
    // pair from the file.
    WriteFile(dir / "good.tsv", "a\tb\n");
    const struct {
        std::vector<std::string> args;
        // A std::string, because adding a const char* to the literal in the check below would not
        // compile. Of two --find in a row the first is blamed, of two --replace in a row the
        // second.
        std::string reason;
    } cases[] = {
        {{"--find", "a", "--find", "unit", "--replace", "x"}, "--find 'a' has no --replace"},
        {{"--find", "a", "--replace", "b", "--find", "unit"}, "--find 'unit' has no --replace"},
        {{"--find", "a", "--replace", "b", "--replace", "c"}, "--replace 'c' has no --find"},
        {{"--replace", "b", "--replace", "c", "--find", "a"}, "--replace 'c' has no --find"},
        {{"--pairs", "good.tsv", "--replace", "x"}, "--replace 'x' has no --find"},
        {{"-s", "--preserve-case", "--find", "unit", "--replace", "x"},
         "--preserve-case does not go with --case-sensitive"},
        {{"--pairs", "notab.tsv"},
         "notab.tsv:3: no tab between the text to find and its replacement"},
        {{"--pairs", "nofind.tsv"}, "nofind.tsv:2: empty text to find"},
        {{"--pairs", "missing.tsv"}, "Cannot open file missing.tsv"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("a.pas");
        const CliResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "batchreplace-cli: " + c.reason +
                             "\nTry 'batchreplace-cli --help' for more information.\n");
    }
    // Nothing in the loop writes a.pas anew, so one check at the end covers every case.
    EXPECT_EQ(ReadFile(dir / "a.pas"), "unit\n");
}

TEST_F(CliPairs, RunOfPairsIsListedAndUndoneWhole) {
    WriteFile(dir / "a.pas", "old new\n");
    WriteFile(dir / "b.pas", "new\n");
    ASSERT_EQ(Run({"--find", "old", "--replace", "new", "--find", "new", "--replace", "old", "-w",
                   "a.pas", "b.pas"})
                  .exitCode,
              0);
    EXPECT_EQ(ReadFile(dir / "a.pas"), "new old\r\n");
    // A dry run after the real one: the undo below must still name run 1, not this one.
    ASSERT_EQ(Run({"--find", "a", "--replace", "b", "--find", "c", "--replace", "d", "--find", "x",
                   "--replace", "y", "-n", "a.pas"})
                  .exitCode,
              0);

    const CliResult runs = Run({"--runs"});
    EXPECT_EQ(runs.exitCode, 0) << runs.err;
    // Matches the middle of the line only and leaves open what stands before the count and after
    // "in ".
    EXPECT_NE(runs.out.find("  2 files  old->new and 1 more pair  in "), std::string::npos)
        << runs.out;

    const CliResult undo = Run({"--undo"});
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    // Files come back in the reverse of the order in which they were given.
    EXPECT_EQ(undo.out,
              "Undo of run 1: old->new and 1 more pair\nb.pas - restored\na.pas - restored\n");
    // The LF is back too. Swapping the words again would give the same words but leave CR LF, so
    // this shows that the old bytes are restored.
    EXPECT_EQ(ReadFile(dir / "a.pas"), "old new\n");
    EXPECT_EQ(ReadFile(dir / "b.pas"), "new\n");
}

}  // namespace
}  // namespace br
