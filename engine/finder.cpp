/*
 * Finds the next place where a text, upper-cased, equals a search string that is already upper
 * case. The constructor picks the first and last positions of that string whose possible source
 * bytes BytesUpperCasingTo can list, and Next tests those two positions at many starts at once.
 * FitsAt then compares the whole string at each surviving start. Without such positions, Next
 * searches the upper-cased text directly.
 */
#include "engine/finder.h"

#include <cstring>

#include "engine/charset.h"
#include "engine/simd.h"

namespace br {
namespace {

void MakeAnchor(std::string_view upperFind, std::size_t offset, Charset charset,
                unsigned char out[2]) {
    if (BytesUpperCasingTo(static_cast<unsigned char>(upperFind[offset]), charset, out) == 1) {
        // With a single source byte the second slot repeats it, so Next can compare against both
        // slots unconditionally.
        out[1] = out[0];
    }
}

}  // namespace

Finder::Finder(std::string_view upperFind, Charset charset)
    : upperFind_(upperFind), charset_(charset) {
    unsigned char bytes[2];
    // The string's size stands for "none found yet", as no real offset reaches it.
    std::size_t firstOffset = upperFind.size();
    std::size_t lastOffset = upperFind.size();
    for (std::size_t i = 0; i < upperFind.size(); ++i) {
        if (BytesUpperCasingTo(static_cast<unsigned char>(upperFind[i]), charset, bytes) != 0) {
            if (firstOffset == upperFind.size()) {
                firstOffset = i;
            }
            lastOffset = i;
        }
    }
    if (firstOffset == upperFind.size()) {
        return;
    }
    anchored_ = true;
    first_.offset = firstOffset;
    last_.offset = lastOffset;
    MakeAnchor(upperFind, firstOffset, charset, first_.bytes);
    MakeAnchor(upperFind, lastOffset, charset, last_.bytes);
}

bool Finder::FitsAt(std::string_view text, std::size_t pos) const {
    return UpperCaseEquals(text, pos, upperFind_, charset_);
}

std::size_t Finder::Next(SearchText in, std::size_t from) const {
    const std::size_t len = upperFind_.size();
    const std::size_t size = in.text.size();
    // Testing from > size first keeps the unsigned subtraction from wrapping.
    if (len == 0 || from > size || size - from < len) {
        return npos;
    }
    if (!anchored_) {
        // The hit's offset is returned for in.text too, so both views must line up byte for byte.
        const void* hit = memmem(in.upper.data() + from, size - from, upperFind_.data(), len);
        return hit == nullptr ? npos : static_cast<const char*>(hit) - in.upper.data();
    }
    using namespace simd;
    const char* data = in.text.data();
    const std::size_t k1 = first_.offset;
    const std::size_t k2 = last_.offset;
    const Bytes a0 = Splat(first_.bytes[0]);
    const Bytes a1 = Splat(first_.bytes[1]);
    const Bytes b0 = Splat(last_.bytes[0]);
    const Bytes b1 = Splat(last_.bytes[1]);
    std::size_t i = from;
    // Candidate starts i .. i + 15, while the last occurrence that starts there fits the text.
    for (; i + kWidth - 1 + len <= size; i += kWidth) {
        const Bytes a = Load(data + i + k1);
        const Bytes b = Load(data + i + k2);
        unsigned candidates =
            Bits(And(Or(Equal(a, a0), Equal(a, a1)), Or(Equal(b, b0), Equal(b, b1))));
        // Lowest bit first, so the earliest match wins: 0110 tries i + 1, then becomes 0100 and
        // tries i + 2.
        while (candidates != 0) {
            const std::size_t pos = i + static_cast<std::size_t>(__builtin_ctz(candidates));
            if (FitsAt(in.text, pos)) {
                return pos;
            }
            candidates &= candidates - 1;
        }
    }
    const auto fits = [&](std::size_t at, const Anchor& a) {
        const auto c = static_cast<unsigned char>(data[at + a.offset]);
        return c == a.bytes[0] || c == a.bytes[1];
    };
    // Starts too near the end for a full block: with size 20 and len 3, the block covers 0 to 15
    // and this loop 16 and 17.
    for (; i + len <= size; ++i) {
        if (fits(i, first_) && fits(i, last_) && FitsAt(in.text, i)) {
            return i;
        }
    }
    return npos;
}

}  // namespace br
