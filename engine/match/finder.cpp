#include "engine/match/finder.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/text/charset.h"

namespace br {
namespace {

// How often each byte occurs in program sources, in parts per million: counted over the 8,000
// C and C++ headers of a Debian 12 system (127 MB). Bytes never counted are taken as the
// rarest; CR is 0 only because those files end their lines with LF, and a search text never
// holds a line break.
// clang-format off
constexpr std::uint32_t kByteFrequency[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 3788, 24277, 0, 2, 0, 0, 0,  // 00
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 10
    159811, 243, 1189, 4871, 20, 62, 1204, 480, 12066, 12076, 13383, 353, 9521, 5492, 4001, 8076,  // 20
    5763, 4107, 2906, 1659, 1152, 2343, 1163, 581, 1120, 2129, 3350, 5479, 1731, 2235, 1721, 40,  // 30
    470, 11024, 3768, 11267, 5713, 16333, 4671, 4510, 2932, 11320, 377, 3184, 11261, 5606, 12078, 10928,  // 40
    11262, 931, 10859, 19444, 13148, 4446, 3671, 855, 4330, 1698, 321, 376, 859, 369, 25, 47049,  // 50
    81, 26632, 5635, 22546, 19755, 60856, 14670, 7609, 11176, 33410, 455, 7783, 18645, 10234, 35405, 28059,  // 60
    15675, 751, 29008, 34598, 44583, 13716, 5447, 3025, 4852, 7628, 1164, 1405, 316, 1399, 39, 0,  // 70
    2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 0,  // 80
    1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1,  // 90
    1, 0, 0, 0, 1, 1, 0, 1, 1, 2, 0, 1, 1, 1, 1, 1,  // A0
    1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // B0
    0, 0, 3, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1,  // C0
    1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // D0
    0, 1, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // E0
    1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // F0
};
// clang-format on

// A place of the search text that the search can look for: the bytes that upper-case to it
// and how often they occur together.
struct Anchor {
    std::size_t offset = 0;
    unsigned char bytes[2] = {0, 0};
    std::uint64_t frequency = 0;
};

bool MakeAnchor(std::string_view upperFind, std::size_t offset, Charset charset, bool exact,
                Anchor& out) {
    const auto b = static_cast<unsigned char>(upperFind[offset]);
    std::size_t n = 1;
    if (exact) {
        out.bytes[0] = b;
    } else {
        n = BytesUpperCasingTo(b, charset, out.bytes);
    }
    if (n == 0) {
        return false;
    }
    if (n == 1) {
        out.bytes[1] = out.bytes[0];
    }
    out.offset = offset;
    out.frequency = kByteFrequency[out.bytes[0]] + (n == 2 ? kByteFrequency[out.bytes[1]] : 0);
    return true;
}

}  // namespace

Finder::Finder(std::string find, Charset charset, bool exact)
    : upperFind_(std::move(find)), charset_(charset), exact_(exact) {
    const std::string_view upperFind = upperFind_;
    // The rarest place first, then the rarest place with another byte; a text of one byte
    // repeated has only the one, and uses it twice.
    Anchor rarest;
    Anchor second;
    bool haveSecond = false;
    for (std::size_t i = 0; i < upperFind.size(); ++i) {
        Anchor a;
        if (!MakeAnchor(upperFind, i, charset, exact, a)) {
            continue;
        }
        if (!anchored_ || a.frequency < rarest.frequency) {
            if (anchored_ && upperFind[rarest.offset] != upperFind[i]) {
                second = rarest;
                haveSecond = true;
            }
            rarest = a;
            anchored_ = true;
        } else if (upperFind[i] != upperFind[rarest.offset] &&
                   (!haveSecond || a.frequency < second.frequency)) {
            second = a;
            haveSecond = true;
        }
    }
    if (!anchored_) {
        return;
    }
    if (!haveSecond) {
        second = rarest;
    }
    pair_.offset1 = rarest.offset;
    pair_.offset2 = second.offset;
    std::memcpy(pair_.bytes1, rarest.bytes, 2);
    std::memcpy(pair_.bytes2, second.bytes, 2);
}

bool Finder::FitsAt(std::string_view text, std::size_t pos) const {
    if (exact_) {
        return std::memcmp(text.data() + pos, upperFind_.data(), upperFind_.size()) == 0;
    }
    return UpperCaseEquals(text, pos, upperFind_, charset_);
}

std::size_t Finder::Next(SearchText in, std::size_t from) const {
    const std::size_t len = upperFind_.size();
    const std::size_t size = in.text.size();
    if (len == 0 || from > size || size - from < len) {
        return npos;
    }
    if (!anchored_) {
        const void* hit = memmem(in.upper.data() + from, size - from, upperFind_.data(), len);
        return hit == nullptr ? npos : static_cast<const char*>(hit) - in.upper.data();
    }
    // Occurrences start at most here; every byte the pair looks at lies inside the text.
    const std::size_t end = size - len + 1;
    while (from < end) {
        const std::size_t pos = scan::NextCandidate(in.text.data(), from, end, pair_);
        if (pos == scan::npos) {
            return npos;
        }
        if (FitsAt(in.text, pos)) {
            return pos;
        }
        from = pos + 1;
    }
    return npos;
}

}  // namespace br
