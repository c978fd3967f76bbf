#include "engine/match/pair_search.h"

#include <algorithm>
#include <map>

#include "engine/match/matcher.h"
#include "engine/text/charset.h"

namespace br {
namespace {

bool AllAscii(const std::vector<std::string>& texts) {
    return std::all_of(texts.begin(), texts.end(), [](const std::string& text) {
        return std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    });
}

}  // namespace

PairSearch::PairSearch(const std::vector<std::string>& texts, const std::vector<std::size_t>& pairs,
                       Charset charset, bool exact, bool wholeWords)
    : charset_(charset), wholeWords_(wholeWords), pairs_(65536 / 64, 0) {
    // Upper-casing byte by byte gives the upper-cased copy's bytes where a text can match: in
    // Windows-1252 always, in UTF-8 for texts of ASCII only (no other character upper-cases to
    // ASCII). Texts with other UTF-8 letters are searched in the copy.
    upperCopy_ = !exact && charset == Charset::Utf8 && !AllAscii(texts);
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        fold_[c] = exact || upperCopy_ ? c
                                       : static_cast<unsigned char>(UpperCase(
                                             std::string(1, static_cast<char>(c)), charset)[0]);
    }
    std::array<std::vector<unsigned char>, 256> foldingTo;
    for (int b = 0; b < 256; ++b) {
        foldingTo[fold_[b]].push_back(static_cast<unsigned char>(b));
    }

    // The trie, built with maps, then laid out with each node's edges together and in order.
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
        ends[node] = std::min(ends[node], pair);

        const auto first = static_cast<unsigned char>(text[0]);
        if (text.size() == 1) {
            for (const unsigned char b : foldingTo[first]) {
                starts_.set(b);
            }
            continue;
        }
        const auto second = static_cast<unsigned char>(text[1]);
        for (const unsigned char b0 : foldingTo[first]) {
            for (const unsigned char b1 : foldingTo[second]) {
                const std::size_t bit = (std::size_t{b0} << 8) | b1;
                pairs_[bit / 64] |= std::uint64_t{1} << (bit % 64);
            }
        }
    }
    nodes_.resize(children.size());
    for (std::size_t n = 0; n < children.size(); ++n) {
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

std::size_t PairSearch::ForEach(SearchText in, bool (*onMatch)(void*, const Match&),
                                void* context) const {
    const std::string_view searched = upperCopy_ ? in.upper : in.text;
    const auto* s = reinterpret_cast<const unsigned char*>(searched.data());
    const std::size_t size = searched.size();
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < size) {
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
            node = Child(node, fold_[s[i]]);
            if (node == kNone) {
                break;
            }
            const std::uint32_t pair = nodes_[node].pair;
            if (pair == kNone || !IsCharBoundary(in.text, i + 1, charset_)) {
                continue;
            }
            longest = i + 1;
            if (!touchedBefore && !(wholeWords_ && IdentifierAfter(in.text, i + 1, charset_))) {
                taken = {pos, i + 1, pair};
            }
        }
        if (taken.pair == kNone) {
            pos = longest > pos ? longest : pos + 1;
            continue;
        }
        ++count;
        if (!onMatch(context, taken)) {
            break;
        }
        pos = taken.end;
    }
    return count;
}

}  // namespace br
