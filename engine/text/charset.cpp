#include "engine/text/charset.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <langinfo.h>
#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace br {
namespace {

constexpr std::array<unsigned char, 256> MakeWindows1252Upper() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = static_cast<unsigned char>(c);
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        t[c] = static_cast<unsigned char>(c - 0x20);
    }
    // à..þ except the division sign ÷.
    for (int c = 0xE0; c <= 0xFE; ++c) {
        if (c != 0xF7) {
            t[c] = static_cast<unsigned char>(c - 0x20);
        }
    }
    t[0x9A] = 0x8A;  // š -> Š
    t[0x9C] = 0x8C;  // œ -> Œ
    t[0x9E] = 0x8E;  // ž -> Ž
    t[0xFF] = 0x9F;  // ÿ -> Ÿ
    return t;
}

constexpr auto kWindows1252Upper = MakeWindows1252Upper();

inline unsigned char AsciiUpper(unsigned char c) {
    return static_cast<unsigned char>(c - ((static_cast<unsigned char>(c - 'a') < 26u) << 5));
}

// The other byte that upper-cases to each byte in Windows-1252, or the byte itself.
constexpr std::array<unsigned char, 256> MakeWindows1252OtherCase() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        t[c] = static_cast<unsigned char>(c);
    }
    for (int c = 0; c < 256; ++c) {
        if (kWindows1252Upper[c] != c) {
            t[kWindows1252Upper[c]] = static_cast<unsigned char>(c);
        }
    }
    return t;
}

constexpr auto kWindows1252OtherCase = MakeWindows1252OtherCase();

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
    if (upper != cp && static_cast<std::size_t>(U8_LENGTH(upper)) == len) {
        std::size_t o = 0;
        U8_APPEND_UNSAFE(out, o, upper);
    } else if (out != p) {
        std::memcpy(out, p, len);
    }
    return len;
}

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
    if (charset != Charset::Utf8 || pos == 0 || pos >= text.size()) {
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
    if (last < 0x80 || charset != Charset::Utf8) {
        return IsIdentifierChar(last);
    }
    // The start of the sequence that ends at pos, if a valid one does.
    for (std::size_t back = 1; back <= 4 && back <= pos; ++back) {
        const std::size_t start = pos - back;
        if ((bytes[start] & 0xC0) == 0x80) {
            continue;
        }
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
    if (bytes[0] < 0x80 || charset != Charset::Utf8) {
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
    if (charset == Charset::Utf8) {
        if (b >= 0x80) {
            return 0;
        }
        if (AsciiUpper(b) == b) {
            out[n++] = b;
        }
        if (b >= 'A' && b <= 'Z') {
            out[n++] = static_cast<unsigned char>(b + 0x20);
        }
        return n;
    }
    if (kWindows1252Upper[b] == b) {
        out[n++] = b;
    }
    if (kWindows1252OtherCase[b] != b) {
        out[n++] = kWindows1252OtherCase[b];
    }
    return n;
}

bool UpperCaseEquals(std::string_view text, std::size_t pos, std::string_view upper,
                     Charset charset) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const auto* u = reinterpret_cast<const unsigned char*>(upper.data());
    const std::size_t size = upper.size();
    if (charset == Charset::Windows1252) {
        for (std::size_t i = 0; i < size; ++i) {
            if (kWindows1252Upper[p[i]] != u[i]) {
                return false;
            }
        }
        return true;
    }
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
    if (charset == Charset::Utf8) {
        UpperCaseUtf8(src, text.size(), dst);
    } else {
        for (std::size_t i = 0; i < text.size(); ++i) {
            dst[i] = kWindows1252Upper[src[i]];
        }
    }
    return out;
}

std::string LowerCase(std::string_view text, Charset charset) {
    std::string out(text);
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    const std::size_t size = out.size();
    if (charset == Charset::Windows1252) {
        for (std::size_t i = 0; i < size; ++i) {
            if (kWindows1252Upper[p[i]] == p[i]) {
                p[i] = kWindows1252OtherCase[p[i]];
            }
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
            ++i;
            continue;
        }
        UChar32 cp = 0;
        std::size_t at = 0;
        U8_NEXT_UNSAFE(p + i, at, cp);
        const UChar32 lower = u_tolower(cp);
        unsigned char back[4];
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
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

Charset LocaleCharset() {
    // The C and POSIX locales name ASCII ("ANSI_X3.4-1968"), which says nothing about the files:
    // under cron, systemd or in a container without LANG they are UTF-8 as anywhere else, and
    // upper-casing them byte by byte would cut their characters. The same holds for multi-byte
    // code sets other than UTF-8. Only an 8-bit code set means Windows-1252.
    const char* codeset = nl_langinfo(CODESET);
    const bool ascii = codeset == nullptr || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
                       std::strcmp(codeset, "ASCII") == 0 || std::strcmp(codeset, "US-ASCII") == 0;
    return MB_CUR_MAX == 1 && !ascii ? Charset::Windows1252 : Charset::Utf8;
}

}  // namespace br
