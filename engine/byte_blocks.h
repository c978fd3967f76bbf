// 64 bytes at a time as bit masks, one bit per byte: the scans that look at every byte of a file
// (the reader's checks, the search) test whole blocks at once and then visit only the set bits.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace br {

inline constexpr std::size_t kBlockSize = 64;

// The 64 bytes from p on; all of them must be readable.
class ByteBlock {
  public:
    explicit ByteBlock(const char* p) {
#if defined(__SSE2__)
        for (int i = 0; i < 4; ++i) {
            v_[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        }
#else
        for (std::size_t i = 0; i < kBlockSize; ++i) {
            b_[i] = static_cast<unsigned char>(p[i]);
        }
#endif
    }

    // Bit i is set when byte i is c.
    std::uint64_t Equal(unsigned char c) const { return EqualEither(c, c); }

    // Bit i is set when byte i is c or d.
    std::uint64_t EqualEither(unsigned char c, unsigned char d) const {
#if defined(__SSE2__)
        const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
        const __m128i vd = _mm_set1_epi8(static_cast<char>(d));
        std::uint64_t mask = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v_[i], vc), _mm_cmpeq_epi8(v_[i], vd));
            const auto bits = static_cast<std::uint16_t>(_mm_movemask_epi8(hit));
            mask |= static_cast<std::uint64_t>(bits) << (16 * i);
        }
        return mask;
#else
        std::uint64_t mask = 0;
        for (std::size_t i = 0; i < kBlockSize; ++i) {
            mask |= static_cast<std::uint64_t>(b_[i] == c || b_[i] == d) << i;
        }
        return mask;
#endif
    }

  private:
#if defined(__SSE2__)
    __m128i v_[4];
#else
    unsigned char b_[kBlockSize];
#endif
};

}  // namespace br
