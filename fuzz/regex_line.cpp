// Random patterns over random lines: the regular-expression search never crashes or runs
// away, and what it finds keeps its rules in both character sets. Input: the pattern and the
// replacement as FuzzedDataProvider strings, the rest is the text; the last byte picks the
// character set, case, whole words and preserve case.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <string_view>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/match/matcher.h"
#include "engine/match/regex.h"
#include "engine/text/charset.h"
#include "fuzz/check.h"

namespace {

using br::Charset;

std::vector<br::Match> MatchesOf(const br::Matcher& matcher, std::string_view text,
                                 Charset charset) {
    const std::string upper = matcher.NeedsUpperCopy() ? br::UpperCase(text, charset) : "";
    std::vector<br::Match> found;
    std::string scratch;
    matcher.ForEach({text, upper}, [&](const br::Match& m) {
        found.push_back(m);
        (void)matcher.Replace().For(m, text, scratch);
        return true;
    });
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t flags = data[size - 1];
    FuzzedDataProvider in(data, size - 1);
    br::MatchRules rules;
    rules.regex = true;
    rules.charset = (flags & 1) != 0 ? Charset::Windows1252 : Charset::Utf8;
    rules.caseSensitive = (flags & 2) != 0;
    rules.wholeWords = (flags & 4) != 0;
    rules.preserveCase = (flags & 8) != 0 && !rules.caseSensitive;
    const std::string pattern = in.ConsumeRandomLengthString(64);
    const std::string replace = in.ConsumeRandomLengthString(16);
    rules.pairs.push_back({pattern, replace});
    if ((flags & 16) != 0) {
        rules.pairs.push_back({in.ConsumeRandomLengthString(16), "$0"});
    }
    const std::string text = in.ConsumeRemainingBytesAsString();
    const Charset charset = rules.charset;

    try {
        const br::Matcher matcher(rules);
        const std::vector<br::Match> all = MatchesOf(matcher, text, charset);
        // In order, without overlap, within the text, between characters, never over a break.
        std::size_t last = 0;
        bool lastEmpty = false;
        for (const br::Match& m : all) {
            FUZZ_CHECK(m.begin <= m.end && m.end <= text.size());
            FUZZ_CHECK(m.begin >= last);
            FUZZ_CHECK(!(lastEmpty && m.begin == last && m.end == m.begin));
            FUZZ_CHECK(m.pair < rules.pairs.size());
            FUZZ_CHECK(br::IsCharBoundary(text, m.begin, charset));
            FUZZ_CHECK(br::IsCharBoundary(text, m.end, charset));
            const std::string_view taken = std::string_view(text).substr(m.begin, m.end - m.begin);
            FUZZ_CHECK(taken.find_first_of("\r\n") == std::string_view::npos);
            if (rules.wholeWords) {
                FUZZ_CHECK(!br::IdentifierBefore(text, m.begin, charset));
                FUZZ_CHECK(!br::IdentifierAfter(text, m.end, charset));
            }
            // The prefilter's literal is in every match.
            const std::string literal = br::RequiredLiteralOf(rules.pairs[m.pair].find);
            if (rules.pairs.size() == 1 && !literal.empty() && rules.caseSensitive) {
                FUZZ_CHECK(taken.find(literal) != std::string_view::npos);
            }
            last = m.end;
            lastEmpty = m.begin == m.end;
        }
        // The text searched whole finds what its lines searched one by one find: the
        // prefilter skips no line that holds a match.
        std::vector<br::Match> byLine;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find_first_of("\r\n", start);
            end = end == std::string::npos ? text.size() : end;
            if (start == text.size() && start != 0) {
                break;  // after the last break: no line
            }
            if (text.empty()) {
                break;
            }
            std::size_t next = end == text.size() ? end : end + 1;
            if (end < text.size() && text[end] == '\r' && next < text.size() &&
                text[next] == '\n') {
                ++next;
            }
            // The line with its break: an empty text has no line, an empty line with one has.
            for (br::Match m :
                 MatchesOf(matcher, std::string_view(text).substr(start, next - start), charset)) {
                m.begin += start;
                m.end += start;
                byLine.push_back(m);
            }
            if (end == text.size()) {
                break;
            }
            start = next;
        }
        FUZZ_CHECK(byLine.size() == all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            FUZZ_CHECK(byLine[i].begin == all[i].begin && byLine[i].end == all[i].end &&
                       byLine[i].pair == all[i].pair);
        }
    } catch (const br::Failure&) {
        // A pattern that does not compile, a missing group, or too complex: all reported.
    }
    return 0;
}
