// The quick step of the passes over UTF-8: eight bytes at once while they are all ASCII.
#pragma once

#include <cstdint>
#include <cstring>

namespace br {

// True when the eight bytes at p are all below 0x80. The caller makes sure that eight are there.
inline bool EightBytesAscii(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return (word & 0x8080808080808080ull) == 0;
}

}  // namespace br
