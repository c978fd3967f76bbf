// Character-set rules shared by the engine: upper-casing, identifier characters and the
// boundaries of characters. This is the one place that decides what a character boundary is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "batchreplace/replace.h"

namespace br {

// The 63 ASCII identifier characters: digits, letters and "_".
constexpr bool IsIdentifierChar(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The tables of an 8-bit set, built once per process from ICU's mapping of each byte. The one
// place where its letter case is decided: Unicode's simple case mapping of its characters,
// restricted to the pairs of which both characters are in the set.
struct EightBitTables {
    std::array<std::int32_t, 256> codePoint{};  // the byte's character; -1 for none
    std::array<unsigned char, 256> upper{};     // the byte upper-cased, or itself
    // The inverse of upper where there is one: the byte of the character's simple lower case
    // when that upper-cases back to b, else b.
    std::array<unsigned char, 256> lower{};
    // The bytes that upper-case to b (b itself first when it does), when at most two do;
    // upperFromCount is 0 when there are more (as for I, i and dotless i in ISO-8859-9).
    std::array<std::array<unsigned char, 2>, 256> upperFrom{};
    std::array<unsigned char, 256> upperFromCount{};
};

// The tables of an 8-bit set (charset.IsEightBit()).
const EightBitTables& EightBitTablesOf(Charset charset);

// True when the character that ends just before pos (IdentifierBefore) or starts at pos
// (IdentifierAfter) is an identifier character, for the whole-words rule; false at the text's
// ends. In an 8-bit set those are the 63 ASCII ones; in UTF-8 also every letter and decimal
// digit of other scripts (Unicode's Alphabetic and Nd), while the bytes of an invalid sequence
// are none. pos must be a character boundary.
bool IdentifierBefore(std::string_view text, std::size_t pos, Charset charset);
bool IdentifierAfter(std::string_view text, std::size_t pos, Charset charset);

// The bytes that upper-case to b on their own, at most two, written to out; returns how many.
// In an 8-bit set every byte is a character of its own (none when more than two bytes
// upper-case to b); in UTF-8 only ASCII bytes are (no other
// character upper-cases to ASCII), so a byte b from 0x80 on gives none.
std::size_t BytesUpperCasingTo(unsigned char b, Charset charset, unsigned char out[2]);

// True when upper-casing text from pos on gives upper: the same as comparing upper with the
// upper-cased copy of all of text at pos, where pos and pos + upper.size() are character
// boundaries. text must hold at least upper.size() bytes from pos.
bool UpperCaseEquals(std::string_view text, std::size_t pos, std::string_view upper,
                     Charset charset);

// The inverse of UpperCase, keeping the length: each character that is the upper case of
// another one becomes that one (in UTF-8 its simple lower case, where that has the same encoded
// length and upper-cases back to it); every other character stays as it is.
std::string LowerCase(std::string_view text, Charset charset);

// Length of the valid UTF-8 sequence starting at p (1 to 4), or 0 when the bytes there do not
// form one. avail is the number of bytes that may be looked at.
std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t avail);

// True when pos does not fall inside a multi-byte character of text. In an 8-bit set every
// position is a boundary; in UTF-8 the bytes of an invalid sequence count as characters of
// their own.
bool IsCharBoundary(std::string_view text, std::size_t pos, Charset charset);

}  // namespace br
