// The fast scans against plain statements of the same rules: the reader's checks against the
// stretch, NUL and line-count rules taken word for word, and the search against the search in a
// fully upper-cased copy, over many generated texts.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/match/file_rewrite.h"
#include "engine/match/line_model.h"
#include "engine/text/charset.h"
#include "engine/text/scan.h"
#include "engine/text/text_file.h"
#include "tests/support/random.h"

namespace br {
namespace {

using test::Random;

// Count is the number of pieces drawn, not of bytes, so the text can be longer than count. A piece
// listed several times is drawn more often.
std::string Pick(Random& random, const std::vector<std::string>& pieces, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out += pieces[random.Below(pieces.size())];
    }
    return out;
}

// The reader's rules, word for word.
std::string ReadAsTheRulesSay(std::string_view bytes) {
    // A stretch begins at byte 0 and behind each LF. A lone CR begins none, although the line
    // count further down takes it as a break.
    for (std::size_t start = 0; start < bytes.size(); ++start) {
        if (start != 0 && bytes[start - 1] != '\n') {
            continue;
        }
        // A stretch is too long when its first byte and the 4095 after it hold no LF, the first
        // byte itself not being looked at. Fewer than 4096 bytes left can't break the rule.
        if (bytes.size() - start >= 4096 &&
            bytes.substr(start + 1, 4095).find('\n') == std::string_view::npos) {
            return "Line too long";
        }
    }
    // The stretches were checked over the whole file, but NULs and lines count only before the
    // first \x1a. Without that mark find gives npos, and substr then takes everything.
    const std::string_view text = bytes.substr(0, bytes.find('\x1a'));
    if (text.find('\0') != std::string_view::npos) {
        return "List index out of bounds";
    }
    std::size_t lines = 0;
    bool crlfOnly = true;
    // The loop header counts each line that a break ends. A break at the very end opens no further
    // line, and an empty text has no lines and keeps crlfOnly true, so it reads as "read 0 crlf".
    for (std::size_t i = 0; i < text.size(); ++lines) {
        const std::size_t end = text.find_first_of("\r\n", i);
        if (end == std::string_view::npos) {
            // A last line without a break clears crlfOnly. It is counted by hand here because
            // leaving the loop skips the header's increment.
            crlfOnly = false;
            ++lines;
            break;
        }
        // The LF must lie inside the text: in "a\r\x1a\n" the text is "a\r", so its CR is a break
        // alone.
        const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        crlfOnly = crlfOnly && crlf;
        i = end + (crlf ? 2 : 1);
    }
    if (lines > 16368) {
        return "List index out of bounds";
    }
    return "read " + std::to_string(text.size()) + (crlfOnly ? " crlf" : "");
}

// Turns the outcome, a result or a Failure, into the same wording as ReadAsTheRulesSay, so that
// the two compare as strings. The text and the tail must add up to the input, whatever the piece
// size.
std::string ReadInPieces(std::string_view bytes, std::size_t piece) {
    try {
        const TextBytes text = CheckText(bytes, piece);
        EXPECT_EQ(text.text.size() + text.tail.size(), bytes.size());
        return "read " + std::to_string(text.text.size()) + (text.crlfOnly ? " crlf" : "");
    } catch (const Failure& failure) {
        return failure.what();
    }
}

// The reader's result, which must not depend on how the file comes in pieces.
std::string Read(std::string_view bytes) {
    const std::string whole = ReadInPieces(bytes, kReadPiece);
    // With pieces of one byte the CR and LF of each pair fall into different pieces, and every
    // stretch runs across many of them.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        EXPECT_EQ(ReadInPieces(bytes, piece), whole) << "pieces of " << piece;
    }
    return whole;
}

// At most 299 pieces of one or two bytes give at most 598 bytes, so no stretch gets too long here
// and the outcome depends on NULs, \x1a and breaks alone.
TEST(ScanReader, AgreesWithTheRulesOnGeneratedFiles) {
    Random random(1);
    const std::vector<std::string> bytes = {"a",    "a",  "a",    "\n",
                                            "\r\n", "\r", "\x1a", std::string(1, '\0')};
    for (int i = 0; i < 3000; ++i) {
        const std::string file = Pick(random, bytes, random.Below(300));
        ASSERT_EQ(Read(file), ReadAsTheRulesSay(file)) << testing::PrintToString(file);
    }
}

