#include "engine/text/utf16.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "engine/text/charset.h"

namespace br {
namespace {

std::uint16_t UnitAt(const unsigned char* p, ByteOrder order) {
    return order == ByteOrder::Little ? static_cast<std::uint16_t>(p[0] | (p[1] << 8))
                                      : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void AppendUnit(std::string& out, std::uint16_t unit, ByteOrder order) {
    const char hi = static_cast<char>(unit >> 8);
    const char lo = static_cast<char>(unit & 0xFF);
    if (order == ByteOrder::Little) {
        out += lo;
        out += hi;
    } else {
        out += hi;
        out += lo;
    }
}

}  // namespace

std::optional<Utf16Form> Utf16MarkOf(std::string_view head) {
    if (head.size() >= 2 && head[0] == '\xFF' && head[1] == '\xFE') {
        return Utf16Form{ByteOrder::Little, true};
    }
    if (head.size() >= 2 && head[0] == '\xFE' && head[1] == '\xFF') {
        return Utf16Form{ByteOrder::Big, true};
    }
    return std::nullopt;
}

std::optional<std::string> Utf16ToUtf8(std::string_view bytes, ByteOrder order) {
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (std::size_t i = 0; i < units; ++i) {
        UChar32 cp = UnitAt(p + 2 * i, order);
        if (U16_IS_SURROGATE(cp)) {
            if (!U16_IS_SURROGATE_LEAD(cp) || i + 1 == units) {
                return std::nullopt;
            }
            const std::uint16_t trail = UnitAt(p + 2 * (i + 1), order);
            if (!U16_IS_TRAIL(trail)) {
                return std::nullopt;
            }
            cp = U16_GET_SUPPLEMENTARY(cp, trail);
            ++i;
        }
        unsigned char buffer[4];
        std::size_t n = 0;
        U8_APPEND_UNSAFE(buffer, n, cp);
        out.append(reinterpret_cast<const char*>(buffer), n);
    }
    return out;
}

std::optional<std::string> Utf8ToUtf16(std::string_view utf8, ByteOrder order) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    std::string out;
    out.reserve(utf8.size() * 2);
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t len = Utf8SequenceLength(p + i, utf8.size() - i);
        if (len == 0) {
            return std::nullopt;
        }
        UChar32 cp = 0;
        std::size_t at = 0;
        U8_NEXT_UNSAFE(p + i, at, cp);
        i += len;
        if (cp > 0xFFFF) {
            AppendUnit(out, U16_LEAD(cp), order);
            AppendUnit(out, U16_TRAIL(cp), order);
        } else {
            AppendUnit(out, static_cast<std::uint16_t>(cp), order);
        }
    }
    return out;
}

}  // namespace br
