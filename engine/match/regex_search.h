// Every match of regular expressions in a text, line by line: each line is the whole
// subject of its search, so ^ and $ are its ends and no match takes in a line break. Empty
// matches are taken as Perl takes them: after an empty match at a place, a match that is not
// empty is tried there, else the search goes on one character on. A line without the pattern's
// required literal is never handed to PCRE2: the literal search's finder skips to the next
// line that holds it. With several patterns the leftmost match of any wins, then the longest,
// then the one listed first.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/match/finder.h"
#include "engine/match/regex.h"
#include "engine/match/regex_template.h"

namespace br {

class RegexSearch {
  public:
    // The regexes outlive the search.
    RegexSearch(std::vector<const Regex*> regexes, bool wholeWords);
    ~RegexSearch();

    // True when ForEach needs SearchText::upper.
    bool NeedsUpperCopy() const;

    // Calls onMatch(begin, end, pattern) for each match from left to right and returns how many
    // there were; when onMatch returns false the search stops (that match counted). Throws
    // Failure(kRegexTooComplex) when a line's search hits the limits.
    template <typename OnMatch>
    std::size_t ForEach(SearchText in, OnMatch&& onMatch) const {
        return Search(
            in,
            [](void* f, std::size_t b, std::size_t e, std::size_t pattern) {
                return (*static_cast<OnMatch*>(f))(b, e, pattern);
            },
            &onMatch);
    }

  private:
    using OnMatchFn = bool (*)(void*, std::size_t, std::size_t, std::size_t);
    struct Found {
        std::size_t begin;
        std::size_t end;
        std::size_t pattern;
    };
    std::size_t Search(SearchText in, OnMatchFn onMatch, void* context) const;
    // The matches in text's line [start, end); false when onMatch stopped the search.
    bool SearchLine(std::string_view line, std::size_t offset,
                    std::vector<std::unique_ptr<Regex::Groups>>& groups, std::size_t& count,
                    OnMatchFn onMatch, void* context) const;
    // The first match of any pattern in line from `from` on, by the rule above.
    bool FindFirst(std::string_view line, std::size_t from, Regex::Anchor anchor,
                   std::vector<std::unique_ptr<Regex::Groups>>& groups, Found& found) const;
    // Where the next line that may hold a match starts, from start on; npos for none.
    std::size_t NextCandidate(SearchText in, std::size_t start) const;

    std::vector<const Regex*> regexes_;
    bool wholeWords_;
    Charset charset_;
    // One finder for each pattern's required literal, when every pattern has one.
    std::vector<std::unique_ptr<Finder>> literals_;
};

// The bounds of the line of text that holds pos: [begin, end), without its break.
void LineAround(std::string_view text, std::size_t pos, std::size_t& begin, std::size_t& end);

}  // namespace br

namespace br {

// The replacement for the match [begin, end) of regex in text, made from tmpl: the match is
// found again in its line, anchored where it starts, for its groups. The view is valid as long
// as scratch and tmpl are.
std::string_view RegexReplacementFor(const Regex& regex, const RegexTemplate& tmpl,
                                     std::string_view text, std::size_t begin, std::size_t end,
                                     std::string& scratch);

}  // namespace br