TEST(ScanReader, AgreesWithTheRulesAroundLongStretches) {
    Random random(2);
    const std::vector<std::string> lines = {"\r\n", "\n", "x\r\n", "yy\n", "\r"};
    for (int i = 0; i < 400; ++i) {
        std::string file = Pick(random, lines, random.Below(6));
        // Lengths of 4090 to 4099 lie on both sides of the limit. Behind "x\r\n", 4095 z's and
        // "\n" pass, but 4095 z's and "\r\n" fail, since the CR is the 4096th byte without an LF.
        file.append(4090 + random.Below(10), 'z');
        file += Pick(random, lines, 1 + random.Below(4));
        file.append(random.Below(4200), 'w');
        if (random.Below(4) == 0) {
            // The mark doesn't end a stretch: 3000 w's, the mark and 1500 v's make 4501 bytes
            // without an LF, which is too long although the text stops at the mark.
            file += '\x1a';
            file.append(random.Below(4200), 'v');
        }
        ASSERT_EQ(Read(file), ReadAsTheRulesSay(file)) << i;
    }
    // Behind an LF that itself begins a stretch: the stretch from the next byte counts too.
    const std::string file = "\n\n" + std::string(4095, 'x') + "\n" + std::string(100, 'x');
    // The LF at index 1 begins a stretch, and the 4095 x's behind it complete the 4096 bytes. The
    // stretch from index 2 alone would pass, as it meets the LF after 4095 bytes.
    EXPECT_EQ(Read(file), "Line too long");
}

TEST(ScanReader, CountsLinesPastManyBlocks) {
    std::string lines;
    for (int i = 0; i < 16368; ++i) {
        // The order keeps every break separate: "\r" is followed by "line", never by "\n", with
        // which it would merge into one CRLF. So 16368 rounds give 16368 lines, exactly the limit.
        lines += i % 3 == 0 ? "line\r\n" : i % 3 == 1 ? "\n" : "\r";
    }
    EXPECT_EQ(Read(lines), ReadAsTheRulesSay(lines));
    EXPECT_EQ(Read(lines + "x"), "List index out of bounds");
    // The last round (16367 % 3 is 2) added a lone CR. Making it a CRLF must leave the count at
    // 16368; a CRLF taken as two breaks would go over the limit.
    const std::string crlfAtEnd = lines.substr(0, lines.size() - 1) + "\r\n";
    EXPECT_EQ(Read(crlfAtEnd), ReadAsTheRulesSay(crlfAtEnd));
}

// Each vector path of the inner loops gives what a plain loop gives.
TEST(ScanKernels, EveryPathAgreesWithAPlainLoop) {
    Random random(5);
    const std::vector<std::string> bytes = {"a",  "D",  "d",    "l",
                                            "\n", "\r", "\x1a", std::string(1, '\0')};
    for (int i = 0; i < 3000; ++i) {
        const std::string data = Pick(random, bytes, random.Below(200));
        const std::size_t from = random.Below(data.size() + 1);

        std::size_t plainBreak = data.find_first_of("\r\n", from);
        plainBreak = plainBreak == std::string::npos ? data.size() : plainBreak;
        EXPECT_EQ(scan::NextBreakVec16(data.data(), from, data.size()), plainBreak);
        EXPECT_EQ(scan::NextBreakAvx2(data.data(), from, data.size()), plainBreak);

        // d in either case, or only as it is (a search that matches case).
        const unsigned char other = random.Below(2) == 0 ? 'D' : 'd';
        // A candidate needs one of two bytes at offset1 and 'l' at offset2. When both offsets are
        // equal nothing can match, so npos is expected.
        const scan::Pair pair{random.Below(3), random.Below(3), {'d', other}, {'l', 'l'}};
        // Offsets reach 2, so a start must leave two bytes behind it: with 10 bytes end is 8, and
        // the last start, 7, reads up to index 9.
        const std::size_t end = data.size() >= 3 ? data.size() - 2 : 0;
        std::size_t plainCandidate = scan::npos;
        for (std::size_t s = from; s < end && plainCandidate == scan::npos; ++s) {
            const char a = data[s + pair.offset1];
            if ((a == 'd' || a == other) && data[s + pair.offset2] == 'l') {
                plainCandidate = s;
            }
        }
        // from may lie past end in the last two bytes or in a very short text. The plain loop then
        // does nothing, while the vector paths get an empty range.
        const std::size_t start = std::min(from, end);
        EXPECT_EQ(scan::NextCandidateVec16(data.data(), start, end, pair), plainCandidate);
        EXPECT_EQ(scan::NextCandidateAvx2(data.data(), start, end, pair), plainCandidate);

        const std::size_t mark = std::min(data.find('\x1a'), data.size());
        const std::string_view text(data.data(), mark);
        scan::Census plain{};
        // A CRLF counts in all three fields: "a\r\n" gives lf 1, cr 1 and crlf 1. The vector paths
        // get the whole data and must find the mark themselves.
        for (std::size_t k = 0; k < text.size(); ++k) {
            plain.lf += text[k] == '\n';
            plain.cr += text[k] == '\r';
            plain.crlf += text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n';
            plain.nul |= text[k] == '\0';
        }
        for (const auto count : {&scan::CountTextVec16, &scan::CountTextAvx2}) {
            scan::Census got{};
            EXPECT_EQ(count(data.data(), data.size(), 0, got), mark);
            EXPECT_EQ(got.lf, plain.lf);
            EXPECT_EQ(got.cr, plain.cr);
            EXPECT_EQ(got.crlf, plain.crlf);
            EXPECT_EQ(got.nul, plain.nul);
        }
    }
}

