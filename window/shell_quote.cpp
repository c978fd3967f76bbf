/*
 * Walks the bytes one UTF-8 character at a time and builds the word from three kinds of piece: a
 * single-quoted run, an escaped quote, and a printf substitution. The pieces touch with no space
 * between them, so the shell joins them into one word. An open quote and waiting octal bytes never
 * exist together: each branch ends the other's piece before adding its own.
 */
#include "window/shell_quote.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace br {
namespace {

bool Plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_@%+:,./-").find(c) != std::string_view::npos;
}

// A terminal may act on a control character pasted into it (a tab completes, an escape starts a
// sequence); a line feed inside quotes only continues the line.
bool Control(UChar32 c) {
    return (c < 0x20 && c != '\n') || (c >= 0x7f && c < 0xa0);
}

}  // namespace

std::string ShellQuoted(std::string_view bytes) {
    // all_of is true for an empty range, hence the separate test: an empty word would vanish from
    // the command line.
    if (!bytes.empty() && std::all_of(bytes.begin(), bytes.end(), Plain)) {
        return std::string(bytes);
    }
    std::string word;
    bool quoted = false;  // inside '...'
    std::string octal;    // bytes waiting for their printf
    const auto endQuote = [&] {
        if (quoted) {
            word += '\'';
            quoted = false;
        }
    };
    const auto endOctal = [&] {
        if (!octal.empty()) {
            // The double quotes keep the shell from splitting or globbing what printf gives.
            // Command substitution drops trailing line feeds, but Control keeps those out of
            // octal.
            word += "\"$(printf '" + octal + "')\"";
            octal.clear();
        }
    };
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t begin = i;
        UChar32 c = 0;
        // Moves i past the character, or past an ill-formed sequence with c negative; begin to i
        // are then its raw bytes.
        U8_NEXT(s, i, length, c);
        if (c < 0 || Control(c)) {
            endQuote();
            for (std::int32_t k = begin; k < i; ++k) {
                const unsigned byte = s[k];
                octal += '\\';
                // Three octal digits, high to low: 0x1b is 27, giving 0, 3, 3, so \033.
                octal += static_cast<char>('0' + (byte >> 6));
                octal += static_cast<char>('0' + ((byte >> 3) & 7));
                octal += static_cast<char>('0' + (byte & 7));
            }
        } else if (c == '\'') {
            // For it's, the open 'it' is closed, \' is added bare, and s opens a new quote:
            // 'it'\''s'.
            endOctal();
            endQuote();
            word += "\\'";
        } else {
            endOctal();
            if (!quoted) {
                word += '\'';
                quoted = true;
            }
            word.append(
                bytes.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(i - begin)));
        }
    }
    endOctal();
    endQuote();
    return word.empty() ? "''" : word;
}

}  // namespace br
