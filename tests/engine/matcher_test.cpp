// The matching modes and several pairs, through the Matcher that a run compiles: case-sensitive
// matching, preserve-case replacements, and the pairs' rule against a plain model of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/match/file_rewrite.h"
#include "engine/match/matcher.h"
#include "engine/text/charset.h"
#include "engine/text/text_file.h"
#include "tests/support/matcher_rewrite.h"
#include "tests/support/random.h"

namespace br {
namespace {

constexpr Charset kAnsi = Charset::Windows1252;
constexpr Charset kUtf8 = Charset::Utf8;

using test::Random;
using test::Rewrite;
using test::Rewritten;

struct ModeCase {
    const char* line;
    const char* find;
    const char* replace;
    Charset charset;
    const char* expected;
};

TEST(MatchCase, FindsOnlyTheExactCase) {
    const ModeCase cases[] = {
        {"count Count COUNT cOUNT", "count", "n", kUtf8, "n Count COUNT cOUNT"},
        {"count Count COUNT cOUNT", "Count", "n", kAnsi, "count n COUNT cOUNT"},
        // Letters beyond ASCII in both character sets.
        {"\xc3\xa9t\xc3\xa9 \xc3\x89t\xc3\xa9 \xc3\x89T\xc3\x89", "\xc3\x89t\xc3\xa9", "x", kUtf8,
         "\xc3\xa9t\xc3\xa9 x \xc3\x89T\xc3\x89"},
        {"\xe9t\xe9 \xc9t\xe9 \xc9T\xc9", "\xe9t\xe9", "x", kAnsi, "x \xc9t\xe9 \xc9T\xc9"},
        {"\x9a \x8a", "\x8a", "S", kAnsi, "\x9a S"},
        // Letters whose upper case has another length in UTF-8: found only as they are.
        {"stra\xc3\x9f"
         "e STRASSE",
         "stra\xc3\x9f"
         "e",
         "x", kUtf8, "x STRASSE"},
        {"\xc4\xb1 I i \xc4\xb0", "\xc4\xb1", "x", kUtf8, "x I i \xc4\xb0"},
        {"\xc5\xbf s S", "s", "x", kUtf8, "\xc5\xbf x S"},
        // Never inside a character.
        {"caf\xc3\xa9", "\xc3", "x", kUtf8, "caf\xc3\xa9"},
    };
    for (const ModeCase& c : cases) {
        const Rewritten got = Rewrite(c.line, MatchRules{.pairs = {{c.find, c.replace}},
                                                         .caseSensitive = true,
                                                         .charset = c.charset});
        EXPECT_EQ(got.text, c.expected) << c.line << " find " << c.find;
    }
}

TEST(PreserveCase, ReplacementTakesTheOccurrencesCaseForm) {
    const ModeCase cases[] = {
        // The examples of the option's description.
        {"unit Unit UNIT uNiT", "unit", "module", kUtf8, "module Module MODULE module"},
        {"form Form FORM", "form", "MainForm", kUtf8, "mainform MainForm MAINFORM"},
        {"form Form FORM", "form", "MainForm", kAnsi, "mainform MainForm MAINFORM"},
        // One upper-case letter alone is capitalized, one lower-case letter lower.
        {"A a", "a", "bee", kUtf8, "Bee bee"},
        // Any other mix, and no letter at all, give the replacement as typed.
        {"uNIT UnIt", "unit", "moDule", kUtf8, "moDule moDule"},
        {"1 2", "1", "One", kUtf8, "One 2"},
        // Letters around other characters: the first letter is the first that has a case.
        {"_Unit _unit _UNIT", "_unit", "_mod", kUtf8, "_Mod _mod _MOD"},
        {"x1 X1", "x1", "y_z", kUtf8, "y_z Y_z"},
        // Letters beyond ASCII, both ways, in both character sets.
        {"\xc3\xa9mile \xc3\x89mile \xc3\x89MILE", "\xc3\xa9mile",
         "\xc3\xa9"
         "dith",
         kUtf8,
         "\xc3\xa9"
         "dith \xc3\x89"
         "dith \xc3\x89"
         "DITH"},
        {"\xe9mile \xc9mile \xc9MILE", "\xe9mile",
         "\xe9"
         "dith",
         kAnsi,
         "\xe9"
         "dith \xc9"
         "dith \xc9"
         "DITH"},
        {"\xd0\xb4\xd0\xbe\xd0\xbc \xd0\x94\xd0\xbe\xd0\xbc \xd0\x94\xd0\x9e\xd0\x9c",
         "\xd0\xb4\xd0\xbe\xd0\xbc", "\xd0\xb4\xd0\xb0", kUtf8,
         "\xd0\xb4\xd0\xb0 \xd0\x94\xd0\xb0 \xd0\x94\xd0\x90"},
        // Letters whose upper case has another length keep today's rule: the same upper-casing
        // as the search, so "ß" has no case and stays in an upper-cased replacement.
        {"stra\xc3\x9f"
         "e STRA\xc3\x9f"
         "E Stra\xc3\x9f"
         "e",
         "stra\xc3\x9f"
         "e",
         "ma\xc3\x9f", kUtf8, "ma\xc3\x9f MA\xc3\x9f Ma\xc3\x9f"},
        {"\xc4\xb1 I", "\xc4\xb1", "ok", kUtf8, "ok I"},
    };
    for (const ModeCase& c : cases) {
        const Rewritten got = Rewrite(
            c.line,
            MatchRules{.pairs = {{c.find, c.replace}}, .preserveCase = true, .charset = c.charset});
        EXPECT_EQ(got.text, c.expected) << c.line << " find " << c.find;
    }
}

TEST(LowerCase, IsTheInverseOfUpperCase) {
    EXPECT_EQ(LowerCase("MainForm \xc3\x89T\xc3\x89 \xd0\x94 \xc4\xb0 \xe2\x84\xaa", kUtf8),
              "mainform \xc3\xa9t\xc3\xa9 \xd0\xb4 \xc4\xb0 \xe2\x84\xaa");
    EXPECT_EQ(LowerCase("\xc9T\xc9 \x8a\x8c\x8e\x9f \xd7", kAnsi),
              "\xe9t\xe9 \x9a\x9c\x9e\xff \xd7");
}

struct PairsCase {
    const char* line;
    std::vector<TextPair> pairs;
    bool wholeWords;
    const char* expected;
    std::size_t count;
};

TEST(Pairs, LeftmostThenLongestThenFirstListed) {
    const PairsCase cases[] = {
        // A swap: replaced text is never searched again.
        {"a b ab ba", {{"a", "b"}, {"b", "a"}}, false, "b a ba ab", 6},
        {"old new", {{"old", "new"}, {"new", "old"}}, true, "new old", 2},
        // The leftmost occurrence of any pair first.
        {"xbca", {{"a", "1"}, {"bc", "2"}}, false, "x21", 2},
        // At one place the longest, whatever the order.
        {"abcd", {{"ab", "1"}, {"abc", "2"}}, false, "2d", 1},
        {"abcd", {{"abc", "2"}, {"ab", "1"}}, false, "2d", 1},
        // The same text twice (here in another case): the first listed.
        {"Unit", {{"unit", "1"}, {"UNIT", "2"}}, false, "1", 1},
        // With whole words the longest that may be taken there.
        {"foo.barx foo.bar", {{"foo", "F"}, {"foo.bar", "FB"}}, true, "F.barx FB", 2},
        {"foobar foo", {{"foo", "F"}, {"foobar", "FB"}}, true, "FB F", 2},
        {"foobarx", {{"foo", "F"}, {"foobar", "FB"}}, true, "foobarx", 0},
        // As with one pair, the search goes on behind an occurrence it rejects.
        {"xa a a", {{"a a", "1"}, {"zz", "2"}}, true, "xa a a", 0},
        // Pairs that cannot be found are left out; the others still count.
        {"a b", {{"", "1"}, {"b", "2"}, {"a\nb", "3"}}, false, "a 2", 1},
    };
    for (const PairsCase& c : cases) {
        const Rewritten got =
            Rewrite(c.line, MatchRules{.pairs = c.pairs, .wholeWords = c.wholeWords});
        EXPECT_EQ(got.text, c.expected) << c.line;
        EXPECT_EQ(got.count, c.count) << c.line;
    }
}

TEST(Pairs, WorkInEveryModeAndCharacterSet) {
    const std::vector<TextPair> pairs = {{"caf\xc3\xa9", "tea"}, {"tea", "caf\xc3\xa9"}};
    EXPECT_EQ(Rewrite("CAF\xc3\x89 Tea", MatchRules{.pairs = pairs}).text, "tea caf\xc3\xa9");
    EXPECT_EQ(Rewrite("CAF\xc3\x89 Tea", MatchRules{.pairs = pairs, .preserveCase = true}).text,
              "TEA Caf\xc3\xa9");
    EXPECT_EQ(
        Rewrite("CAF\xc3\x89 Tea tea", MatchRules{.pairs = pairs, .caseSensitive = true}).text,
        "CAF\xc3\x89 Tea caf\xc3\xa9");
    const std::vector<TextPair> ansi = {{"caf\xe9", "tea"}, {"tea", "caf\xe9"}};
    EXPECT_EQ(Rewrite("CAF\xc9 Tea", MatchRules{.pairs = ansi, .charset = kAnsi}).text,
              "tea caf\xe9");
    // Whole words of every script in UTF-8.
    EXPECT_EQ(Rewrite("caf\xc3\xa9 caf",
                      MatchRules{.pairs = {{"caf", "x"}, {"y", "z"}}, .wholeWords = true})
                  .text,
              "caf\xc3\xa9 x");
}

std::string Pick(Random& random, const std::vector<std::string>& pieces, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += pieces[random.Below(pieces.size())];
    }
    return out;
}

// The pairs' rule, slowly and plainly: at every position from the left, every pair whose text
// occurs there (compared in the upper-cased copy unless case matters, between characters);
// the longest of those that no identifier character touches (with whole words) is replaced,
// the first listed among equals, and the search goes on behind it; when none may be taken the
// search goes on behind the longest that occurs.
Rewritten ModelRewrite(const std::string& line, const MatchRules& rules) {
    const auto searched = [&](std::string_view s) {
        return rules.caseSensitive ? std::string(s) : UpperCase(s, rules.charset);
    };
    const std::string in = searched(line);
    std::vector<std::string> finds;
    for (const TextPair& pair : rules.pairs) {
        finds.push_back(searched(pair.find));
    }
    Rewritten out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t longest = 0;
        std::size_t best = rules.pairs.size();
        for (std::size_t k = 0; k < rules.pairs.size(); ++k) {
            const std::string& find = finds[k];
            const std::size_t end = pos + find.size();
            if (find.empty() || find.find_first_of("\r\n") != std::string::npos ||
                in.compare(pos, find.size(), find) != 0 ||
                !IsCharBoundary(line, pos, rules.charset) ||
                !IsCharBoundary(line, end, rules.charset)) {
                continue;
            }
            longest = std::max(longest, find.size());
            const bool touched = rules.wholeWords && (IdentifierBefore(line, pos, rules.charset) ||
                                                      IdentifierAfter(line, end, rules.charset));
            if (!touched && (best == rules.pairs.size() || find.size() > finds[best].size())) {
                best = k;
            }
        }
        if (best < rules.pairs.size()) {
            out.text += rules.pairs[best].replace;
            ++out.count;
            pos += finds[best].size();
        } else if (longest > 0) {
            out.text += line.substr(pos, longest);
            pos += longest;
        } else {
            out.text += line[pos++];
        }
    }
    return out;
}

