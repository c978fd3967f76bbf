// The diff a run hands to its log: which lines change, which bytes, and the line breaks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/match/file_rewrite.h"
#include "engine/text/charset.h"
#include "engine/text/text_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_log.h"

namespace br {
namespace {

using Lines = std::vector<std::string>;

// Finds a single pair in bytes read as Windows-1252 and returns the diff of replacing each match.
// Case sensitivity is not asked for, so "unit" finds "UNIT" as well. The matcher and the file text
// end with this call, but the lines in the diff own their text and can be read afterwards.
FileDiff DiffOf(std::string_view bytes, std::string_view find, std::string_view replace,
                std::size_t context, LineEnds lineEnds, bool wholeWords = false) {
    const Matcher matcher(MatchRules{.pairs = {{std::string(find), std::string(replace)}},
                                     .wholeWords = wholeWords,
                                     .charset = Charset::Windows1252});
    return FileText(CheckText(bytes), matcher).Diff(context, lineEnds);
}

// The hunks in a short notation: their header with plain counts, each line behind its " ", "-"
// or "+" with the marked bytes in brackets, and "\" after a line without a break.
Lines Sketch(const FileDiff& diff) {
    Lines out;
    for (const DiffHunk& hunk : diff.hunks) {
        // A count of 1 is written out too, so each header has the same four numbers.
        out.push_back("@@ -" + std::to_string(hunk.oldStart) + "," + std::to_string(hunk.oldLines) +
                      " +" + std::to_string(hunk.newStart) + "," + std::to_string(hunk.newLines) +
                      " @@");
        for (const DiffLine& line : hunk.lines) {
            // The kind is used as an index into " -+", so the enumerators must keep the values 0
            // for context, 1 for removed and 2 for added. Reordering them would change the sign of
            // the lines in the sketches.
            std::string text(1, " -+"[static_cast<int>(line.kind)]);
            std::size_t copied = 0;
            for (const DiffLine::Mark& mark : line.marks) {
                // Marks are byte ranges in this line's own text and must come in ascending order
                // without overlap, since each piece starts where the last mark ended. For "a unit
                // b" with a mark from 2 to 6 the result is "a [unit] b".
                text += line.text.substr(copied, mark.begin - copied) + "[" +
                        line.text.substr(mark.begin, mark.end - mark.begin) + "]";
                copied = mark.end;
            }
            // Adds what follows the last mark, which is the whole line when it has none.
            out.push_back(text + line.text.substr(copied));
            if (line.noBreak) {
                out.push_back("\\");
            }
        }
    }
    return out;
}

// Makes the lines "l<from>" to "l<to>", with changed in place of line at: Numbered(1, 3, "unit",
// 2) gives "l1\nunit\nl3\n". The default at of 0 matches no line when from is 1 or more, so the
// null changed is not read; an at inside the range needs a text.
std::string Numbered(int from, int to, const char* changed = nullptr, int at = 0) {
    std::string text;
    for (int i = from; i <= to; ++i) {
        text += i == at ? changed : "l" + std::to_string(i);
        text += "\n";
    }
    return text;
}

TEST(FileDiff, ShowsEachChangedLineWithItsContext) {
    const struct {
        const char* what;
        std::string bytes;
        std::string replace;
        std::size_t context;
        // Converting line ends does not by itself make a line count as changed: under CrLf the
        // cases with LF input still expect their untouched lines as context.
        LineEnds lineEnds;
        Lines sketch;
    } cases[] = {
        {"first line",
         "unit a\nl2\nl3\nl4\nl5\n",
         "module",
         3,
         LineEnds::CrLf,
         {"@@ -1,4 +1,4 @@", "-[unit] a", "+[module] a", " l2", " l3", " l4"}},
        {"middle line",
         Numbered(1, 9, "a unit b", 5),
         "module",
         3,
         LineEnds::CrLf,
         {"@@ -2,7 +2,7 @@", " l2", " l3", " l4", "-a [unit] b", "+a [module] b", " l6", " l7",
          " l8"}},
        {"last line",
         "l1\nl2\nl3\nl4\nunit\n",
         "module",
         3,
         LineEnds::CrLf,
         {"@@ -2,4 +2,4 @@", " l2", " l3", " l4", "-[unit]", "+[module]"}},
        {"two occurrences in a line, one upper-cased",
         "unit UNIT\n",
         "x",
         3,
         LineEnds::CrLf,
         {"@@ -1,1 +1,1 @@", "-[unit] [UNIT]", "+[x] [x]"}},
        {"adjacent lines: the old ones, then the new ones",
         "l1\nunit 2\nunit 3\nl4\n",
         "m",
         1,
         LineEnds::CrLf,
         {"@@ -1,4 +1,4 @@", " l1", "-[unit] 2", "-[unit] 3", "+[m] 2", "+[m] 3", " l4"}},
        {"two changes whose context touches: one hunk",
         Numbered(1, 8, "unit", 2) + "unit\n",  // lines 2 and 9
         "m",
         3,
         LineEnds::CrLf,
         {"@@ -1,9 +1,9 @@", " l1", "-[unit]", "+[m]", " l3", " l4", " l5", " l6", " l7", " l8",
          "-[unit]", "+[m]"}},
        {"two changes one line further apart: two hunks",
         Numbered(1, 9, "unit", 2) + "unit\n",  // lines 2 and 10
         "m",
         3,
         LineEnds::CrLf,
         {"@@ -1,5 +1,5 @@", " l1", "-[unit]", "+[m]", " l3", " l4", " l5", "@@ -7,4 +7,4 @@",
          " l7", " l8", " l9", "-[unit]", "+[m]"}},
        {"no context",
         "l1\nunit\nl3\nunit\n",
         "m",
         0,
         LineEnds::CrLf,
         {"@@ -2,1 +2,1 @@", "-[unit]", "+[m]", "@@ -4,1 +4,1 @@", "-[unit]", "+[m]"}},
        {"more context than lines",
         "l1\nunit\nl3\n",
         "m",
         1000000,
         LineEnds::CrLf,
         {"@@ -1,3 +1,3 @@", " l1", "-[unit]", "+[m]", " l3"}},
        {"a break in the replacement: one old line against its new lines, later lines move",
         "a unit b\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nunit\n",
         "mo\nd\r\nule",
         1,
         LineEnds::CrLf,
         {"@@ -1,2 +1,4 @@", "-a [unit] b", "+a [mo]", "+[d\r]", "+[ule] b", " l2",
          "@@ -8,2 +10,4 @@", " l8", "-[unit]", "+[mo]", "+[d\r]", "+[ule]"}},
        {"a replacement that is a whole line: the mark ends at the break",
         "unit\n",
         "x\n",
         3,
         LineEnds::CrLf,
         {"@@ -1,1 +1,2 @@", "-[unit]", "+[x]", "+"}},
        {"an empty replacement marks nothing in the new line",
         "a unit b\n",
         "",
         3,
         LineEnds::CrLf,
         {"@@ -1,1 +1,1 @@", "-a [unit] b", "+a  b"}},
        {"the text ends at the end-of-file mark",
         "l1\nunit\x1a unit\n",
         "m",
         3,
         LineEnds::CrLf,
         {"@@ -1,2 +1,2 @@", " l1", "-[unit]", "\\", "+[m]", "\\"}},
        {"kept line ends: a last line without a break says so on both sides",
         "unit\nl2\nl3 unit",
         "m",
         3,
         LineEnds::Keep,
         {"@@ -1,3 +1,3 @@", "-[unit]", "+[m]", " l2", "-l3 [unit]", "\\", "+l3 [m]", "\\"}},
        {"kept line ends: context without a break",
         "unit\nl2",
         "m",
         3,
         LineEnds::Keep,
         {"@@ -1,2 +1,2 @@", "-[unit]", "+[m]", " l2", "\\"}},
        {"kept line ends: a last line that goes leaves the new side without it",
         "l1\nunit",
         "",
         0,
         LineEnds::Keep,
         {"@@ -2,1 +1,0 @@", "-[unit]", "\\"}},
        {"kept line ends: a replacement's CR and the line's LF make one break",
         "a unit\nb\n",
         "x\r",
         3,
         LineEnds::Keep,
         {"@@ -1,2 +1,2 @@", "-a [unit]", "+a [x\r]", " b"}},
        {"a lone CR is no break of the diff's lines, and with a replacement's LF it makes one",
         "a\runit b\n",
         "\nx",
         3,
         LineEnds::Keep,
         {"@@ -1,1 +1,2 @@", "-a\r[unit] b", "+a\r", "+[x] b"}},
        {"the CR of a CR LF stays in its line, on both sides",
         "l1\r\nunit\r\n",
         "m",
         3,
         LineEnds::CrLf,
         {"@@ -1,2 +1,2 @@", " l1\r", "-[unit]\r", "+[m]\r"}},
        {"written with CR LF: the last line keeps its missing break, which the header tells",
         "unit\nl2",
         "m",
         3,
         LineEnds::CrLf,
         {"@@ -1,2 +1,2 @@", "-[unit]", "+[m]", " l2", "\\"}},
    };
    for (const auto& c : cases) {
        // The text looked for is "unit" throughout, with whole words off.
        EXPECT_EQ(Sketch(DiffOf(c.bytes, "unit", c.replace, c.context, c.lineEnds)), c.sketch)
            << c.what;
    }
}

TEST(FileDiff, MarksOnlyTheOccurrencesReplaced) {
    // The "s" and the "_" belong to the words around them, so the first and last "unit" are no
    // occurrences. They still appear in the removed and added lines, but without a mark.
    EXPECT_EQ(Sketch(DiffOf("units unit _unit\n", "unit", "m", 3, LineEnds::CrLf, true)),
              (Lines{"@@ -1,1 +1,1 @@", "-units [unit] _unit", "+units [m] _unit"}));
}

TEST(FileDiff, TellsTheLineBreaksOnceForTheFile) {
    const struct {
        std::string bytes;
        LineEnds lineEnds;
        // The kinds of break in the old text up to the end-of-file mark: "unit\x1a\n" has none, as
        // its LF comes after the mark.
        LineBreaks before;
        // Under CrLf an old text that has breaks is left with crlf alone. One that has none stays
        // without any here, even though a break is added at its end.
        LineBreaks after;
        // Tells that writing with CR LF ends a last line that had no break, as in "unit\r\nb".
        // With Keep nothing is added.
        bool breakAdded;
    } cases[] = {
        {"unit\nb\n", LineEnds::CrLf, {.lf = true}, {.crlf = true}, false},
        {"unit\r\nb\r\n", LineEnds::CrLf, {.crlf = true}, {.crlf = true}, false},
        {"unit\r\nb\rc\n",
         LineEnds::CrLf,
         {.lf = true, .crlf = true, .cr = true},
         {.crlf = true},
         false},
        {"unit\r\nb", LineEnds::CrLf, {.crlf = true}, {.crlf = true}, true},
        {"unit", LineEnds::CrLf, {}, {}, true},
        {"unit\x1a\n", LineEnds::CrLf, {}, {}, true},
        {"unit\nb\rc", LineEnds::Keep, {.lf = true, .cr = true}, {.lf = true, .cr = true}, false},
    };
    for (const auto& c : cases) {
        const FileDiff diff = DiffOf(c.bytes, "unit", "m", 3, c.lineEnds);
        EXPECT_EQ(diff.oldBreaks, c.before) << testing::PrintToString(c.bytes);
        EXPECT_EQ(diff.newBreaks, c.after) << testing::PrintToString(c.bytes);
        EXPECT_EQ(diff.breakAddedAtEnd, c.breakAdded) << testing::PrintToString(c.bytes);
    }
}

// Applies diff to the text old as patch does, checking that the context and removed lines are
// old's lines (cut at LF, the LF and only it left out) and that each hunk starts where the lines
// before it put it.
std::string Apply(const FileDiff& diff, std::string_view old) {
    Lines oldLines;
    for (std::size_t begin = 0; begin < old.size();) {
        // A last line without LF makes find return npos, cut down here to the last byte. The loop
        // runs only while begin is below old.size(), so old is not empty and the subtraction
        // cannot wrap.
        const std::size_t end = std::min(old.find('\n', begin), old.size() - 1);
        oldLines.emplace_back(old.substr(begin, end + 1 - begin));
        begin = end + 1;
    }
    // The text of a diff line leaves out its LF; noBreak marks the line that had none, so that
    // none is made up for it.
    const auto withBreak = [](const DiffLine& line) {
        return line.text + (line.noBreak ? "" : "\n");
    };
    Lines out;
    std::size_t next = 0;  // old lines taken
    for (const DiffHunk& hunk : diff.hunks) {
        // With old lines in the hunk, oldStart counts from 1 and is one more than the lines before
        // it. Without any, it is already the number of lines before the hunk.
        const std::size_t first = hunk.oldStart - (hunk.oldLines > 0 ? 1 : 0);
        // The new text holds out.size() lines so far, and first - next more are copied before the
        // hunk. With 4 lines out, 2 old lines taken and oldStart 8, that is 4 + 7 - 2 + 1 = 10.
        // The check has to come before the insert, which would count those lines twice.
        EXPECT_EQ(hunk.newStart, out.size() + first - next + (hunk.newLines > 0 ? 1 : 0));
        // Needs first to be no smaller than next, so the hunks must come in order and not overlap.
        out.insert(out.end(), oldLines.begin() + next, oldLines.begin() + first);
        next = first;
        for (const DiffLine& line : hunk.lines) {
            if (line.kind != DiffLine::Kind::Added) {
                // at throws when a hunk claims more lines than the old text has, instead of
                // reading past the end. Each context or removed line moves next on by one, so it
                // stands behind the hunk when the loop ends.
                EXPECT_EQ(withBreak(line), oldLines.at(next++));
            }
            if (line.kind != DiffLine::Kind::Removed) {
                out.push_back(withBreak(line));
            }
        }
    }
    out.insert(out.end(), oldLines.begin() + next, oldLines.end());
    std::string text;
    for (const std::string& line : out) {
        text += line;
    }
    return text;
}

// Applied to the file's text, the diff gives what the run writes with kept line ends, and so
// what it writes with CR LF when no break changes.
TEST(FileDiff, AppliedToTheOldTextItGivesTheTextWritten) {
    std::mt19937 random(13);
    // After a "\x1a" the later pieces fall behind the end-of-file mark and are no longer searched.
    // "\n\n" makes empty lines.
    const std::string pieces[] = {"unit", "UNIT", "ab", " ",    "_",
                                  "\n",   "\r\n", "\r", "\n\n", "\x1a"};
    // A "\r" written just before a line's LF forms one CR LF with it, and a "\n" written after a
    // lone CR does the same, so lines can be split or joined by a replacement.
    const std::string replacements[] = {"m", "", "a\nb", "\r", "x\r\n", "\n"};
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        for (int i = static_cast<int>(random() % 30); i > 0; --i) {
            bytes += pieces[random() % std::size(pieces)];
        }
        const std::string& replace = replacements[random() % std::size(replacements)];
        const Matcher matcher(MatchRules{.pairs = {{"UNIT", replace}},
                                         .wholeWords = random() % 2 == 0,
                                         .charset = Charset::Windows1252});
        const FileText file(CheckText(bytes), matcher);
        const std::size_t context = random() % 5;
        const LineEnds lineEnds = random() % 2 == 0 ? LineEnds::CrLf : LineEnds::Keep;
        // Written with Keep whatever lineEnds is, because the lines of a diff carry the old breaks
        // even when the run would convert them.
        StringSink kept;
        file.WriteRewritten(LineEnds::Keep, kept);
        StringSink written;
        file.WriteRewritten(lineEnds, written);
        const FileDiff diff = file.Diff(context, lineEnds);
        const std::string what =
            testing::PrintToString(bytes) + " -> " + testing::PrintToString(replace) + " context " +
            std::to_string(context) + (lineEnds == LineEnds::Keep ? " keep" : "");
        // The text is cut at the end-of-file mark before applying, as the diff describes nothing
        // beyond it. No replacement holds such a byte, so the mark in the kept text is the same
        // one.
        const std::string applied = Apply(diff, CheckText(bytes).text);
        // Both before the end-of-file mark, which the diff leaves out.
        EXPECT_EQ(applied, CheckText(kept.text).text) << what;
        // When breaks are converted or one is added at the end, the diff tells so in these fields
        // and not in its lines. Applying the lines then cannot give the written text, and the
        // comparison is left out.
        if (diff.oldBreaks == diff.newBreaks && !diff.breakAddedAtEnd) {
            EXPECT_EQ(applied, CheckText(written.text).text) << what;
        }
    }
}

// Takes the log lines and the diffs in the order they come.
class DiffLog : public test::VectorLog {
  public:
    // The name goes into the same list as the log lines, which makes the order between a file's
    // line and its diff visible to the tests.
    void Diff(std::string_view name, const FileDiff& diff) override {
        lines.push_back("diff of " + std::string(name));
        diffs.push_back(diff);
    }
    // Holds entries just for files that got a diff, so positions do not follow the job's file
    // list: with a.pas, b.pas and c.pas, entry 1 belongs to c.pas.
    std::vector<FileDiff> diffs;
};

class RunDiffTest : public testing::Test {
  protected:
    // Writes the three files afresh on each call, so a test that loops over real runs starts from
    // the same bytes. They cover an LF file, one without a match and a CR LF file.
    ReplaceJob Job() {
        ReplaceJob job;
        job.files = {dir / "a.pas", dir / "b.pas", dir / "c.pas"};
        job.findText = "unit";
        job.replaceText = "module";
        test::WriteFile(dir / "a.pas", "uses unit\n");
        test::WriteFile(dir / "b.pas", "nothing\n");
        test::WriteFile(dir / "c.pas", "unit\r\n");
        return job;
    }
    test::TempDir dir;
};

TEST_F(RunDiffTest, EachChangedFileGetsItsDiffRightAfterItsLogLine) {
    for (const bool dryRun : {true, false}) {
        ReplaceJob job = Job();
        job.dryRun = dryRun;
        // Setting the context is what asks for diffs; a job that leaves it unset gets none.
        job.diffContext = 3;
        DiffLog log;
        ASSERT_EQ(test::RunBatchFailure(job, log), "");
        // b.pas has its log line with 0 replacements and no diff after it.
        EXPECT_EQ(log.lines,
                  (Lines{"unit->module", dir / "a.pas" + " - 1 replacement(s)",
                         "diff of " + dir / "a.pas", dir / "b.pas" + " - 0 replacement(s)",
                         dir / "c.pas" + " - 1 replacement(s)", "diff of " + dir / "c.pas"}));
        ASSERT_EQ(log.diffs.size(), 2u);
        EXPECT_EQ(Sketch(log.diffs[0]),
                  (Lines{"@@ -1,1 +1,1 @@", "-uses [unit]", "+uses [module]"}));
        EXPECT_TRUE(log.diffs[0].oldBreaks.lf);
        // The LF inside a CR LF does not count as an lf break, so c.pas reports false.
        EXPECT_FALSE(log.diffs[1].oldBreaks.lf);
    }
}

TEST_F(RunDiffTest, NoDiffUnlessAsked) {
    DiffLog log;
    ASSERT_EQ(test::RunBatchFailure(Job(), log), "");
    EXPECT_TRUE(log.diffs.empty());
}

// Many files, so that most are read ahead of the one being logged, while their reader's buffer
// already holds later files.
TEST_F(RunDiffTest, DiffsOfFilesReadAheadAreTheirOwn) {
    ReplaceJob job = Job();
    // Job also wrote its own three files; they stay in the folder but are not part of this run.
    job.files.clear();
    for (int i = 0; i < 200; ++i) {
        job.files.push_back(dir / ("f" + std::to_string(i)));
        // Each file carries its own number on the changed line, so a diff that took its bytes from
        // another file would show the wrong one.
        test::WriteFile(job.files.back(), "l\nunit " + std::to_string(i) + "\n");
    }
    job.diffContext = 0;
    DiffLog log;
    ASSERT_EQ(test::RunBatchFailure(job, log), "");
    ASSERT_EQ(log.diffs.size(), 200u);
    for (int i = 0; i < 200; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(Sketch(log.diffs[i]),
                  (Lines{"@@ -2,1 +2,1 @@", "-[unit] " + n, "+[module] " + n}));
    }
}

}  // namespace
}  // namespace br
