#include "engine/match/pair_search.h"

#include <algorithm>
#include <map>

#include "engine/match/matcher.h"
#include "engine/text/charset.h"
#include "engine/text/scan.h"

namespace br {
namespace {

// A single byte of 0x80 or above in one text decides for the whole set.
bool AllAscii(const std::vector<std::string>& texts) {
    return std::all_of(texts.begin(), texts.end(), [](const std::string& text) {
        return std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    });
}

// Where the character at i of text ends: a valid UTF-8 sequence, else one byte.
std::size_t NextChar(std::string_view text, std::size_t i, Charset charset) {
    // i must lie inside text, as its byte is read at once.
    if (charset != Charset::Utf8 || static_cast<unsigned char>(text[i]) < 0x80) {
        return i + 1;
    }
    const std::size_t len = Utf8SequenceLength(
        reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i);
    // A length of 0 still moves on by one byte, so loops that step with this function end.
    return i + (len == 0 ? 1 : len);
}

// True when the set upper-cases each ASCII identifier character to an ASCII one that differs
// from it in bit 5 at most: then an ASCII word can match nothing but an ASCII text, and clearing
// that bit folds both alike.
bool AsciiCaseIsPlain(Charset charset) {
    for (int b = 0; b < 0x80; ++b) {
        const auto c = static_cast<unsigned char>(b);
        if (!IsIdentifierChar(c)) {
            continue;
        }
        const std::string upper = UpperCase(std::string(1, static_cast<char>(c)), charset);
        const auto u = static_cast<unsigned char>(upper[0]);
        if (upper.size() != 1 || u >= 0x80 || (u & 0xDF) != (c & 0xDF)) {
            return false;
        }
    }
    return true;
}

}  // namespace

PairSearch::PairSearch(const std::vector<std::string>& texts, const std::vector<std::size_t>& pairs,
                       Charset charset, bool exact, bool wholeWords)
    : charset_(charset), wholeWords_(wholeWords) {
    // Upper-casing byte by byte gives the upper-cased copy's bytes where a text can match: in
    // Windows-1252 always, in UTF-8 for texts of ASCII only (no other character upper-cases to
    // ASCII). Texts with other UTF-8 letters are searched in the copy.
    upperCopy_ = !exact && charset == Charset::Utf8 && !AllAscii(texts);
    wordsOnly_ = wholeWords && std::all_of(texts.begin(), texts.end(), [&](const std::string& t) {
                     for (std::size_t i = 0; i < t.size(); i = NextChar(t, i, charset)) {
                         if (!IdentifierAfter(t, i, charset)) {
                             return false;
                         }
                     }
                     return true;
                 });
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        fold_[c] = exact || upperCopy_ ? c
                                       : static_cast<unsigned char>(UpperCase(
                                             std::string(1, static_cast<char>(c)), charset)[0]);
        // Where a byte that is no identifier character upper-cases to one (dotless i to I in
        // ISO-8859-9), a text of identifier characters matches more than whole words.
        wordsOnly_ = wordsOnly_ && (IsIdentifierChar(c) || !IsIdentifierChar(fold_[c]));
    }
    if (wordsOnly_) {
        quick_ = exact || AsciiCaseIsPlain(charset);
        quickFold_ = exact ? ~std::uint64_t{0} : 0xDFDFDFDFDFDFDFDFULL;
        BuildWords(texts, pairs);
    } else {
        BuildTrie(texts, pairs);
    }
}