TEST(Pairs, AgreeWithAPlainModelOnRandomLines) {
    Random random(21);
    const std::vector<std::string> utf8 = {"a",    "A",    "b",        "B",        "ab",
                                           "_",    " ",    ".",        "\xc3\xa9", "\xc3\x89",
                                           "\xc3", "\xa9", "\xc3\x9f", "1"};
    const std::vector<std::string> ansi = {"a", "A", "b",    "B",    "ab",   "_",
                                           " ", ".", "\xe9", "\xc9", "\xdf", "1"};
    const auto pick = [&](const std::vector<std::string>& pieces, std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) {
            s += pieces[random.Below(pieces.size())];
        }
        return s;
    };
    for (const Charset charset : {kUtf8, kAnsi}) {
        const auto& pieces = charset == kUtf8 ? utf8 : ansi;
        for (int round = 0; round < 3000; ++round) {
            MatchRules rules{.pairs = {},
                             .wholeWords = random.Below(2) == 0,
                             .caseSensitive = random.Below(3) == 0,
                             .charset = charset};
            for (std::size_t k = 2 + random.Below(4); k > 0; --k) {
                rules.pairs.push_back(
                    {pick(pieces, 1 + random.Below(3)), "<" + std::to_string(k) + ">"});
            }
            const std::string line = pick(pieces, random.Below(40));
            const Rewritten got = Rewrite(line, rules);
            const Rewritten want = ModelRewrite(line, rules);
            ASSERT_EQ(got.text, want.text) << testing::PrintToString(line) << " round " << round;
            ASSERT_EQ(got.count, want.count);
        }
    }
}

