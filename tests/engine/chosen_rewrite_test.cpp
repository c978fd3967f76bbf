// A rewrite of chosen occurrences only: what a preview shows is what it writes. All chosen it is
// the run's rewrite, none chosen the file as it is, and its diff applied gives what it writes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/match/file_rewrite.h"
#include "engine/text/text_file.h"

namespace br {
namespace {

// Checks a rewrite limited by a vector of flags against the rewrite of the whole file and against
// the diff made under the same flags. A flag belongs to the occurrence at the same position in the
// list that Occurrences returns. The random test builds the expected text itself from the matches
// and replacements in that list, while the table tests spell it out. Applied then turns the diff
// back into text, so that writing and diffing are both held to one expected result.
struct Rewritten {
    std::string text;
    std::size_t count = 0;
};

Rewritten Write(const FileText& file, LineEnds lineEnds) {
    StringSink sink;
    const std::size_t count = file.WriteRewritten(lineEnds, sink);
    return {sink.text, count};
}

// The flags go by the order of the occurrences. Where the vector is shorter than their number, the
// rest count as not chosen, so {} writes the file unchanged.
Rewritten Write(const FileText& file, LineEnds lineEnds, const std::vector<bool>& chosen) {
    StringSink sink;
    const std::size_t count = file.WriteRewritten(lineEnds, sink, chosen);
    return {sink.text, count};
}

// The old text with each hunk's lines put in place of the ones it removes: what patch makes.
std::string Applied(std::string_view old, const FileDiff& diff) {
    std::vector<std::string> lines;
    for (std::size_t begin = 0; begin < old.size();) {
        // A last line without LF makes find return npos, which is cut down to old.size(); begin
        // then passes the end and the loop stops. "a\nb" gives "a\n" and "b".
        const std::size_t lf = std::min(old.find('\n', begin), old.size());
        lines.emplace_back(old.substr(begin, lf + 1 - begin));
        begin = lf + 1;
    }
    std::vector<std::string> out;
    std::size_t next = 0;  // the first old line not yet taken
    for (const DiffHunk& hunk : diff.hunks) {
        // oldStart counts from 1 when the hunk takes old lines, but names the line before the hunk
        // when it takes none. So oldStart 3 means two lines to copy first with oldLines 1, and
        // three with oldLines 0.
        const std::size_t first = hunk.oldStart - (hunk.oldLines > 0 ? 1 : 0);
        for (; next < first; ++next) {
            out.push_back(lines[next]);
        }
        for (const DiffLine& line : hunk.lines) {
            // Context lines are taken from the hunk and not from the old text, so a wrong context
            // line shows in the result.
            if (line.kind != DiffLine::Kind::Removed) {
                out.push_back(line.text + (line.noBreak ? "" : "\n"));
            }
        }
        // oldLines counts context and removed lines together. Without this step the loops that
        // copy old lines would put them out a second time.
        next += hunk.oldLines;
    }
    for (; next < lines.size(); ++next) {
        out.push_back(lines[next]);
    }
    std::string text;
    for (const std::string& line : out) {
        text += line;
    }
    return text;
}

std::size_t LineOf(std::string_view text, std::size_t at) {
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
}

// The find texts use the letters of the random pieces below, so matches are frequent. Among the
// sets are finds that overlap ("a" and "ab"), an empty replacement and replacements that bring in
// a line break.
const std::vector<MatchRules> kRules = {
    {.pairs = {{"ab", "X"}}},
    {.pairs = {{"ab", "X"}}, .wholeWords = true},
    {.pairs = {{"Ab", "xy\nz"}}, .caseSensitive = true},
    {.pairs = {{"ab", "cd"}}, .preserveCase = true},
    {.pairs = {{"a", "bb"}, {"ab", "y"}, {"b", ""}}},
    {.pairs = {{"a", "bb"}, {"ab", "y"}, {"\xc3\xa9", "E"}}, .wholeWords = true},
    {.pairs = {{"a", "b"}, {"b", "a"}}, .preserveCase = true},
    {.pairs = {{"a+(b)?", "<$1$0>"}}, .regex = true},
    {.pairs = {{"b*", "-"}, {"A", "\n"}}, .regex = true},  // empty matches too
    {.pairs = {{"\\w+", "${0}1"}}, .wholeWords = true, .regex = true},
};

TEST(ChosenRewrite, AllIsTheRunsRewriteNoneTheFileAndTheDiffGivesWhatIsWritten) {
    // The fixed seed gives the same rounds on each run, so a failing round number can be
    // reproduced.
    std::mt19937 random(24);
    // A "\r" piece followed by "\n" joins into one CR LF, and the lone byte \xe9 is not valid
    // UTF-8 while \xc3\xa9 is.
    const std::string pieces[] = {"a",  "b",    "A",  "B",        "ab",   " ", "_",
                                  "\n", "\r\n", "\r", "\xc3\xa9", "\xe9", "x1"};
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        const int length = static_cast<int>(random() % 30);
        for (int i = 0; i < length; ++i) {
            bytes += pieces[random() % std::size(pieces)];
        }
        if (random() % 8 == 0) {
            bytes += "\x1a tail ab";  // an end-of-file mark: the rest is copied
        }
        const MatchRules& rules = kRules[random() % kRules.size()];
        const Matcher matcher(rules);
        const TextBytes text = CheckText(bytes);
        const FileText file(text, matcher);
        const std::vector<Occurrence> found = file.Occurrences();
        SCOPED_TRACE(testing::Message()
                     << "round " << round << " text " << testing::PrintToString(bytes));
        ASSERT_EQ(found.size(), file.CountReplacements());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].line, LineOf(text.text, found[i].match.begin));
            if (i > 0) {
                // Occurrences come in text order and may touch but not overlap: in "abab" the
                // first ends at 2, where the second begins. The expected text built below relies
                // on this.
                EXPECT_LE(found[i - 1].match.end, found[i].match.begin);
            }
        }
        for (const LineEnds lineEnds : {LineEnds::CrLf, LineEnds::Keep}) {
            // A file without occurrences is one with none chosen: a run leaves it as it is.
            if (!found.empty()) {
                const Rewritten all = Write(file, lineEnds, std::vector<bool>(found.size(), true));
                const Rewritten run = Write(file, lineEnds);
                EXPECT_EQ(all.text, run.text);
                EXPECT_EQ(all.count, run.count);
                // Two flags more than there are occurrences: the surplus must have no effect.
                EXPECT_EQ(file.Diff(3, lineEnds, std::vector<bool>(found.size() + 2, true)),
                          file.Diff(3, lineEnds));
            }

            // Compared with the whole input, tail included, and under CrLf too: with nothing
            // chosen, no line end may be converted.
            const Rewritten none = Write(file, lineEnds, {});
            EXPECT_EQ(none.text, bytes);
            EXPECT_EQ(none.count, 0u);
            EXPECT_TRUE(
                file.Diff(0, lineEnds, std::vector<bool>(found.size(), false)).hunks.empty());

            // Some chosen: exactly those replaced, by what Occurrences said.
            std::vector<bool> chosen(found.size());
            std::string want;
            std::size_t copied = 0;
            std::size_t count = 0;
            for (std::size_t i = 0; i < found.size(); ++i) {
                chosen[i] = random() % 2 == 0;
                if (chosen[i]) {
                    // Skipped occurrences leave copied where it is, so their text goes out with
                    // the next piece. With "ab ab", "ab" to "X" and only the second chosen, this
                    // adds "ab " and then "X".
                    want += text.text.substr(copied, found[i].match.begin - copied);
                    want += found[i].replacement;
                    copied = found[i].match.end;
                    ++count;
                }
            }
            want += text.text.substr(copied);
            want += text.tail;
            const Rewritten some = Write(file, LineEnds::Keep, chosen);
            EXPECT_EQ(some.text, want);
            EXPECT_EQ(some.count, count);
            // The diff covers the text before the end-of-file mark, so the tail is added by hand.
            // Both sides keep their line ends because want was built from the old bytes.
            EXPECT_EQ(
                Applied(text.text, file.Diff(1, LineEnds::Keep, chosen)) + std::string(text.tail),
                want);
        }
    }
}

