#include "fuzz/model.h"
#include "engine/match/line_model.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace br::model {
namespace {

bool IsAsciiIdentifier(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// A code point and its encoded length, or length 0 when no valid sequence starts at i.
struct Decoded {
    char32_t cp = 0;
    std::size_t length = 0;
};

// UTF-8 by its textbook definition: the lead byte gives the length, every further byte is
// 10xxxxxx, no overlong forms, no surrogates, nothing above U+10FFFF.
Decoded DecodeUtf8(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    std::size_t length = 0;
    char32_t cp = 0;
    if (b(0) < 0x80) {
        return {b(0), 1};
    } else if ((b(0) & 0xE0) == 0xC0) {
        length = 2;
        cp = b(0) & 0x1F;
    } else if ((b(0) & 0xF0) == 0xE0) {
        length = 3;
        cp = b(0) & 0x0F;
    } else if ((b(0) & 0xF8) == 0xF0) {
        length = 4;
        cp = b(0) & 0x07;
    } else {
        return {};
    }
    if (i + length > s.size()) {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((b(k) & 0xC0) != 0x80) {
            return {};
        }
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        return {};
    }
    return {cp, length};
}

std::size_t EncodedLength(char32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

std::string EncodeUtf8(char32_t cp) {
    std::string out;
    switch (EncodedLength(cp)) {
        case 1:
            out += static_cast<char>(cp);
            break;
        case 2:
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
            break;
        case 3:
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
            break;
        default:
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Each Windows-1252 byte's capital: the byte's character, its simple upper case, and that
// character's byte when the code page has one.
std::array<unsigned char, 256> Windows1252Capitals() {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open("windows-1252", &status);
    if (U_FAILURE(status)) {
        std::abort();
    }
    // A capital the code page lacks must fail, not turn into a substitute byte.
    ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = static_cast<unsigned char>(c);
        const char in = static_cast<char>(c);
        UChar u[4];
        status = U_ZERO_ERROR;
        const int32_t n = ucnv_toUChars(conv, u, 4, &in, 1, &status);
        if (U_FAILURE(status) || n != 1) {
            continue;
        }
        const UChar32 upper = u_toupper(u[0]);
        if (upper == u[0] || upper > 0xFFFF) {
            continue;
        }
        const UChar back[1] = {static_cast<UChar>(upper)};
        char out[8];
        status = U_ZERO_ERROR;
        const int32_t m = ucnv_fromUChars(conv, out, sizeof out, back, 1, &status);
        if (U_SUCCESS(status) && m == 1) {
            table[c] = static_cast<unsigned char>(out[0]);
        }
    }
    ucnv_close(conv);
    return table;
}

}  // namespace

std::vector<std::size_t> CharStarts(std::string_view text, Charset charset) {
    std::vector<std::size_t> starts;
    std::size_t i = 0;
    while (i < text.size()) {
        starts.push_back(i);
        const std::size_t length = charset == Charset::Utf8 ? DecodeUtf8(text, i).length : 1;
        i += length == 0 ? 1 : length;
    }
    starts.push_back(text.size());
    return starts;
}

std::string Upper(std::string_view text, Charset charset) {
    std::string out;
    if (charset == Charset::Windows1252) {
        static const auto table = Windows1252Capitals();
        for (const char c : text) {
            out += static_cast<char>(table[static_cast<unsigned char>(c)]);
        }
        return out;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        const Decoded d = DecodeUtf8(text, i);
        if (d.length == 0) {
            out += text[i];
            ++i;
            continue;
        }
        const auto upper = static_cast<char32_t>(u_toupper(static_cast<UChar32>(d.cp)));
        out += EncodedLength(upper) == d.length ? EncodeUtf8(upper) : EncodeUtf8(d.cp);
        i += d.length;
    }
    return out;
}

bool ValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = DecodeUtf8(text, i).length;
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

// The whole-words rule's identifier characters: in Windows-1252 the 63 ASCII ones; in UTF-8 a
// valid sequence's code point that is Alphabetic or a decimal digit, and never an invalid byte.
bool IsIdentifier(std::string_view ch, Charset charset) {
    if (charset != Charset::Utf8 || ch.size() <= 1) {
        return ch.size() == 1 && IsAsciiIdentifier(static_cast<unsigned char>(ch[0]));
    }
    const Decoded d = DecodeUtf8(ch, 0);
    return d.length == ch.size() &&
           (u_isUAlphabetic(static_cast<UChar32>(d.cp)) || u_isdigit(static_cast<UChar32>(d.cp)));
}

RewrittenLine RewriteLine(std::string_view line, std::string_view upperFind,
                          std::string_view replaceText, bool wholeWords, Charset charset) {
    const std::string upperLine = Upper(line, charset);
    std::vector<bool> boundary(line.size() + 1, false);
    for (const std::size_t s : CharStarts(line, charset)) {
        boundary[s] = true;
    }
    const std::size_t L = upperFind.size();
    // The character that ends at p, and the one that starts there.
    const std::vector<std::size_t> starts = CharStarts(line, charset);
    const auto charBefore = [&](std::size_t p) {
        const auto it = std::lower_bound(starts.begin(), starts.end(), p);
        return it == starts.begin() ? std::string_view() : line.substr(*(it - 1), p - *(it - 1));
    };
    const auto charAfter = [&](std::size_t p) {
        const auto it = std::upper_bound(starts.begin(), starts.end(), p);
        return it == starts.end() ? std::string_view() : line.substr(p, *it - p);
    };

    // Find: the first position from `from` on where restU holds the search text, beginning and
    // ending between characters; npos for none. An empty search text is never found, nor one
    // with a line break (a line of a file holds none).
    const auto find = [&](std::size_t from) -> std::size_t {
        if (L == 0 || upperFind.find_first_of("\r\n") != std::string_view::npos) {
            return std::string::npos;
        }
        for (std::size_t q = from; q + L <= line.size(); ++q) {
            if (upperLine.compare(q, L, upperFind) == 0 && boundary[q] && boundary[q + L]) {
                return q;
            }
        }
        return std::string::npos;
    };

    RewrittenLine out;
    std::size_t rest = 0;  // where rest begins in the line
    for (std::size_t p = find(rest); p != std::string::npos; p = find(rest)) {
        const bool touchedBefore = IsIdentifier(charBefore(p), charset);
        const bool touchedAfter = IsIdentifier(charAfter(p + L), charset);
        if (wholeWords && (touchedBefore || touchedAfter)) {
            out.text += line.substr(rest, p - rest + L);
        } else {
            out.text += line.substr(rest, p - rest);
            out.text += replaceText;
            ++out.count;
        }
        rest = p + L;
    }
    out.text += line.substr(rest);
    return out;
}

ReadResult Read(std::string_view bytes) {
    ReadResult r;
    // From the start and from every byte after a line feed: when at least 4096 bytes remain,
    // one of the 4095 bytes after that first byte must be a line feed.
    for (std::size_t start = 0; start < bytes.size(); ++start) {
        if (start > 0 && bytes[start - 1] != '\n') {
            continue;
        }
        if (bytes.size() - start >= 4096 &&
            bytes.substr(start + 1, 4095).find('\n') == std::string_view::npos) {
            r.failures.push_back("Line too long");
            break;
        }
    }
    const std::size_t mark = bytes.find('\x1a');
    const std::string_view text = bytes.substr(0, mark);
    if (mark != std::string_view::npos) {
        r.tail = bytes.substr(mark);
    }
    if (text.find('\0') != std::string_view::npos) {
        r.failures.push_back("List index out of bounds");
    }
    std::string line;
    bool open = false;  // a line has begun and has had no break yet
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            r.lines.push_back(line);
            line.clear();
            open = false;
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            line += text[i];
            open = true;
        }
    }
    if (open) {
        r.lines.push_back(line);
    }
    if (r.lines.size() > 16368) {
        r.failures.push_back("List index out of bounds");
    }
    return r;
}

}  // namespace br::model