// Whole words of identifiers only, which the search looks up word by word from a vector scan:
// long lines that cross its blocks and batches, letters of UTF-8 between ASCII ones, and 8-bit
// sets where case is plain (Windows-1252) and where it is not (ISO-8859-9: I, i and dotless i).
TEST(Pairs, WholeIdentifiersAgreeWithAPlainModelOnLongLines) {
    Random random(22);
    const Charset turkish = *Charset::Named("iso-8859-9");
    struct Set {
        Charset charset;
        std::vector<std::string> words;   // identifier pieces, for the texts too
        std::vector<std::string> others;  // what else lines hold
    };
    const Set sets[] = {
        {kUtf8,
         {"a", "B", "ab", "Ab", "_", "1", "abab", "i", "I", "\xc3\xa9", "\xc3\x89"},
         {" ", ".", "(", "\xc3", "\xc2\xa0", "\xe2\x82\xac", "\r\n"}},
        {kAnsi, {"a", "B", "ab", "Ab", "_", "1", "abab", "i", "I"}, {" ", ".", "\xe9", "\xa0"}},
        {turkish, {"a", "B", "ab", "_", "1", "i", "I"}, {" ", ".", "\xfd", "\xdd"}},
    };
    for (const Set& set : sets) {
        std::vector<std::string> pieces = set.words;
        pieces.insert(pieces.end(), set.others.begin(), set.others.end());
        for (int round = 0; round < 300; ++round) {
            MatchRules rules{.pairs = {},
                             .wholeWords = true,
                             .caseSensitive = random.Below(3) == 0,
                             .charset = set.charset};
            for (std::size_t k = 2 + random.Below(8); k > 0; --k) {
                rules.pairs.push_back(
                    {Pick(random, set.words, 1 + random.Below(5)), "<" + std::to_string(k) + ">"});
            }
            const std::string line = Pick(random, pieces, 50 + random.Below(1500));
            const Rewritten got = Rewrite(line, rules);
            const Rewritten want = ModelRewrite(line, rules);
            ASSERT_EQ(got.text, want.text) << set.charset << " round " << round;
            ASSERT_EQ(got.count, want.count);
        }
    }
    // Words of 63 bytes and more, which the scan's lengths cannot tell apart.
    const std::string a70(70, 'a');
    const std::string a134(134, 'a');
    const Rewritten got =
        Rewrite(a70 + " " + a134 + " ab " + a70,
                MatchRules{.pairs = {{a70, "L"}, {"AB", "x"}}, .wholeWords = true});
    EXPECT_EQ(got.text, "L " + a134 + " x L");
}

