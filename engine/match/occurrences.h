// Finding the occurrences that a rewrite replaces. Shared by the line rewriter and the file
// rewriter so both follow exactly the same rules.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/match/finder.h"
#include "engine/text/charset.h"

namespace br {

struct SearchRules {
    SearchRules(std::string_view upperFind, bool wholeWords, Charset charset)
        : upperFind(upperFind),
          wholeWords(wholeWords),
          charset(charset),
          finder(upperFind, charset) {}

    std::string_view upperFind;
    bool wholeWords;
    Charset charset;
    Finder finder;
};

// Calls onReplace(pos) for every occurrence that is replaced, from left to right, and returns how
// many there were. Occurrences never overlap: the search goes on behind each one, replaced or
// rejected. When onReplace returns false the search stops there.
template <typename OnReplace>
std::size_t ForEachReplacement(SearchText in, const SearchRules& rules, OnReplace onReplace) {
    const std::size_t len = rules.upperFind.size();
    const std::size_t size = in.text.size();
    if (len == 0 || len > size) {
        return 0;
    }
    std::size_t count = 0;
    std::size_t from = 0;
    while (from + len <= size) {
        const std::size_t pos = rules.finder.Next(in, from);
        if (pos == Finder::npos) {
            break;
        }
        const std::size_t end = pos + len;
        // A match that starts or ends inside a character is no occurrence at all.
        if (!IsCharBoundary(in.text, pos, rules.charset) ||
            !IsCharBoundary(in.text, end, rules.charset)) {
            from = pos + 1;
            continue;
        }
        from = end;
        if (rules.wholeWords) {
            const auto before = static_cast<unsigned char>(pos > 0 ? in.text[pos - 1] : ' ');
            const auto after = static_cast<unsigned char>(end < size ? in.text[end] : ' ');
            if (IsIdentifierChar(before) || IsIdentifierChar(after)) {
                continue;
            }
        }
        ++count;
        if (!onReplace(pos)) {
            break;
        }
    }
    return count;
}

}  // namespace br
