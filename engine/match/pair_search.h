// Searching many texts at once, for a run with several pairs: one pass over the text, with
// the pairs' rule at each place (the leftmost occurrence first; where several texts occur at one
// place, the longest that may be taken there, then the one listed first).
//
// A table of the pairs of bytes that the texts start with (in either case where case does not
// matter) rules out nearly every place at the cost of one look-up; at the places left, a trie of
// the texts gives every text that occurs there in one walk, shortest first. With whole words and
// texts of identifier characters only, the words of the text come instead from a vector scan
// (scan::NextWords) that rules out nearly all of them by length and a key, and each word left
// is looked up whole.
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

    void BuildTrie(const std::vector<std::string>& texts, const std::vector<std::size_t>& pairs);
    void BuildWords(const std::vector<std::string>& texts, const std::vector<std::size_t>& pairs);
    std::uint32_t Child(std::uint32_t node, unsigned char byte) const;
    bool Candidate(const unsigned char* s, std::size_t pos, std::size_t size) const;
    // A key of a word from its length and its first and last two bytes, as the texts are
    // written, for a table of bits that rules most words out without a pass over their bytes;
    // then the hash of all its bytes.
    std::size_t WordKey(const unsigned char* s, std::size_t begin, std::size_t end) const;
    std::uint64_t WordHash(const unsigned char* s, std::size_t begin, std::size_t end) const;
    std::uint32_t FindWord(const unsigned char* s, std::size_t begin, std::size_t end) const;
    std::size_t ForEachWord(SearchText in, bool (*onMatch)(void*, const Match&),
                            void* context) const;

    Charset charset_;
    bool wholeWords_;
    bool upperCopy_ = false;
    // With whole words, texts of identifier characters only can match nothing but a whole word
    // (an occurrence inside a word is rejected and ends inside it), so each word is looked up
    // whole, by its hash, in a table of the texts.
    bool wordsOnly_ = false;
    std::array<unsigned char, 256> wordByte_{};  // 0: ends a word, 1: in one, 2: decode first
    std::uint64_t lengths_ = 0;                  // bit n: a text of n bytes (63: longer)
    std::vector<std::uint64_t> keys_;            // 1 << kKeyBits bits, by WordKey
    static constexpr int kKeyBits = 20;
    struct Word {
        std::uint64_t hash = 0;
        std::uint32_t text = kNone;  // index into texts_
    };
    std::vector<Word> words_;  // open addressing, a power of two long
    // The words that the vector scan finds are of ASCII identifier characters only. Where the
    // set upper-cases those as ASCII does, clearing bit 5 of each byte folds their case (digits
    // and "_" stay apart), so the scan folds eight bytes at once and rules out nearly every word
    // with one look-up into a table small enough for the first-level cache (scan::WordFilter).
    bool quick_ = false;
    std::uint64_t quickFold_ = ~std::uint64_t{0};
    std::vector<std::uint64_t> quickKeys_;  // by scan::WordFilterKey; only the ASCII texts
    std::vector<std::string> texts_;
    std::vector<std::uint32_t> textPairs_;
    std::array<unsigned char, 256> fold_{};  // a byte of the text as the texts are written
    std::bitset<256> starts_;                // bytes that a text of one byte is
    std::vector<std::uint64_t> pairs_;       // 65,536 bits: the first two bytes of a text
    std::array<std::uint32_t, 256> rootChild_{};
    std::vector<Node> nodes_;
    std::vector<Edge> edges_;
};

}  // namespace br