TEST(Pairs, TwoThousandIdentifiersInOnePass) {
    MatchRules rules{.pairs = {}, .wholeWords = true};
    std::string line;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "name" + std::to_string(i);
        rules.pairs.push_back({name, "id" + std::to_string(1999 - i)});
        line += name + " " + name + "x (" + name + ") ";
        expected += "id" + std::to_string(1999 - i) + " " + name + "x (id" +
                    std::to_string(1999 - i) + ") ";
    }
    // "name1" is a prefix of "name10": whole words take the one that no letter or digit touches.
    const Rewritten got = Rewrite(line, rules);
    EXPECT_EQ(got.count, 4000u);
    EXPECT_EQ(got.text, expected);
}

TEST(Pairs, FileRewriteCountsEveryPairsReplacements) {
    const std::string bytes = "unit a;\r\nuses b, Unit;\r\n";
    const Matcher matcher(MatchRules{.pairs = {{"unit", "module"}, {"uses", "imports"}},
                                     .wholeWords = true,
                                     .preserveCase = true});
    const FileText file(CheckText(bytes), matcher);
    StringSink out;
    EXPECT_EQ(file.WriteRewritten(LineEnds::CrLf, out), 3u);
    EXPECT_EQ(out.text, "module a;\r\nimports b, Module;\r\n");
    const FileDiff diff = file.Diff(0, LineEnds::CrLf);
    ASSERT_EQ(diff.hunks.size(), 1u);
    ASSERT_EQ(diff.hunks[0].lines.size(), 4u);
    EXPECT_EQ(diff.hunks[0].lines[3].text, "imports b, Module;\r");
    EXPECT_EQ(diff.hunks[0].lines[3].marks.size(), 2u);
}

}  // namespace
}  // namespace br
