// The run's matching, compiled once per run from its job: what is found (ranges of a text, each
// with the pair it belongs to) and what replaces it. The scan, the rewrite, the dry run and the
// diff take their matches from here and never assume a length.
//
// A match starts and ends between characters and never holds a line break. Matches come from
// left to right without overlap; with whole words an occurrence that an identifier character
// touches is no match, and the search goes on behind it. With several pairs, the leftmost
// occurrence of any pair comes first; where several occur at one place, the longest that may be
// taken there wins, then the one listed first; without one, the search goes on behind the
// longest.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/match/finder.h"
#include "engine/match/pair_search.h"
#include "engine/match/regex_search.h"
#include "engine/match/replacement.h"

namespace br {

// Bytes [begin, end) of the text searched, found for pairs[pair].
struct Match {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t pair = 0;
};

// What a matcher is compiled from.
struct MatchRules {
    std::vector<TextPair> pairs;  // as typed, in order
    bool wholeWords = false;
    bool caseSensitive = false;
    bool preserveCase = false;
    bool regex = false;  // each text to find is a regular expression (engine/match/regex.h)
    Charset charset = Charset::Utf8;
};

MatchRules RulesOf(const ReplaceJob& job);

class Matcher {
  public:
    // Throws RegexError for a pattern that does not compile, Failure for a replacement that
    // names a group its pattern lacks.
    explicit Matcher(const MatchRules& rules);
    ~Matcher();
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    // True when ForEach needs SearchText::upper, the text upper-cased with UpperCase.
    bool NeedsUpperCopy() const;
    // The character set of the texts searched.
    Charset TextCharset() const { return charset_; }
    // True when no text can hold a match (every text to find empty or holding a line break).
    bool FindsNothing() const { return findsNothing_; }

    // Calls onMatch(const Match&) for every match from left to right and returns how many there
    // were; when onMatch returns false the search stops there (that match counted).
    template <typename OnMatch>
    std::size_t ForEach(SearchText in, OnMatch&& onMatch) const {
        return Search(
            in, [](void* f, const Match& m) { return (*static_cast<OnMatch*>(f))(m); }, &onMatch);
    }

    // What replaces each match.
    const Replacement& Replace() const { return replacement_; }

  private:
    using OnMatchFn = bool (*)(void*, const Match&);
    std::size_t Search(SearchText in, OnMatchFn onMatch, void* context) const;
    std::size_t SearchLiteral(SearchText in, OnMatchFn onMatch, void* context) const;

    bool wholeWords_;
    Charset charset_;
    bool findsNothing_ = true;
    std::unique_ptr<Finder> literal_;    // one pair
    std::unique_ptr<PairSearch> pairs_;  // several
    std::vector<std::unique_ptr<Regex>> regexes_;
    std::unique_ptr<RegexSearch> regexSearch_;
    Replacement replacement_;
};

}  // namespace br