TEST(ChosenRewrite, TakesOnlyTheChosenOccurrences) {
    struct Case {
        const char* name;
        MatchRules rules;
        std::string text;
        std::vector<bool> chosen;
        std::string written;  // with line ends kept
        // The line in the old text of each occurrence, chosen or not.
        std::vector<std::size_t> lines;
    };
    const Case cases[] = {
        {"first and last",
         {.pairs = {{"unit", "module"}}},
         "unit a unit\nunit\n",
         {true, false, true},
         "module a unit\nmodule\n",
         {1, 1, 2}},
        {"middle only, past the end not chosen",
         {.pairs = {{"unit", "module"}}},
         "unit unit unit",
         {false, true},
         "unit module unit",
         {1, 1, 1}},
        {"whole words leave what touches them",
         {.pairs = {{"unit", "module"}}, .wholeWords = true},
         "unit unit_x\r\nxunit unit",
         {false, true},
         "unit unit_x\r\nxunit module",
         {1, 2}},
        {"pairs, swapped where chosen",
         {.pairs = {{"a", "b"}, {"b", "a"}}},
         "a b\nb a",
         {true, false, true, false},
         "b b\na a",
         {1, 1, 2, 2}},
        {"preserved case",
         {.pairs = {{"unit", "module"}}, .preserveCase = true},
         "UNIT Unit unit",
         {true, true, false},
         "MODULE Module unit",
         {1, 1, 1}},
        {"a replacement with a line break moves no later number",
         {.pairs = {{"x", "1\n2"}}},
         "x\nx\nx",
         {true, false, true},
         "1\n2\nx\n1\n2",
         {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matcher matcher(c.rules);
        const FileText file(CheckText(c.text), matcher);
        std::vector<std::size_t> lines;
        for (const Occurrence& o : file.Occurrences()) {
            lines.push_back(o.line);
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(Write(file, LineEnds::Keep, c.chosen).text, c.written);
        // No case holds an end-of-file mark, so there is no tail to add here.
        EXPECT_EQ(Applied(c.text, file.Diff(0, LineEnds::Keep, c.chosen)), c.written);
    }
}

// With CR LF line ends a partial rewrite ends every line with CR LF, as the run does; with
// none chosen nothing changes, also not the line ends, and the diff says so.
TEST(ChosenRewrite, LineEndsChangeOnlyWhenSomethingIsReplaced) {
    const Matcher matcher(MatchRules{.pairs = {{"unit", "module"}}});
    const FileText file(CheckText("unit\nunit"), matcher);
    EXPECT_EQ(Write(file, LineEnds::CrLf, {false, true}).text, "unit\r\nmodule\r\n");
    EXPECT_EQ(Write(file, LineEnds::CrLf, {false, false}).text, "unit\nunit");
    const FileDiff none = file.Diff(3, LineEnds::CrLf, {});
    EXPECT_EQ(none.newBreaks, none.oldBreaks);
    EXPECT_FALSE(none.breakAddedAtEnd);
    // The first of the two occurrences is chosen; the second has no flag and stays.
    const FileDiff some = file.Diff(3, LineEnds::CrLf, {true});
    EXPECT_TRUE(some.newBreaks.crlf);
    EXPECT_TRUE(some.breakAddedAtEnd);
    ASSERT_EQ(some.hunks.size(), 1u);
    // One removed line and one of context: the unchosen "unit" on the last line counts as context
    // although it gains a break.
    EXPECT_EQ(some.hunks[0].oldLines, 2u);
}

}  // namespace
}  // namespace br