// The words NextWords gives, by a plain reading of its rules: runs of ASCII identifier
// characters from `from` on; with stopAtHigh only those that end before the first byte from
// 0x80 on, and the place to go on from (the start of the run that touches that byte, or the
// byte), else size.
struct PlainWords {
    std::vector<std::pair<std::size_t, std::size_t>> words;
    std::size_t next;
};

PlainWords WordsAsTheRulesSay(std::string_view data, std::size_t from, bool stopAtHigh) {
    const auto isWord = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '_';
    };
    std::size_t high = data.size();
    // high equal to the size means that no such byte was found, or that none was looked for. The
    // same test ends the loop at the first one.
    for (std::size_t i = from; stopAtHigh && i < data.size() && high == data.size(); ++i) {
        high = static_cast<unsigned char>(data[i]) >= 0x80 ? i : high;
    }
    PlainWords plain{{}, high};
    for (std::size_t i = from; i < data.size();) {
        if (!isWord(data[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < data.size() && isWord(data[end])) {
            ++end;
        }
        // With stopAtHigh, "ab cd\x80" has high 5: "ab" is kept, and "cd" ends at 5, so next
        // becomes 3. Words behind the high byte match neither branch. The test for the size comes
        // first, as a word at the text's end also has end equal to high.
        if (end < high || high == data.size()) {
            plain.words.emplace_back(i, end);
        } else if (end == high) {
            plain.next = i;
        }
        i = end;
    }
    return plain;
}

// Each vector path's words, call after call, through a filter or none, against the plain
// reading: across blocks, past a batch, at the text's end, with and without a stop at bytes from
// 0x80 on, and the filter's key of a word in the text the same as that of the word alone.
TEST(ScanKernels, WordsAgreeWithAPlainReading) {
    Random random(6);
    const std::vector<std::string> bytes = {"a", "Z", "_",        "9",    "q", " ",
                                            ".", "(", "\xc3\xa9", "\x80", "\n"};
    // One bit for each possible key, 64 to an element: key / 64 picks the element and key % 64 the
    // bit.
    std::vector<std::uint64_t> table((std::size_t{1} << scan::kWordFilterBits) / 64);
    for (int i = 0; i < 2000; ++i) {
        const std::string data = Pick(random, bytes, random.Below(i % 10 == 0 ? 3000 : 200));
        std::size_t from = random.Below(data.size() + 1);
        while (from > 0 && from < data.size() && data[from - 1] != ' ') {
            --from;  // the byte before from is no identifier character
        }
        const bool stopAtHigh = random.Below(2) == 0;
        const PlainWords all = WordsAsTheRulesSay(data, from, stopAtHigh);
        // A filter that lets some lengths through, and of those some words, by their own keys.
        const std::uint64_t fold = random.Below(2) == 0 ? ~std::uint64_t{0} : 0xDFDFDFDFDFDFDFDF;
        // Bit n admits words of length n, taken modulo 64. 0x5555555555 has the even bits 0 to 38
        // set, so a word of 4 passes, one of 5 doesn't, and one of 66 goes by bit 2.
        const std::uint64_t lengths = random.Below(4) == 0 ? ~std::uint64_t{0} : 0x5555555555;
        std::fill(table.begin(), table.end(), 0);
        std::vector<std::pair<std::size_t, std::size_t>> wanted;
        for (const auto& [begin, end] : all.words) {
            const std::size_t key = scan::WordFilterKey(data.data() + begin, end - begin, fold);
            if (random.Below(3) == 0) {
                table[key / 64] |= std::uint64_t{1} << (key % 64);
            }
        }
        // This needs a second pass over the finished table: two words can share a key, and then a
        // bit set for one lets the other through as well, even if that one came first.
        for (const auto& [begin, end] : all.words) {
            const std::size_t key = scan::WordFilterKey(data.data() + begin, end - begin, fold);
            if (((lengths >> ((end - begin) % 64)) & 1) != 0 &&
                ((table[key / 64] >> (key % 64)) & 1) != 0) {
                wanted.emplace_back(begin, end);
            }
        }
        for (const auto next : {&scan::NextWordsVec16, &scan::NextWordsAvx2}) {
            for (const bool filtered : {false, true}) {
                // Without a table every word is expected, although lengths is still passed. The
                // fold must be the one the keys above were made with.
                const scan::WordFilter filter{filtered ? table.data() : nullptr, fold, lengths};
                std::vector<std::pair<std::size_t, std::size_t>> got;
                scan::WordSpan spans[scan::kWordBatch];
                std::size_t at = from;
                bool high = false;
                while (at < data.size() && !high) {
                    const scan::WordsFound found =
                        next(data.data(), at, data.size(), stopAtHigh, filter, spans);
                    ASSERT_LT(found.count, scan::kWordBatch);
                    for (std::size_t k = 0; k < found.count; ++k) {
                        got.emplace_back(spans[k].begin, spans[k].end);
                    }
                    // Each call must move forward or report a high byte, or this loop would never
                    // end. With high set, next may equal at, when the word at that place touches
                    // the byte.
                    ASSERT_TRUE(found.next > at || found.high) << i;
                    at = found.next;
                    high = found.high;
                }
                EXPECT_EQ(got, filtered ? wanted : all.words) << testing::PrintToString(data);
                EXPECT_EQ(high ? at : data.size(), all.next) << testing::PrintToString(data);
            }
        }
    }
}

// Where characters begin, walking the line from its start: a valid UTF-8 sequence is one
// character, every other byte one of its own.
std::vector<bool> CharacterStarts(std::string_view line, Charset charset) {
    // One entry more than there are bytes, as a match may end at the line's end. In UTF-8
    // "caf\xc3\xa9" has starts 0, 1, 2, 3 and 5; in Windows-1252 every position is one.
    std::vector<bool> starts(line.size() + 1, charset != Charset::Utf8);
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    for (std::size_t i = 0; i < line.size();) {
        starts[i] = true;
        const std::size_t len = Utf8SequenceLength(p + i, line.size() - i);
        i += len == 0 ? 1 : len;
    }
    starts[line.size()] = true;
    return starts;
}

// The character that ends at pos (before) or starts there, by the whole-words rule: the 63 ASCII
// identifier characters, and in UTF-8 every Alphabetic or decimal-digit code point.
bool IsIdentifierAt(std::string_view line, const std::vector<bool>& starts, std::size_t pos,
                    bool before, Charset charset) {
    std::size_t begin = pos;
    std::size_t end = pos;
    if (before) {
        if (pos == 0) {
            return false;
        }
        // pos must itself be a character start, which the caller checks first. The walks stop in
        // time because entry 0 and the entry at the line's end are true.
        for (begin = pos - 1; !starts[begin]; --begin) {
        }
    } else {
        if (pos == line.size()) {
            return false;
        }
        for (end = pos + 1; !starts[end]; ++end) {
        }
    }
    const auto first = static_cast<unsigned char>(line[begin]);
    if (first < 0x80 || charset != Charset::Utf8) {
        return (first >= '0' && first <= '9') || (first >= 'A' && first <= 'Z') ||
               (first >= 'a' && first <= 'z') || first == '_';
    }
    UChar32 cp = 0;
    std::int32_t i = 0;
    U8_NEXT(line.data() + begin, i, static_cast<std::int32_t>(end - begin), cp);
    // U8_NEXT gives a negative cp for an ill-formed sequence, so a stray byte is no identifier
    // character.
    return cp >= 0 && static_cast<std::size_t>(i) == end - begin &&
           (u_isUAlphabetic(cp) || u_isdigit(cp));
}

// The search as it reads when the whole line is upper-cased first.
RewrittenLine RewriteInUpperCopy(std::string_view line, std::string_view upperFind, bool wholeWords,
                                 Charset charset) {
    // Positions found in the copy are used in the line itself, which works only because UpperCase
    // keeps the length.
    const std::string upper = UpperCase(line, charset);
    const std::vector<bool> starts = CharacterStarts(line, charset);
    RewrittenLine out;
    std::size_t copied = 0;
    std::size_t from = 0;
    while (!upperFind.empty()) {
        const std::size_t pos = upper.find(upperFind, from);
        if (pos == std::string::npos) {
            break;
        }
        const std::size_t end = pos + upperFind.size();
        // An occurrence that begins or ends inside a character is none at all, so the search goes
        // on one byte later and may still find one that overlaps it.
        if (!starts[pos] || !starts[end]) {
            from = pos + 1;
            continue;
        }
        // Set before the whole-words test, so a rejected occurrence is skipped whole. Searching
        // "xa-a-a" for "a-a" rejects position 1 because of the x and goes on from 4, finding
        // nothing; one byte at a time would accept position 3.
        from = end;
        if (wholeWords && (IsIdentifierAt(line, starts, pos, true, charset) ||
                           IsIdentifierAt(line, starts, end, false, charset))) {
            continue;
        }
        // copied moves only on a replacement, so rejected occurrences are carried over with the
        // next piece or with the rest of the line.
        out.text.append(line.substr(copied, pos - copied));
        out.text.append("#");
        copied = end;
        ++out.count;
    }
    out.text.append(line.substr(copied));
    return out;
}

TEST(ScanSearch, AgreesWithTheSearchInAnUpperCasedCopy) {
    Random random(3);
    // Stray bytes can join up: "\xc3" drawn before "\xa9" makes a valid "é", so characters must be
    // judged in the finished line and not by piece.
    const std::vector<std::string> utf8 = {"a", "A",    "b",    "B",        "_", "1", " ",
                                           "-", "é",    "É",    "ß",        "ſ", "ı", "ǅ",
                                           "ǆ", "\xc3", "\xa9", "\xe2\x82", "€", "ab"};
    // Holds capitals that lie at different distances: \xe9 goes to \xc9, but \xff to \x9f. A fixed
    // step of 0x20 would turn \xff into \xdf, which is in the list too.
    const std::vector<std::string> cp1252 = {"a",    "A",    "b",    "B",    "_",    "1",
                                             " ",    "-",    "\xe9", "\xc9", "\xdf", "\xff",
                                             "\x9f", "\x9a", "\x8a", "ab"};
    for (const Charset charset : {Charset::Utf8, Charset::Windows1252}) {
        const auto& pieces = charset == Charset::Utf8 ? utf8 : cp1252;
        for (int i = 0; i < 4000; ++i) {
            const std::string line = Pick(random, pieces, random.Below(60));
            const std::string find = Pick(random, pieces, 1 + random.Below(3));
            const std::string upperFind = UpperCase(find, charset);
            const bool wholeWords = random.Below(2) == 0;
            const RewrittenLine fast = RewriteLine(line, upperFind, "#", wholeWords, charset);
            const RewrittenLine plain = RewriteInUpperCopy(line, upperFind, wholeWords, charset);
            ASSERT_EQ(fast.text, plain.text)
                << testing::PrintToString(line) << " find " << testing::PrintToString(find);
            ASSERT_EQ(fast.count, plain.count);
        }
    }
}

TEST(ScanRewrite, LargeFileWithMixedBreaksEqualsItsLinesRewritten) {
    Random random(4);
    const std::vector<std::string> pieces = {"needle",  "Needle ", "x", " ",
                                             "needles", "_needle", "ab"};
    const std::vector<std::string> breaks = {"\n", "\r\n", "\r"};
    for (const Charset charset : {Charset::Utf8, Charset::Windows1252}) {
        std::string bytes;
        // A line takes at least 20 bytes and a break, so there are at most 14286 of them, below
        // the reader's limit of 16368.
        while (bytes.size() < 300000) {
            bytes += Pick(random, pieces, 20) + Pick(random, breaks, 1);
        }
        const std::string upperFind = UpperCase("needle", charset);
        // The matcher takes the search text as typed, whereas RewriteLine below needs it
        // upper-cased.
        const Matcher matcher(
            MatchRules{.pairs = {{"needle", "pin"}}, .wholeWords = true, .charset = charset});
        const FileText file(CheckText(bytes), matcher);
        StringSink out;
        const std::size_t count = file.WriteRewritten(LineEnds::CrLf, out);

        // The expected text is built line by line, so all three kinds of break must come out as
        // CRLF, and the file's count must be the sum over its lines.
        std::vector<std::string> lines = SplitAtLineBreaks(CheckText(bytes).text);
        std::size_t expectedCount = 0;
        for (std::string& line : lines) {
            RewrittenLine rewritten = RewriteLine(line, upperFind, "pin", true, charset);
            expectedCount += static_cast<std::size_t>(rewritten.count);
            line = std::move(rewritten.text);
        }
        EXPECT_EQ(count, expectedCount);
        EXPECT_EQ(out.text, JoinLinesWithCrLf(lines));
    }
}

}  // namespace
}  // namespace br
