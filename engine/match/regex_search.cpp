/*
 * Walks a text line by line and reports the matches of several regexes in order. Search asks
 * NextCandidate for the next line worth searching, cuts it out and hands it to SearchLine, which
 * steps through it with FindFirst and turns line offsets back into text offsets for the callback.
 * The groups vector is made once per search and runs parallel to regexes_, so entry i may be used
 * only with pattern i. RegexReplacementFor works later from a reported match: it repeats that one
 * match to get its groups and expands the template.
 */
#include "engine/match/regex_search.h"

#include "batchreplace/charsets.h"
#include "engine/text/charset.h"
#include "engine/text/scan.h"

namespace br {
namespace {

bool IsBreak(char c) {
    return c == '\n' || c == '\r';
}

// The number of bytes of the character at pos, one for a byte of an invalid sequence.
std::size_t CharWidth(std::string_view text, std::size_t pos, Charset charset) {
    if (charset != Charset::Utf8) {
        return 1;
    }
    const std::size_t n = Utf8SequenceLength(
        reinterpret_cast<const unsigned char*>(text.data()) + pos, text.size() - pos);
    // Zero would keep SearchLine at the same byte forever, so an invalid byte counts as one
    // character.
    return n == 0 ? 1 : n;
}

}  // namespace

RegexSearch::RegexSearch(std::vector<const Regex*> regexes, bool wholeWords)
    : regexes_(std::move(regexes)),
      wholeWords_(wholeWords),
      charset_(regexes_.empty() ? Charset::Utf8 : regexes_.front()->TextCharset()) {
    for (const Regex* regex : regexes_) {
        const std::string& literal = regex->RequiredLiteral();
        // The finders may skip lines only if every pattern has one. A single pattern without a
        // literal empties the list, and NextCandidate then lets each line through.
        if (literal.empty()) {
            literals_.clear();  // some line may match without any literal
            break;
        }
        // For a caseless pattern the finder gets its literal upper-cased.
        literals_.push_back(
            regex->IsCaseless()
                ? std::make_unique<Finder>(UpperCase(literal, charset_), charset_, false)
                : std::make_unique<Finder>(literal, charset_, true));
    }
}

RegexSearch::~RegexSearch() = default;

bool RegexSearch::NeedsUpperCopy() const {
    for (const auto& literal : literals_) {
        if (literal->NeedsUpperCopy()) {
            return true;
        }
    }
    return false;
}

// pos may equal text.size(), as for an empty match at the very end: the byte at pos is read only
// after the size check.
void LineAround(std::string_view text, std::size_t pos, std::size_t& begin, std::size_t& end) {
    begin = pos;
    while (begin > 0 && !IsBreak(text[begin - 1])) {
        --begin;
    }
    end = pos;
    while (end < text.size() && !IsBreak(text[end])) {
        ++end;
    }
}

std::size_t RegexSearch::NextCandidate(SearchText in, std::size_t start) const {
    if (literals_.empty()) {
        return start;
    }
    std::size_t hit = Finder::npos;
    for (const auto& literal : literals_) {
        const std::size_t at = literal->Next(in, start);
        // The nearest hit of any literal decides, since a line needs only one pattern's literal to
        // be worth searching.
        hit = at < hit ? at : hit;
    }
    if (hit == Finder::npos) {
        return hit;
    }
    // Back to the start of the hit's line, because the regex must see the whole line. In "ab\nmy
    // cat" a hit for "cat" at 6 moves back to 3. It stops at start, which is itself a line start.
    while (hit > start && !IsBreak(in.text[hit - 1])) {
        --hit;
    }
    return hit;
}

std::size_t RegexSearch::Search(SearchText in, OnMatchFn onMatch, void* context) const {
    const std::string_view text = in.text;
    std::vector<std::unique_ptr<Regex::Groups>> groups;
    for (const Regex* regex : regexes_) {
        groups.push_back(std::make_unique<Regex::Groups>(*regex));
    }
    std::size_t count = 0;
    std::size_t start = 0;  // where the next line not yet searched starts
    // A break at the end of the text opens no further line: for "a\n" start becomes 2, the size,
    // and the loop ends. An empty text has no line to search either.
    while (start < text.size()) {
        start = NextCandidate(in, start);
        if (start == Finder::npos) {
            break;
        }
        const std::size_t end = scan::NextBreak(text.data(), start, text.size());
        if (!SearchLine(text.substr(start, end - start), start, groups, count, onMatch, context)) {
            break;
        }
        if (end == text.size()) {
            break;
        }
        start = end + 1;
        // "\r\n" is one break; otherwise an empty line would be searched between the two bytes. In
        // "a\r\nb" end is 1 and the next line starts at 3.
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
    return count;
}

bool RegexSearch::FindFirst(std::string_view line, std::size_t from, Regex::Anchor anchor,
                            std::vector<std::unique_ptr<Regex::Groups>>& groups,
                            Found& found) const {
    bool any = false;
    for (std::size_t i = 0; i < regexes_.size(); ++i) {
        std::size_t begin = 0;
        std::size_t end = 0;
        if (!regexes_[i]->Find(line, from, anchor, *groups[i], begin, end)) {
            continue;
        }
        // Both comparisons are strict, so on equal bounds the pattern listed earlier stays. A
        // match [2, 4) gives way to a later pattern's [2, 6), but not to another [2, 4).
        if (!any || begin < found.begin || (begin == found.begin && end > found.end)) {
            found = {begin, end, i};
            any = true;
        }
    }
    return any;
}

bool RegexSearch::SearchLine(std::string_view line, std::size_t offset,
                             std::vector<std::unique_ptr<Regex::Groups>>& groups,
                             std::size_t& count, OnMatchFn onMatch, void* context) const {
    std::size_t from = 0;
    bool afterEmpty = false;
    // from may equal the line's size, so that an empty match at the end, such as that of $, is
    // still found.
    while (from <= line.size()) {
        Found found{};
        const Regex::Anchor anchor = afterEmpty ? Regex::Anchor::AtFromNotEmpty : Regex::Anchor::No;
        if (!FindFirst(line, from, anchor, groups, found)) {
            // Without afterEmpty the whole rest of the line was searched, so it is done. With it
            // only this one place was tried, and the search moves on a character. For x* on "ab"
            // this gives empty matches at 0, 1 and 2, then stops.
            if (!afterEmpty || from >= line.size()) {
                return true;
            }
            from += CharWidth(line, from, charset_);
            afterEmpty = false;
            continue;
        }
        const std::size_t begin = found.begin;
        const std::size_t end = found.end;
        if (wholeWords_ &&
            (IdentifierBefore(line, begin, charset_) || IdentifierAfter(line, end, charset_))) {
            // Not taken: the search goes on behind it, as for the literal search.
            if (end > begin) {
                from = end;
                afterEmpty = false;
            } else {
                // A rejected empty match also sets afterEmpty; without it the same match would be
                // found here again and again.
                from = begin;
                afterEmpty = true;
            }
            continue;
        }
        ++count;
        if (!onMatch(context, offset + begin, offset + end, found.pattern)) {
            return false;
        }
        from = end;
        afterEmpty = end == begin;
    }
    return true;
}

}  // namespace br

namespace br {

std::string_view RegexReplacementFor(const Regex& regex, const RegexTemplate& tmpl,
                                     std::string_view text, std::size_t begin, std::size_t end,
                                     std::string& scratch) {
    if (tmpl.IsPlain()) {
        return tmpl.PlainText();
    }
    std::size_t lineBegin = 0;
    std::size_t lineEnd = 0;
    // A match holds no line break, so the line around begin holds all of it. In "x\nab1" the match
    // [4, 5) lies in the line from 2, so Find starts at 2 and must end at 3.
    LineAround(text, begin, lineBegin, lineEnd);
    const std::string_view line = text.substr(lineBegin, lineEnd - lineBegin);
    Regex::Groups groups(regex);
    std::size_t b = 0;
    std::size_t e = 0;
    // The search took the first match that is not empty where an empty one came first, and
    // the same rule finds it again.
    const Regex::Anchor anchor =
        end > begin ? Regex::Anchor::AtFromNotEmpty : Regex::Anchor::AtFrom;
    scratch.clear();
    if (!regex.Find(line, begin - lineBegin, anchor, groups, b, e) || e != end - lineBegin) {
        // Cannot happen for a match the search gave; the whole match is then kept as it was.
        scratch.assign(text.substr(begin, end - begin));
        return scratch;
    }
    tmpl.Expand(line, groups, scratch);
    return scratch;
}

}  // namespace br
