// Sixteen bytes at a time: the few vector operations the whole-file scans need (the reader's
// checks, the search), on SSE2 where the target has it and byte by byte elsewhere.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace br::simd {

inline constexpr int kWidth = 16;

#if defined(__SSE2__)

struct Bytes {
    __m128i v;
};
// Loads kWidth bytes from p, which need not be aligned.
inline Bytes Load(const char* p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
}
inline Bytes Splat(unsigned char c) {
    return {_mm_set1_epi8(static_cast<char>(c))};
}
inline Bytes Zero() {
    return {_mm_setzero_si128()};
}
// 0xFF where the bytes are equal, 0 elsewhere.
inline Bytes Equal(Bytes a, Bytes b) {
    return {_mm_cmpeq_epi8(a.v, b.v)};
}
inline Bytes Or(Bytes a, Bytes b) {
    return {_mm_or_si128(a.v, b.v)};
}
inline Bytes And(Bytes a, Bytes b) {
    return {_mm_and_si128(a.v, b.v)};
}
// Adds 1 to each byte of count where mask (from Equal) is 0xFF.
inline Bytes CountInto(Bytes count, Bytes mask) {
    return {_mm_sub_epi8(count.v, mask.v)};
}
// The sum of all bytes.
inline std::uint64_t Sum(Bytes a) {
    const __m128i sums = _mm_sad_epu8(a.v, _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}
// Bit i set when byte i of a mask (from Equal) is 0xFF.
inline unsigned Bits(Bytes mask) {
    return static_cast<unsigned>(_mm_movemask_epi8(mask.v));
}

#else

struct Bytes {
    unsigned char b[kWidth];
};
inline Bytes Load(const char* p) {
    Bytes r;
    for (int i = 0; i < kWidth; ++i) {
        r.b[i] = static_cast<unsigned char>(p[i]);
    }
    return r;
}
inline Bytes Splat(unsigned char c) {
    Bytes r;
    for (auto& x : r.b) {
        x = c;
    }
    return r;
}
inline Bytes Zero() {
    return Splat(0);
}
inline Bytes Equal(Bytes a, Bytes b) {
    for (int i = 0; i < kWidth; ++i) {
        a.b[i] = a.b[i] == b.b[i] ? 0xFF : 0;
    }
    return a;
}
inline Bytes Or(Bytes a, Bytes b) {
    for (int i = 0; i < kWidth; ++i) {
        a.b[i] |= b.b[i];
    }
    return a;
}
inline Bytes And(Bytes a, Bytes b) {
    for (int i = 0; i < kWidth; ++i) {
        a.b[i] &= b.b[i];
    }
    return a;
}
inline Bytes CountInto(Bytes count, Bytes mask) {
    for (int i = 0; i < kWidth; ++i) {
        count.b[i] = static_cast<unsigned char>(count.b[i] + (mask.b[i] & 1));
    }
    return count;
}
inline std::uint64_t Sum(Bytes a) {
    std::uint64_t s = 0;
    for (auto x : a.b) {
        s += x;
    }
    return s;
}
inline unsigned Bits(Bytes mask) {
    unsigned bits = 0;
    for (int i = 0; i < kWidth; ++i) {
        bits |= static_cast<unsigned>(mask.b[i] & 1) << i;
    }
    return bits;
}

#endif

}  // namespace br::simd
