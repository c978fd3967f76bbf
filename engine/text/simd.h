// Sixteen bytes at a time: the few vector operations the whole-file scans need (the reader's
// checks, the search, the line-break conversion), on SSE2 where the target has it and byte by
// byte elsewhere. engine/simd_avx2.h has the same operations on 32 bytes; the scans are written
// once, as templates over either (engine/scan_kernels.h).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace br::simd {

#if defined(__SSE2__)

struct Vec16 {
    static constexpr int kWidth = 16;
    struct Bytes {
        __m128i v;
    };
    // Loads kWidth bytes from p, which need not be aligned.
    static Bytes Load(const char* p) {
        return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
    }
    static Bytes Splat(unsigned char c) { return {_mm_set1_epi8(static_cast<char>(c))}; }
    static Bytes Zero() { return {_mm_setzero_si128()}; }
    // 0xFF where the bytes are equal, 0 elsewhere.
    static Bytes Equal(Bytes a, Bytes b) { return {_mm_cmpeq_epi8(a.v, b.v)}; }
    // 0xFF where the byte of a is greater than that of b, both taken as signed.
    static Bytes Greater(Bytes a, Bytes b) { return {_mm_cmpgt_epi8(a.v, b.v)}; }
    static Bytes Or(Bytes a, Bytes b) { return {_mm_or_si128(a.v, b.v)}; }
    static Bytes And(Bytes a, Bytes b) { return {_mm_and_si128(a.v, b.v)}; }
    // Adds 1 to each byte of count where mask (from Equal) is 0xFF.
    static Bytes CountInto(Bytes count, Bytes mask) { return {_mm_sub_epi8(count.v, mask.v)}; }
    // The sum of all bytes.
    static std::uint64_t Sum(Bytes a) {
        const __m128i sums = _mm_sad_epu8(a.v, _mm_setzero_si128());
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
               static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
    // Bit i set when the top bit of byte i is (for a mask from Equal: when it is 0xFF).
    static std::uint32_t Bits(Bytes mask) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(mask.v));
    }
    // The number of the lowest bit set, any number from 0 to 64 when none is.
    static std::size_t TrailingZeros(std::uint64_t bits) {
        return static_cast<std::size_t>(__builtin_ctzll(bits | (std::uint64_t{1} << 63)));
    }
};

#else

struct Vec16 {
    static constexpr int kWidth = 16;
    struct Bytes {
        unsigned char b[kWidth];
    };
    static Bytes Load(const char* p) {
        Bytes r;
        for (int i = 0; i < kWidth; ++i) {
            r.b[i] = static_cast<unsigned char>(p[i]);
        }
        return r;
    }
    static Bytes Splat(unsigned char c) {
        Bytes r;
        for (auto& x : r.b) {
            x = c;
        }
        return r;
    }
    static Bytes Zero() { return Splat(0); }
    static Bytes Equal(Bytes a, Bytes b) {
        for (int i = 0; i < kWidth; ++i) {
            a.b[i] = a.b[i] == b.b[i] ? 0xFF : 0;
        }
        return a;
    }
    static Bytes Greater(Bytes a, Bytes b) {
        for (int i = 0; i < kWidth; ++i) {
            a.b[i] = static_cast<signed char>(a.b[i]) > static_cast<signed char>(b.b[i]) ? 0xFF : 0;
        }
        return a;
    }
    static Bytes Or(Bytes a, Bytes b) {
        for (int i = 0; i < kWidth; ++i) {
            a.b[i] |= b.b[i];
        }
        return a;
    }
    static Bytes And(Bytes a, Bytes b) {
        for (int i = 0; i < kWidth; ++i) {
            a.b[i] &= b.b[i];
        }
        return a;
    }
    static Bytes CountInto(Bytes count, Bytes mask) {
        for (int i = 0; i < kWidth; ++i) {
            count.b[i] = static_cast<unsigned char>(count.b[i] + (mask.b[i] & 1));
        }
        return count;
    }
    static std::uint64_t Sum(Bytes a) {
        std::uint64_t s = 0;
        for (auto x : a.b) {
            s += x;
        }
        return s;
    }
    static std::uint32_t Bits(Bytes mask) {
        std::uint32_t bits = 0;
        for (int i = 0; i < kWidth; ++i) {
            bits |= static_cast<std::uint32_t>(mask.b[i] >> 7) << i;
        }
        return bits;
    }
    static std::size_t TrailingZeros(std::uint64_t bits) {
        return static_cast<std::size_t>(__builtin_ctzll(bits | (std::uint64_t{1} << 63)));
    }
};

#endif

}  // namespace br::simd
