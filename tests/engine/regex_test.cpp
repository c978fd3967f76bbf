// Regular expressions in the Matcher: what a pattern finds line by line and what its template
// puts in, in both character sets, and the limits that keep a search from running away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/match/matcher.h"
#include "engine/match/regex.h"
#include "tests/support/matcher_rewrite.h"

namespace br {
namespace {

constexpr Charset kAnsi = Charset::Windows1252;
constexpr Charset kUtf8 = Charset::Utf8;

using test::Rewrite;
using test::Rewritten;

struct Modes {
    bool caseSensitive = false;
    bool wholeWords = false;
    bool preserveCase = false;
    Charset charset = kUtf8;
};

TEST(Regex, PatternsAndTemplatesReplaceLineByLine) {
    const struct {
        std::vector<TextPair> pairs;
        Modes modes;
        const char* text;
        const char* expected;
        std::size_t count;
    } cases[] = {
        // Groups by number, braced, named; $0 and $$; a "$" that names nothing as typed.
        {{{"unit(\\d+)", "module$1"}}, {}, "unit12 Unit3 unit", "module12 module3 unit", 2},
        {{{"(\\d)", "${1}0"}}, {}, "a1b2", "a10b20", 2},
        {{{"(?<user>\\w+)@(?<host>\\w+)", "${host} at ${user}"}}, {}, "me@here", "here at me", 1},
        {{{"\\d+", "$$$0"}}, {}, "cost 12", "cost $12", 1},
        {{{"a", "$x ${ $"}}, {}, "a", "$x ${ $", 1},
        {{{"(a)|b", "[$1]"}}, {}, "ab", "[a][]", 2},  // a group that took no part: nothing
        // Anchors are the line's ends; no match takes in a line break, whichever it is.
        {{{"^uses ", "import "}}, {}, "uses a\nuses uses b\r\n", "import a\nimport uses b\r\n", 2},
        {{{"$", ";"}}, {}, "a\r\nb\rc\nd", "a;\r\nb;\rc;\nd;", 4},
        {{{"^$", "E"}}, {}, "a\n\nb\n", "a\nE\nb\n", 1},
        {{{"a\\s*", "X"}}, {}, "a  \nb", "X\nb", 1},
        {{{"a\\s+b", "X"}}, {}, "a\nb", "a\nb", 0},
        {{{"a[^x]*", "X"}}, {}, "ab\r\ncd", "X\r\ncd", 1},
        // Perl's empty matches: after an empty match, a longer one at the same place, else on.
        {{{"x*", "-"}}, {}, "abc", "-a-b-c-", 4},
        {{{"x*", "-"}}, {}, "axxb", "-a--b-", 4},
        {{{"\\b", "|"}}, {}, "ab cd", "|ab| |cd|", 4},
        {{{"(?=b)", "^"}}, {}, "abab", "a^ba^b", 2},
        // Case: ignored by default, exact with -s, the whole match's form with preserve case.
        {{{"Unit", "X"}}, {.caseSensitive = true}, "unit Unit", "unit X", 1},
        {{{"unit\\d", "module"}},
         {.preserveCase = true},
         "UNIT1 Unit2 unit3 uNiT4",
         "MODULE Module module module",
         4},
        {{{"(\\w+)=(\\w+)", "$2=$1"}}, {.preserveCase = true}, "AB=CD", "CD=AB", 1},
        // Whole words: a match that an identifier character touches is not taken.
        {{{"uni.", "X"}},
         {.wholeWords = true},
         "unit units _unit unit9 (unit)",
         "X units _unit unit9 (X)",
         2},
        {{{"\\d+", "N"}}, {.wholeWords = true}, "a1 22 3b", "a1 N 3b", 1},
        // Pairs: leftmost of any, then the longest, then the first listed.
        {{{"ab", "1"}, {"abc", "2"}, {"b", "3"}}, {}, "abcb", "23", 2},
        {{{"a.", "1"}, {"ab", "2"}}, {}, "ab", "1", 1},
        {{{"b+", "B"}, {"a", "A"}}, {}, "abba", "ABA", 3},
        {{{"x*", "-"}, {"b", "B"}}, {}, "ab", "-aB-", 3},  // at 1 "b" is longer than ""
        // UTF-8: "." is one character, letters case as Unicode's, \w knows other scripts.
        {{{"^.$", "X"}}, {}, "\xc3\xa9", "X", 1},
        {{{"\xc3\xa9", "e"}}, {}, "\xc3\x89t\xc3\xa9", "ete", 2},
        {{{"\\w+", "W"}}, {}, "\xd0\xb4\xd0\xb0 ok", "W W", 2},
        // Bytes that are no UTF-8 are matched by nothing and stay as they are.
        {{{"a.b", "X"}},
         {},
         "a\xff"
         "b",
         "a\xff"
         "b",
         0},
        {{{"b", "X"}},
         {},
         "\xff"
         "b\xff",
         "\xffX\xff",
         1},
        {{{"x*", "-"}}, {}, "\xff\xc3", "-\xff-\xc3-", 3},
        {{{"\\w+", "W"}},
         {},
         "ab\xe9"
         "cd",
         "W\xe9W",
         2},
        // Windows-1252: bytes, with that code page's letters in either case.
        {{{"\xe9", "e"}}, {.charset = kAnsi}, "\xc9t\xe9", "ete", 2},
        {{{"\x9a+", "s"}}, {.charset = kAnsi}, "\x8a\x9a!", "s!", 1},
        {{{"^.$", "X"}}, {.charset = kAnsi}, "\xe9", "X", 1},
        {{{"caf\xe9", "tea"}},
         {.caseSensitive = true, .charset = kAnsi},
         "CAF\xc9 caf\xe9",
         "CAF\xc9 tea",
         1},
        // Literal prefilter: lines without the literal are skipped, the others searched whole.
        {{{"need(le|ful)\\b", "X"}}, {}, "no\nneedle needs\nneedful\n", "no\nX needs\nX\n", 2},
        {{{"NEEDLE\\w*", "X"}}, {}, "a needles b\nc Needle\n", "a X b\nc X\n", 2},
        {{{"^\\s*NEEDLE", "X"}}, {.caseSensitive = true}, "  NEEDLE needle\n", "X needle\n", 1},
        {{{"\\x41+b", "X"}}, {}, "aab", "X", 1},
        {{{"\xc3\xa9?x", "X"}}, {}, "x \xc3\xa9x", "X X", 2},
    };
    for (const auto& c : cases) {
        MatchRules rules;
        rules.pairs = c.pairs;
        rules.regex = true;
        rules.caseSensitive = c.modes.caseSensitive;
        rules.wholeWords = c.modes.wholeWords;
        rules.preserveCase = c.modes.preserveCase;
        rules.charset = c.modes.charset;
        const Rewritten r = Rewrite(c.text, rules);
        EXPECT_EQ(r.text, c.expected) << c.pairs.front().find << " over " << c.text;
        EXPECT_EQ(r.count, c.count) << c.pairs.front().find << " over " << c.text;
    }
}

TEST(Regex, WrongPatternsAndTemplatesSayWhy) {
    const struct {
        const char* find;
        const char* replace;
        const char* problem;
    } cases[] = {
        {"(a", "x", "Invalid regular expression \"(a\": missing closing parenthesis at offset 2"},
        {"a{2,1}", "x",
         "Invalid regular expression \"a{2,1}\": numbers out of order in {} quantifier at offset "
         "5"},
        {"(a)", "$2", "The replacement names group 2, which the pattern lacks (\"(a)\")"},
        {"(a)", "${name}", "The replacement names group name, which the pattern lacks (\"(a)\")"},
        {"(?<n>a)", "${n}$1$0", ""},
        {"a", "$$2 ${1", ""},
    };
    for (const auto& c : cases) {
        ReplaceJob job;
        job.regex = true;
        job.findText = c.find;
        job.replaceText = c.replace;
        EXPECT_EQ(RegexProblem(job), c.problem);
    }
    ReplaceJob literal;
    literal.findText = "(a";
    literal.replaceText = "$2";
    EXPECT_EQ(RegexProblem(literal), "");
    ReplaceJob second;
    second.regex = true;
    second.findText = "a";
    second.morePairs = {{"[", "x"}};
    EXPECT_NE(RegexProblem(second), "");
}

// Patterns that backtrack without end either finish or fail the file, but never hang.
TEST(Regex, PathologicalPatternsFinishOrAreTooComplex) {
    const std::string line(4000, 'a');
    for (const char* pattern : {"(a+)+b", "(a|aa)+$x", "(a*)*b", "(\\w+\\s?)*!!"}) {
        for (const std::string& text : {line, line + "!"}) {
            MatchRules rules;
            rules.pairs = {{pattern, "x"}};
            rules.regex = true;
            try {
                const Rewritten r = Rewrite(text, rules);
                EXPECT_EQ(r.text, text) << pattern;
            } catch (const Failure& failure) {
                EXPECT_STREQ(failure.what(), kRegexTooComplex) << pattern;
            }
        }
    }
    MatchRules rules;
    rules.pairs = {{"^(\\w+\\s?)*$", "x"}};
    rules.regex = true;
    EXPECT_THROW(
        {
            try {
                Rewrite(line + "!", rules);
            } catch (const Failure& failure) {
                EXPECT_STREQ(failure.what(), kRegexTooComplex);
                throw;
            }
        },
        Failure);
}

TEST(Regex, RequiredLiteralIsOneEveryMatchHolds) {
    const struct {
        const char* pattern;
        const char* literal;
    } cases[] = {
        {"needle\\w*", "needle"},
        {"\\bneed(le|ful)\\b", "need"},
        {"a|b", ""},
        {"ab?c", "a"},
        {"(abc)+xy", "xy"},
        {"[abc]def", "def"},
        {"x\\.y", "x.y"},
        {"\\x41bc", ""},
        {"(?i)abc", ""},
        {"ab+c", "ab"},
        {"a{3}bc", "bc"},
        {"\\Qa|b\\E", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RequiredLiteralOf(c.pattern), c.literal) << c.pattern;
    }
}

}  // namespace
}  // namespace br
