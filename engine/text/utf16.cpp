/*
 * Recognises a UTF-16 byte order mark and converts text between UTF-16 of either byte order and
 * UTF-8. Both conversions size the output for the worst case, write through a raw pointer without
 * bounds checks, and cut the string to the bytes written at the end. Runs of ASCII take a short
 * path; the rest goes character by character, and the first malformed one drops the whole result.
 */
#include "engine/text/utf16.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#include "engine/text/ascii_step.h"
#include "engine/text/charset.h"

namespace br {
namespace {

std::uint16_t UnitAt(const unsigned char* p, ByteOrder order) {
    return order == ByteOrder::Little ? static_cast<std::uint16_t>(p[0] | (p[1] << 8))
                                      : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

std::optional<Utf16Form> Utf16MarkOf(std::string_view head) {
    // The literals are chars like the elements of head, so the comparison holds whether char is
    // signed or not.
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
    // At most three bytes of UTF-8 per unit: a pair of two units gives four.
    std::string out(units * 3, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    std::size_t n = 0;
    // Four ASCII units at a time: the high byte of each 0, the low one below 0x80.
    const std::uint64_t notAscii =
        order == ByteOrder::Little ? 0xFF80FF80FF80FF80ull : 0x80FF80FF80FF80FFull;
    // The masks fit a word loaded on a little-endian machine, where the first byte in memory is
    // the lowest. In Little order "A" is 41 00 and passes, while E9 00 meets the 0x80 bit and ends
    // the run.
    const int low = order == ByteOrder::Little ? 0 : 1;
    for (std::size_t i = 0; i < units; ++i) {
        while (i + 4 <= units) {
            std::uint64_t word;
            std::memcpy(&word, p + 2 * i, 8);
            if ((word & notAscii) != 0) {
                break;
            }
            for (int k = 0; k < 4; ++k) {
                o[n++] = p[2 * i + 2 * k + low];
            }
            i += 4;
        }
        // The run above may have used up the last unit, and reading on would pass the end.
        if (i == units) {
            break;
        }
        UChar32 cp = UnitAt(p + 2 * i, order);
        if (cp < 0x80) {
            o[n++] = static_cast<unsigned char>(cp);
            continue;
        }
        // A trail half that comes first, or a lead half in the last unit, has no partner.
        if (U16_IS_SURROGATE(cp)) {
            if (!U16_IS_SURROGATE_LEAD(cp) || i + 1 == units) {
                return std::nullopt;
            }
            const std::uint16_t trail = UnitAt(p + 2 * (i + 1), order);
            if (!U16_IS_TRAIL(trail)) {
                return std::nullopt;
            }
            cp = U16_GET_SUPPLEMENTARY(cp, trail);
            // Skips the trail half; the loop's own step skips the lead. D83D DE00 becomes U+1F600,
            // four bytes where six were reserved.
            ++i;
        }
        U8_APPEND_UNSAFE(o, n, cp);
    }
    out.resize(n);
    return out;
}

std::optional<std::string> Utf8ToUtf16(std::string_view utf8, ByteOrder order) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    // A unit per byte at most: each character of UTF-8 takes at least as many bytes as units.
    std::string out(size * 2, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    std::size_t n = 0;
    const bool little = order == ByteOrder::Little;
    auto put = [&](std::uint16_t unit) {
        o[n + (little ? 0 : 1)] = static_cast<unsigned char>(unit & 0xFF);
        o[n + (little ? 1 : 0)] = static_cast<unsigned char>(unit >> 8);
        n += 2;
    };
    std::size_t i = 0;
    while (i < size) {
        if (i + 8 <= size && EightBytesAscii(p + i)) {
            for (int k = 0; k < 8; ++k) {
                put(p[i + k]);
            }
            i += 8;
            continue;
        }
        if (p[i] < 0x80) {
            put(p[i++]);
            continue;
        }
        // U8_NEXT_UNSAFE below checks nothing, so the sequence must be known to be whole and valid
        // first.
        const std::size_t len = Utf8SequenceLength(p + i, size - i);
        if (len == 0) {
            return std::nullopt;
        }
        UChar32 cp = 0;
        std::size_t at = 0;
        U8_NEXT_UNSAFE(p + i, at, cp);
        i += len;
        // Above 0xFFFF a character needs two units: U+1F600 becomes D83D DE00, in Big order the
        // bytes D8 3D DE 00.
        if (cp > 0xFFFF) {
            put(U16_LEAD(cp));
            put(U16_TRAIL(cp));
        } else {
            put(static_cast<std::uint16_t>(cp));
        }
    }
    out.resize(n);
    return out;
}

}  // namespace br
