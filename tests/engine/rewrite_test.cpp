#include <gtest/gtest.h>

#include "batchreplace/replace.h"
#include "engine/match/line_model.h"

namespace br {
namespace {

constexpr Charset kAnsi = Charset::Windows1252;
constexpr Charset kUtf8 = Charset::Utf8;

struct RewriteCase {
    const char* line;
    const char* find;
    const char* replace;
    bool wholeWords;
    Charset charset;
    const char* expected;
    int count;
};

TEST(RewriteLine, ReplacesEveryOccurrenceByTheRules) {
    const RewriteCase cases[] = {
        // Empty search text finds nothing.
        {"abc", "", "x", false, kAnsi, "abc", 0},
        {"", "", "", true, kAnsi, "", 0},
        // Case is ignored; the replacement goes in exactly as typed.
        {"Unit1 uses UNIT unit", "unit", "module", false, kAnsi, "module1 uses module module", 3},
        {"Unit1 uses UNIT unit", "unit", "module", true, kAnsi, "Unit1 uses module module", 2},
        {"Unit1 uses UNIT unit", "UnIt", "Module", true, kAnsi, "Unit1 uses Module Module", 2},
        // Whole words look only at the two neighbours; a rejected occurrence is skipped whole.
        {"abab", "ab", "X", true, kAnsi, "abab", 0},
        {"ab ab", "ab", "X", true, kAnsi, "X X", 2},
        {"ab_x", "ab", "X", true, kAnsi, "ab_x", 0},
        {"x_ab", "ab", "X", true, kAnsi, "x_ab", 0},
        {"9ab", "ab", "X", true, kAnsi, "9ab", 0},
        {"(ab)", "ab", "X", true, kAnsi, "(X)", 1},
        {"ab\tab", "ab", "X", true, kAnsi, "X\tX", 2},
        {"abab", "ab", "X", false, kAnsi, "XX", 2},
        {"a_b", "_", "-", true, kAnsi, "a_b", 0},
        {"_", "_", "-", true, kAnsi, "-", 1},
        // Leftmost first, no overlap; inserted text is never searched again.
        {"aaa", "aa", "b", false, kAnsi, "ba", 1},
        {"aaaa", "aa", "b", false, kAnsi, "bb", 2},
        {"x x", "x", "xx", false, kAnsi, "xx xx", 2},
        {"aXa", "x", "X", false, kAnsi, "aXa", 1},
        // An empty replacement deletes.
        {"foo bar foo", "foo", "", false, kAnsi, " bar ", 2},
        // Punctuation in the search text.
        {"a->b", "->", "=>", true, kAnsi, "a->b", 0},
        {"a -> b", "->", "=>", true, kAnsi, "a => b", 1},
        {"->", "->", "=>", true, kAnsi, "=>", 1},
        // No occurrence: the line comes back unchanged.
        {"nothing here", "unit", "module", false, kAnsi, "nothing here", 0},
        {"uni", "unit", "module", false, kAnsi, "uni", 0},
        // Windows-1252: accented letters have capitals; they are no identifier characters.
        {"caf\xc9", "\xe9", "e", false, kAnsi, "cafe", 1},
        {"caf\xe9", "caf", "tea", true, kAnsi, "tea\xe9", 1},
        {"\x9a\x9c\x9e\xff", "\x8a\x8c\x8e\x9f", "ok", false, kAnsi, "ok", 1},
        {"\xdf\xb5", "\xdf\xb5", "x", false, kAnsi, "x", 1},
        {"\xf7", "\xd7", "x", false, kAnsi, "\xf7", 0},
        // UTF-8: simple upper-casing of whole characters.
        {"caf\xc3\x89", "\xc3\xa9", "e", false, kUtf8, "cafe", 1},
        {"caf\xc3\xa9", "caf", "tea", true, kUtf8, "caf\xc3\xa9", 0},
        {"\xd0\xbf\xd1\x80\xd0\xb8", "\xd0\x9f\xd0\xa0\xd0\x98", "ok", true, kUtf8, "ok", 1},
        {"stra\xc3\x9f"
         "e",
         "STRASSE", "x", false, kUtf8,
         "stra\xc3\x9f"
         "e",
         0},
        // A capital of another length is not used: dotless i stays itself.
        {"\xc4\xb1", "I", "x", false, kUtf8, "\xc4\xb1", 0},
        {"\xc4\xb1", "\xc4\xb1", "x", false, kUtf8, "x", 1},
        // Never inside a character: a lone lead byte does not match the start of "é".
        {"caf\xc3\xa9", "\xc3", "x", false, kUtf8, "caf\xc3\xa9", 0},
        {"\xc3\xa9", "\xa9", "x", false, kUtf8, "\xc3\xa9", 0},
        // Invalid UTF-8 bytes are characters of their own.
        {"a\xa9"
         "b\xc3",
         "\xa9", "-", false, kUtf8, "a-b\xc3", 1},
        {"\xc3"
         "x",
         "\xc3", "-", false, kUtf8, "-x", 1},
        // The same bytes in Windows-1252 are letters: "Ã©" upper-cases to "Ã©".
        {"caf\xc3\xa9", "\xc3", "x", false, kAnsi, "cafx\xa9", 1},
    };
    for (const auto& c : cases) {
        const RewrittenLine got =
            RewriteLine(c.line, UpperCase(c.find, c.charset), c.replace, c.wholeWords, c.charset);
        EXPECT_EQ(got.text, c.expected) << "line '" << c.line << "' find '" << c.find << "'";
        EXPECT_EQ(got.count, c.count) << "line '" << c.line << "' find '" << c.find << "'";
    }
}

// With whole words, UTF-8 letters and decimal digits of every script are identifier characters,
// so a word of another script is never cut; Windows-1252 keeps the 63 ASCII ones.
TEST(RewriteLine, WholeWordsTakeEveryScriptsLettersAndDigitsInUtf8) {
    const RewriteCase cases[] = {
        // A letter of another script after the text, or before it.
        {"caf\xc3\xa9 caf", "caf", "tea", true, kUtf8, "caf\xc3\xa9 tea", 1},
        {"\xc3\xa9t\xc3\xa9", "t", "x", true, kUtf8, "\xc3\xa9t\xc3\xa9", 0},
        // Turkish: "değer" and "ışık".
        {"de\xc4\x9f"
         "er de",
         "de", "of", true, kUtf8,
         "de\xc4\x9f"
         "er of",
         1},
        {"\xc4\xb1\xc5\x9f\xc4\xb1k", "\xc5\x9f\xc4\xb1k", "x", true, kUtf8,
         "\xc4\xb1\xc5\x9f\xc4\xb1k", 0},
        // Vietnamese: "Việt" and "người".
        {"Vi\xe1\xbb\x87t", "vi", "x", true, kUtf8, "Vi\xe1\xbb\x87t", 0},
        {"ng\xc6\xb0\xe1\xbb\x9di", "ng", "x", true, kUtf8, "ng\xc6\xb0\xe1\xbb\x9di", 0},
        // Greek, Cyrillic and CJK letters; Arabic-Indic and Devanagari digits.
        {"\xce\xb1\xce\xb2\xce\xb3 \xce\xb1\xce\xb2", "\xce\xb1\xce\xb2", "x", true, kUtf8,
         "\xce\xb1\xce\xb2\xce\xb3 x", 1},
        {"\xd0\xb8\xd0\xbcx", "x", "y", true, kUtf8, "\xd0\xb8\xd0\xbcx", 0},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe6\x97\xa5\xe6\x9c\xac", "x", true, kUtf8,
         "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 0},
        {"abc\xd9\xa3", "abc", "x", true, kUtf8, "abc\xd9\xa3", 0},
        {"\xe0\xa5\xa7"
         "abc",
         "abc", "x", true, kUtf8,
         "\xe0\xa5\xa7"
         "abc",
         0},
        // Other characters still end a word: euro sign, em dash, no-break space, guillemet.
        {"caf\xe2\x82\xac caf\xe2\x80\x94 caf\xc2\xa0 \xc2\xab"
         "caf\xc2\xbb",
         "caf", "x", true, kUtf8,
         "x\xe2\x82\xac x\xe2\x80\x94 x\xc2\xa0 \xc2\xab"
         "x\xc2\xbb",
         4},
        // The bytes of an invalid sequence are none.
        {"caf\xc3 \xa9"
         "caf",
         "caf", "x", true, kUtf8, "x\xc3 \xa9x", 2},
        // Without whole words nothing changes.
        {"caf\xc3\xa9", "caf", "tea", false, kUtf8, "tea\xc3\xa9", 1},
        // Windows-1252: only the ASCII ones, as before.
        {"caf\xe9 \xe9t\xe9", "caf", "tea", true, kAnsi, "tea\xe9 \xe9t\xe9", 1},
        {"\xe9t\xe9", "t", "x", true, kAnsi, "\xe9x\xe9", 1},
    };
    for (const auto& c : cases) {
        const RewrittenLine got =
            RewriteLine(c.line, UpperCase(c.find, c.charset), c.replace, c.wholeWords, c.charset);
        EXPECT_EQ(got.text, c.expected) << "line '" << c.line << "' find '" << c.find << "'";
        EXPECT_EQ(got.count, c.count) << "line '" << c.line << "' find '" << c.find << "'";
    }
}

TEST(UpperCase, KeepsTheLengthAndMapsOnlyLetters) {
    const struct {
        const char* in;
        Charset charset;
        const char* out;
    } cases[] = {
        {"abc xyz 019_{}", kAnsi, "ABC XYZ 019_{}"},
        {"\xe0\xef\xf7\xfe\xff\x9a", kAnsi, "\xc0\xcf\xf7\xde\x9f\x8a"},
        {"\xc3\xa0\xc3\xbf", kUtf8, "\xc3\x80\xc5\xb8"},  // à ÿ -> À Ÿ
        {"\xc5\xbf\xc3\x9f", kUtf8, "\xc5\xbf\xc3\x9f"},  // ſ ß keep: no same-length capital
        {"\xe1\xba\xa1", kUtf8, "\xe1\xba\xa0"},          // ạ -> Ạ
        {"\xf0\x90\x90\xa8", kUtf8, "\xf0\x90\x90\x80"},  // Deseret, four bytes
        {"\xc3\x28\xff\xed\xa0\x80", kUtf8, "\xc3\x28\xff\xed\xa0\x80"},  // invalid bytes kept
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpperCase(c.in, c.charset), c.out) << c.in;
    }
}

}  // namespace
}  // namespace br
