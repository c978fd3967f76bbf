// Searching many texts at once, for a run with several pairs: one pass over the text, with
// the pairs' rule at each place (the leftmost occurrence first; where several texts occur at one
// place, the longest that may be taken there, then the one listed first).
//
// A table of the pairs of bytes that the texts start with (in either case where case does not
// matter) rules out nearly every place at the cost of one look-up; at the places left, a trie of
// the texts gives every text that occurs there in one walk, shortest first.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/match/finder.h"

namespace br {

struct Match;

class PairSearch {
  public:
    // texts[i] is found for pairs[i]: upper-cased with UpperCase unless exact, never empty and
    // without a line break.
    PairSearch(const std::vector<std::string>& texts, const std::vector<std::size_t>& pairs,
               Charset charset, bool exact, bool wholeWords);

    // True when ForEach needs SearchText::upper.
    bool NeedsUpperCopy() const { return upperCopy_; }

    // Calls onMatch(context, match) for each match from left to right; stops when it returns
    // false. Returns the number of matches.
    std::size_t ForEach(SearchText in, bool (*onMatch)(void*, const Match&), void* context) const;

  private:
    struct Node {
        std::uint32_t firstEdge = 0;
        std::uint32_t edges = 0;
        std::uint32_t pair = kNone;  // the first pair listed whose text ends here
    };
    struct Edge {
        unsigned char byte;
        std::uint32_t node;
    };
    static constexpr std::uint32_t kNone = UINT32_MAX;

    std::uint32_t Child(std::uint32_t node, unsigned char byte) const;
    bool Candidate(const unsigned char* s, std::size_t pos, std::size_t size) const;

    Charset charset_;
    bool wholeWords_;
    bool upperCopy_ = false;
    std::array<unsigned char, 256> fold_{};  // a byte of the text as the texts are written
    std::bitset<256> starts_;                // bytes that a text of one byte is
    std::vector<std::uint64_t> pairs_;       // 65,536 bits: the first two bytes of a text
    std::array<std::uint32_t, 256> rootChild_{};
    std::vector<Node> nodes_;
    std::vector<Edge> edges_;
};

}  // namespace br
