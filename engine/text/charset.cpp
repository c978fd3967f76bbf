/*
 * Changes letter case without changing the byte length, so a position in a cased copy is the same
 * position in the original, and decides where characters begin and which count as identifiers. An
 * 8-bit set goes through its 256-entry tables; UTF-8 takes a short path for ASCII and otherwise
 * checks a sequence with Utf8SequenceLength before ICU's unchecked macros decode it.
 * UpperCaseUtf8Char is the one UTF-8 casing step behind UpperCase, UpperCaseEquals and the round
 * trip in LowerCase, which keeps the three in agreement.
 */
#include "engine/text/charset.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace br {
namespace {

// Works without a branch: c - 'a' wraps around for bytes below 'a', so only a to z come out under
// 26, and the comparison's 1 shifted by 5 is the 32 to subtract. 'k' (0x6B) becomes 'K' (0x4B).
inline unsigned char AsciiUpper(unsigned char c) {
    return static_cast<unsigned char>(c - ((static_cast<unsigned char>(c - 'a') < 26u) << 5));
}

// Writes the upper case of the character at p (avail bytes readable) to out, which may be p;
// returns the character's length.
std::size_t UpperCaseUtf8Char(const unsigned char* p, std::size_t avail, unsigned char* out) {
    const unsigned char c = p[0];
    if (c < 0x80) {
        out[0] = AsciiUpper(c);
        return 1;
    }
    const std::size_t len = Utf8SequenceLength(p, avail);
    if (len == 0) {
        out[0] = c;  // not UTF-8: left as it is
        return 1;
    }
    UChar32 cp = 0;
    std::size_t at = 0;
    U8_NEXT_UNSAFE(p, at, cp);
    const UChar32 upper = u_toupper(cp);
    // An upper case of another encoded length is not used, or later bytes would shift: dotless i
    // (two bytes) stays, since its upper case is the one-byte I.
    if (upper != cp && static_cast<std::size_t>(U8_LENGTH(upper)) == len) {
        std::size_t o = 0;
        U8_APPEND_UNSAFE(out, o, upper);
    } else if (out != p) {
        std::memcpy(out, p, len);
    }
    return len;
}

// Each step returns at least 1, so the loop ends even on invalid bytes.
void UpperCaseUtf8(const unsigned char* in, std::size_t size, unsigned char* out) {
    std::size_t i = 0;
    while (i < size) {
        i += UpperCaseUtf8Char(in + i, size - i, out + i);
    }
}

}  // namespace

std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t avail) {
    if (avail == 0) {
        return 0;
    }
    const unsigned char c = p[0];
    auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return k < avail && p[k] >= lo && p[k] <= hi;
    };
    if (c < 0x80) {
        return 1;
    }
    // C0 and C1 are left out because they could only start overlong forms of ASCII; the raised
    // lower bounds after E0 and F0 below refuse the longer overlong forms.
    if (c >= 0xC2 && c <= 0xDF) {
        return cont(1) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = c == 0xED ? 0x9F : 0xBF;  // no surrogates
        return cont(1, lo, hi) && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

bool IsCharBoundary(std::string_view text, std::size_t pos, Charset charset) {
    if (charset.IsEightBit() || pos == 0 || pos >= text.size()) {
        return true;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    if ((bytes[pos] & 0xC0) != 0x80) {
        return true;
    }
    // A continuation byte: inside a character only if a valid sequence that started at most
    // three bytes earlier covers it.
    for (std::size_t back = 1; back <= 3 && back <= pos; ++back) {
        const std::size_t start = pos - back;
        if ((bytes[start] & 0xC0) == 0x80) {
            continue;
        }
        // The nearest lead byte decides. In E2 82 AC with pos at AC, the lead is 2 back and its
        // length 3 reaches past pos, so this is no boundary; a length of 0 or one that ends by pos
        // makes it one.
        return Utf8SequenceLength(bytes + start, text.size() - start) <= back;
    }
    return true;
}

namespace {

bool IsUnicodeIdentifier(UChar32 cp) {
    return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) || u_charType(cp) == U_DECIMAL_DIGIT_NUMBER;
}

}  // namespace

bool IdentifierBefore(std::string_view text, std::size_t pos, Charset charset) {
    if (pos == 0 || pos > text.size()) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char last = bytes[pos - 1];
    if (last < 0x80 || charset.IsEightBit()) {
        return IsIdentifierChar(last);
    }
    // The start of the sequence that ends at pos, if a valid one does.
    for (std::size_t back = 1; back <= 4 && back <= pos; ++back) {
        const std::size_t start = pos - back;
        if ((bytes[start] & 0xC0) == 0x80) {
            continue;
        }
        // The sequence has to end exactly at pos: a stray continuation byte after a complete
        // two-byte character gives back 3 against length 2, and so no identifier.
        if (Utf8SequenceLength(bytes + start, text.size() - start) != back) {
            return false;
        }
        UChar32 cp = 0;
        std::size_t at = 0;
        U8_NEXT_UNSAFE(bytes + start, at, cp);
        return IsUnicodeIdentifier(cp);
    }
    return false;
}

bool IdentifierAfter(std::string_view text, std::size_t pos, Charset charset) {
    if (pos >= text.size()) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    // In an 8-bit set this also takes the bytes from 0x80 on, which IsIdentifierChar refuses.
    if (bytes[0] < 0x80 || charset.IsEightBit()) {
        return IsIdentifierChar(bytes[0]);
    }
    if (Utf8SequenceLength(bytes, text.size() - pos) == 0) {
        return false;
    }
    UChar32 cp = 0;
    std::size_t at = 0;
    U8_NEXT_UNSAFE(bytes, at, cp);
    return IsUnicodeIdentifier(cp);
}

std::size_t BytesUpperCasingTo(unsigned char b, Charset charset, unsigned char out[2]) {
    std::size_t n = 0;
    if (!charset.IsEightBit()) {
        if (b >= 0x80) {
            return 0;
        }
        // 'K' yields 'K' and 'k', '1' only itself, and 'k' nothing, because no byte upper-cases to
        // a small letter.
        if (AsciiUpper(b) == b) {
            out[n++] = b;
        }
        if (b >= 'A' && b <= 'Z') {
            out[n++] = static_cast<unsigned char>(b + 0x20);
        }
        return n;
    }
    const EightBitTables& tables = EightBitTablesOf(charset);
    n = tables.upperFromCount[b];
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = tables.upperFrom[b][i];
    }
    return n;
}

