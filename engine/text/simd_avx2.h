// The operations of engine/simd.h on 32 bytes at a time with AVX2. Only engine/scan_avx2.cpp
// includes this, and only that file is compiled for AVX2; the program calls into it only where
// the processor has AVX2.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace br::simd {

struct Vec32 {
    static constexpr int kWidth = 32;
    struct Bytes {
        __m256i v;
    };
    static Bytes Load(const char* p) {
        return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
    }
    static Bytes Splat(unsigned char c) { return {_mm256_set1_epi8(static_cast<char>(c))}; }
    static Bytes Zero() { return {_mm256_setzero_si256()}; }
    static Bytes Equal(Bytes a, Bytes b) { return {_mm256_cmpeq_epi8(a.v, b.v)}; }
    static Bytes Greater(Bytes a, Bytes b) { return {_mm256_cmpgt_epi8(a.v, b.v)}; }
    static Bytes Or(Bytes a, Bytes b) { return {_mm256_or_si256(a.v, b.v)}; }
    static Bytes And(Bytes a, Bytes b) { return {_mm256_and_si256(a.v, b.v)}; }
    static Bytes CountInto(Bytes count, Bytes mask) { return {_mm256_sub_epi8(count.v, mask.v)}; }
    static std::uint64_t Sum(Bytes a) {
        const __m256i sums = _mm256_sad_epu8(a.v, _mm256_setzero_si256());
        return static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
               static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
               static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
               static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
    }
    static std::uint32_t Bits(Bytes mask) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(mask.v));
    }
    // TZCNT (BMI, which comes with AVX2) gives 64 for none.
    static std::size_t TrailingZeros(std::uint64_t bits) {
        return static_cast<std::size_t>(_tzcnt_u64(bits));
    }
};

}  // namespace br::simd