void PairSearch::BuildTrie(const std::vector<std::string>& texts,
                           const std::vector<std::size_t>& pairs) {
    // The reverse of fold_: under 'A' stand 'A' and 'a' when case is ignored. With it the start
    // tables cover each spelling, and Candidate can test bytes without folding them.
    std::array<std::vector<unsigned char>, 256> foldingTo;
    for (int b = 0; b < 256; ++b) {
        foldingTo[fold_[b]].push_back(static_cast<unsigned char>(b));
    }

    // The trie, built with maps, then laid out with each node's edges together and in order.
    pairs_.assign(65536 / 64, 0);
    // Node 0 is the root, and children and ends grow together so that one index serves both. The
    // maps keep edges sorted by byte, which the binary search in Child relies on.
    std::vector<std::map<unsigned char, std::uint32_t>> children(1);
    std::vector<std::uint32_t> ends(1, kNone);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        std::uint32_t node = 0;
        for (const char c : text) {
            const auto b = static_cast<unsigned char>(c);
            const auto it = children[node].find(b);
            if (it != children[node].end()) {
                node = it->second;
                continue;
            }
            const auto next = static_cast<std::uint32_t>(children.size());
            children[node].emplace(b, next);
            children.emplace_back();
            ends.push_back(kNone);
            node = next;
        }
        const auto pair = static_cast<std::uint32_t>(pairs[i]);
        // kNone is the largest value, so the first pair always replaces it. The same text for
        // pairs 5 and 2 leaves 2.
        ends[node] = std::min(ends[node], pair);

        const auto first = static_cast<unsigned char>(text[0]);
        // A text of one byte matches whatever follows it, even at the end of the subject, so it is
        // kept apart from the table of byte pairs.
        if (text.size() == 1) {
            for (const unsigned char b : foldingTo[first]) {
                starts_.set(b);
            }
            continue;
        }
        const auto second = static_cast<unsigned char>(text[1]);
        for (const unsigned char b0 : foldingTo[first]) {
            for (const unsigned char b1 : foldingTo[second]) {
                // For "AB" the bit is 0x41 * 256 + 0x42 = 16706, which is bit 2 of element 261.
                // Ignoring case, "Ab", "aB" and "ab" get their bits too.
                const std::size_t bit = (std::size_t{b0} << 8) | b1;
                pairs_[bit / 64] |= std::uint64_t{1} << (bit % 64);
            }
        }
    }
    nodes_.resize(children.size());
    for (std::size_t n = 0; n < children.size(); ++n) {
        // A node's edges start where those of the node before end: with two edges at node 0, node
        // 1 starts at 2.
        nodes_[n].firstEdge = static_cast<std::uint32_t>(edges_.size());
        nodes_[n].edges = static_cast<std::uint32_t>(children[n].size());
        nodes_[n].pair = ends[n];
        for (const auto& [byte, child] : children[n]) {
            edges_.push_back({byte, child});
        }
    }
    rootChild_.fill(kNone);
    for (const auto& [byte, child] : children[0]) {
        rootChild_[byte] = child;
    }
}

void PairSearch::BuildWords(const std::vector<std::string>& texts,
                            const std::vector<std::size_t>& pairs) {
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        wordByte_[c] = charset_ == Charset::Utf8 && c >= 0x80 ? 2 : IsIdentifierChar(c) ? 1 : 0;
    }
    std::size_t slots = 16;
    while (slots < 2 * texts.size()) {
        slots *= 2;
    }
    words_.resize(slots);
    keys_.assign((std::size_t{1} << kKeyBits) / 64, 0);
    quickKeys_.assign((std::size_t{1} << scan::kWordFilterBits) / 64, 0);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto* text = reinterpret_cast<const unsigned char*>(texts[i].data());
        const std::uint64_t hash = WordHash(text, 0, texts[i].size());
        std::size_t slot = hash & (slots - 1);
        while (words_[slot].text != kNone &&
               !(words_[slot].hash == hash && texts_[words_[slot].text] == texts[i])) {
            slot = (slot + 1) & (slots - 1);
        }
        if (words_[slot].text == kNone) {
            words_[slot] = {hash, static_cast<std::uint32_t>(texts_.size())};
            texts_.push_back(texts[i]);
            textPairs_.push_back(static_cast<std::uint32_t>(pairs[i]));
        } else {
            // The same text again: the pair listed first keeps it.
            auto& pair = textPairs_[words_[slot].text];
            pair = std::min(pair, static_cast<std::uint32_t>(pairs[i]));
        }
        lengths_ |= std::uint64_t{1} << std::min<std::size_t>(texts[i].size(), 63);
        const std::size_t key = WordKey(text, 0, texts[i].size());
        keys_[key / 64] |= std::uint64_t{1} << (key % 64);
        if (AllAscii({texts[i]})) {
            const std::size_t quick =
                scan::WordFilterKey(texts[i].data(), texts[i].size(), quickFold_);
            quickKeys_[quick / 64] |= std::uint64_t{1} << (quick % 64);
        }
    }
}

