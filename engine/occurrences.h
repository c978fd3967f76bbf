// Finding the occurrences that a rewrite replaces. Shared by the line rewriter and the file
// rewriter so both follow exactly the same rules.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "engine/charset.h"

namespace br {

// What a search looks at: the text in its own case and its upper-cased copy of equal length.
struct SearchText {
    std::string_view text;
    std::string_view upper;
};

struct SearchRules {
    std::string_view upperFind;
    bool wholeWords = false;
    Charset charset = Charset::Windows1252;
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
        const void* hit = memmem(in.upper.data() + from, size - from, rules.upperFind.data(), len);
        if (hit == nullptr) {
            break;
        }
        const std::size_t pos = static_cast<const char*>(hit) - in.upper.data();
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