bool UpperCaseEquals(std::string_view text, std::size_t pos, std::string_view upper,
                     Charset charset) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const auto* u = reinterpret_cast<const unsigned char*>(upper.data());
    const std::size_t size = upper.size();
    if (charset.IsEightBit()) {
        const auto& table = EightBitTablesOf(charset).upper;
        for (std::size_t i = 0; i < size; ++i) {
            if (table[p[i]] != u[i]) {
                return false;
            }
        }
        return true;
    }
    // Counts to the end of text, not of upper, so that a character running past the compared range
    // is still decoded whole and then refused by the length test below.
    const std::size_t avail = text.size() - pos;
    std::size_t i = 0;
    while (i < size) {
        if (p[i] < 0x80) {
            if (AsciiUpper(p[i]) != u[i]) {
                return false;
            }
            ++i;
            continue;
        }
        unsigned char buffer[4];
        const std::size_t len = UpperCaseUtf8Char(p + i, avail - i, buffer);
        // The length test has to come first: it keeps memcmp inside upper.
        if (i + len > size || std::memcmp(buffer, u + i, len) != 0) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string UpperCase(std::string_view text, Charset charset) {
    std::string out(text.size(), '\0');
    const auto* src = reinterpret_cast<const unsigned char*>(text.data());
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    if (!charset.IsEightBit()) {
        UpperCaseUtf8(src, text.size(), dst);
    } else {
        const auto& table = EightBitTablesOf(charset).upper;
        for (std::size_t i = 0; i < text.size(); ++i) {
            dst[i] = table[src[i]];
        }
    }
    return out;
}

std::string LowerCase(std::string_view text, Charset charset) {
    std::string out(text);
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    const std::size_t size = out.size();
    if (charset.IsEightBit()) {
        const auto& table = EightBitTablesOf(charset).lower;
        for (std::size_t i = 0; i < size; ++i) {
            p[i] = table[p[i]];
        }
        return out;
    }
    for (std::size_t i = 0; i < size;) {
        if (p[i] < 0x80) {
            p[i] = static_cast<unsigned char>(AsciiLower(static_cast<char>(p[i])));
            ++i;
            continue;
        }
        const std::size_t len = Utf8SequenceLength(p + i, size - i);
        if (len == 0) {
            // An invalid byte is passed over alone, so a valid character right after it is still
            // lower-cased.
            ++i;
            continue;
        }
        UChar32 cp = 0;
        std::size_t at = 0;
        U8_NEXT_UNSAFE(p + i, at, cp);
        const UChar32 lower = u_tolower(cp);
        unsigned char back[4];
        // Equal length is not enough, so the candidate is upper-cased again and must give the
        // original bytes. The capital theta symbol U+03F4 lower-cases to U+03B8, whose upper case
        // is U+0398, so the symbol stays as it is.
        if (lower != cp && static_cast<std::size_t>(U8_LENGTH(lower)) == len) {
            std::size_t o = 0;
            U8_APPEND_UNSAFE(back, o, lower);
            unsigned char upper[4];
            UpperCaseUtf8Char(back, len, upper);
            if (std::memcmp(upper, p + i, len) == 0) {
                std::memcpy(p + i, back, len);
            }
        }
        i += len;
    }
    return out;
}

std::string AsciiLowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = AsciiLower(c);
    }
    return lower;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal takes no end for b and would
    // read beyond a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

}  // namespace br