// Gives kNone when no text goes on with this byte. The byte must be folded already.
std::uint32_t PairSearch::Child(std::uint32_t node, unsigned char byte) const {
    if (node == 0) {
        return rootChild_[byte];
    }
    const Node& n = nodes_[node];
    const Edge* begin = edges_.data() + n.firstEdge;
    const Edge* end = begin + n.edges;
    const Edge* it = std::lower_bound(begin, end, byte,
                                      [](const Edge& e, unsigned char b) { return e.byte < b; });
    return it != end && it->byte == byte ? it->node : kNone;
}

// False is certain, true only means that a walk of the trie is worthwhile. The last byte of the
// subject can start only a text of one byte.
bool PairSearch::Candidate(const unsigned char* s, std::size_t pos, std::size_t size) const {
    if (starts_[s[pos]]) {
        return true;
    }
    if (pos + 1 >= size) {
        return false;
    }
    const std::size_t bit = (std::size_t{s[pos]} << 8) | s[pos + 1];
    return (pairs_[bit / 64] >> (bit % 64)) & 1;
}

std::size_t PairSearch::WordKey(const unsigned char* s, std::size_t begin, std::size_t end) const {
    const std::uint64_t len = end - begin;
    // The word must not be empty. With one byte, all four positions fall on it; with two, "AB"
    // gives A, B, A, B, so nothing outside the word is read.
    const std::uint64_t key = (std::uint64_t{fold_[s[begin]]} << 24) |
                              (std::uint64_t{fold_[s[begin + (len > 1)]]} << 16) |
                              (std::uint64_t{fold_[s[end - 1 - (len > 1)]]} << 8) |
                              fold_[s[end - 1]] | (len << 32);
    // The top kKeyBits bits of the product are kept, so the result always fits the table of 1 <<
    // kKeyBits bits.
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> (64 - kKeyBits));
}

std::uint64_t PairSearch::WordHash(const unsigned char* s, std::size_t begin,
                                   std::size_t end) const {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::size_t i = begin; i < end; ++i) {
        // Folding here gives "cat" and "CAT" one hash, so words of the subject can be looked up as
        // they stand.
        hash = (hash ^ fold_[s[i]]) * 0x100000001b3ULL;
    }
    return hash;
}

std::uint32_t PairSearch::FindWord(const unsigned char* s, std::size_t begin,
                                   std::size_t end) const {
    const std::size_t len = end - begin;
    // Bit 63 stands for 63 bytes and more, so a set bit only lets the word through to the next
    // test. The tests run from cheapest to dearest.
    if (((lengths_ >> std::min<std::size_t>(len, 63)) & 1) == 0) {
        return kNone;
    }
    const std::size_t key = WordKey(s, begin, end);
    if (((keys_[key / 64] >> (key % 64)) & 1) == 0) {
        return kNone;
    }
    const std::uint64_t hash = WordHash(s, begin, end);
    const std::size_t mask = words_.size() - 1;
    // Probing starts and steps as in BuildWords, and an empty slot proves that the word is absent.
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Word& word = words_[slot];
        if (word.text == kNone) {
            return kNone;
        }
        const std::string& text = texts_[word.text];
        if (word.hash == hash && text.size() == len) {
            std::size_t k = 0;
            while (k < len && fold_[s[begin + k]] == static_cast<unsigned char>(text[k])) {
                ++k;
            }
            if (k == len) {
                return textPairs_[word.text];
            }
        }
    }
}

std::size_t PairSearch::ForEachWord(SearchText in, bool (*onMatch)(void*, const Match&),
                                    void* context) const {
    const std::string_view searched = upperCopy_ ? in.upper : in.text;
    const auto* s = reinterpret_cast<const unsigned char*>(searched.data());
    const auto* t = reinterpret_cast<const unsigned char*>(in.text.data());
    const std::size_t size = in.text.size();
    std::size_t count = 0;
    // Looks the word up; false when the caller stops.
    const auto word = [&](std::size_t begin, std::size_t end) {
        const std::uint32_t pair = FindWord(s, begin, end);
        if (pair == kNone) {
            return true;
        }
        ++count;
        return onMatch(context, Match{begin, end, pair});
    };
    // The kind of the character at pos: 1 in a word, 0 not; its end goes to next.
    const auto inWord = [&](std::size_t pos, std::size_t& next) {
        const unsigned char kind = wordByte_[t[pos]];
        if (kind != 2) {
            next = pos + 1;
            return kind == 1;
        }
        next = NextChar(in.text, pos, charset_);
        return IdentifierAfter(in.text, pos, charset_);
    };
    // Where a byte from 0x80 on may belong to a word (UTF-8), the words are taken character by
    // character for a stretch, then the vector scan goes on from between two words. The
    // stretch grows while the vector scan gets no farther than a few bytes, as in a text in
    // another script, where stopping at every letter would cost more than the scan saves.
    constexpr std::size_t kStretch = 64;
    constexpr std::size_t kLongestStretch = 4096;
    std::size_t stretch = kStretch;
    const bool stopAtHigh = !charset_.IsEightBit();
    // The scan takes lengths by their remainder of 64: with a text of 63 bytes or more, any.
    const std::uint64_t lengths = (lengths_ >> 63) != 0 ? ~std::uint64_t{0} : lengths_;
    const scan::WordFilter filter{quick_ ? quickKeys_.data() : nullptr, quickFold_, lengths};
    scan::WordSpan spans[scan::kWordBatch];
    std::size_t pos = 0;
    while (pos < size) {
        const scan::WordsFound found =
            scan::NextWords(in.text.data(), pos, size, stopAtHigh, filter, spans);
        for (std::size_t i = 0; i < found.count; ++i) {
            if (!word(spans[i].begin, spans[i].end)) {
                return count;
            }
        }
        const std::size_t scanned = found.next - pos;
        pos = found.next;
        if (!found.high) {
            continue;
        }
        stretch = scanned < kStretch ? std::min(2 * stretch, kLongestStretch) : kStretch;
        const std::size_t stretchEnd = std::min(size, pos + stretch);
        std::size_t next = 0;
        while (pos < stretchEnd) {
            if (!inWord(pos, next)) {
                pos = next;
                continue;
            }
            const std::size_t begin = pos;
            do {
                pos = next;
            } while (pos < size && inWord(pos, next));
            if (!word(begin, pos)) {
                return count;
            }
        }
    }
    return count;
}

std::size_t PairSearch::ForEach(SearchText in, bool (*onMatch)(void*, const Match&),
                                void* context) const {
    if (wordsOnly_) {
        return ForEachWord(in, onMatch, context);
    }
    const std::string_view searched = upperCopy_ ? in.upper : in.text;
    const auto* s = reinterpret_cast<const unsigned char*>(searched.data());
    const std::size_t size = searched.size();
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < size) {
        // The table look-up comes first because it rules out most work before the boundary is
        // checked.
        if (!Candidate(s, pos, size) || !IsCharBoundary(in.text, pos, charset_)) {
            ++pos;
            continue;
        }
        // Every text that occurs here, shortest first: the last that may be taken wins, and
        // without one the search goes on behind the longest, as behind one pair's occurrence.
        const bool touchedBefore = wholeWords_ && IdentifierBefore(in.text, pos, charset_);
        std::size_t longest = 0;
        Match taken{0, 0, kNone};
        std::uint32_t node = 0;
        for (std::size_t i = pos; i < size; ++i) {
            // The walk goes on even if the place is touched before, as longest is still needed to
            // know where to resume.
            node = Child(node, fold_[s[i]]);
            if (node == kNone) {
                break;
            }
            const std::uint32_t pair = nodes_[node].pair;
            if (pair == kNone || !IsCharBoundary(in.text, i + 1, charset_)) {
                continue;
            }
            // Set before the whole-word test, so that rejected occurrences count too.
            longest = i + 1;
            // With "AB" and "AB C" as whole words in "ab cd", "ab" is taken; "ab c" is touched by
            // d and leaves it standing.
            if (!touchedBefore && !(wholeWords_ && IdentifierAfter(in.text, i + 1, charset_))) {
                taken = {pos, i + 1, pair};
            }
        }
        if (taken.pair == kNone) {
            // longest stays 0 when no text ended here; then the search moves by a single byte.
            pos = longest > pos ? longest : pos + 1;
            continue;
        }
        ++count;
        if (!onMatch(context, taken)) {
            break;
        }
        // The search resumes behind the match taken, even if a longer occurrence was rejected.
        pos = taken.end;
    }
    return count;
}

}  // namespace br
