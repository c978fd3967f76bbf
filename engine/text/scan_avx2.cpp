// The AVX2 paths of engine/scan.h. This file alone is compiled for AVX2 (see CMakeLists.txt);
// the dispatch in scan.cpp calls it only where the processor has AVX2.
#include "engine/text/scan.h"
#include "engine/text/scan_kernels.h"
#include "engine/text/simd_avx2.h"

namespace br::scan {

std::size_t NextCandidateAvx2(const char* data, std::size_t from, std::size_t end,
                              const Pair& pair) {
    return kernels::NextCandidate<simd::Vec32>(data, from, end, pair);
}

std::size_t CountTextAvx2(const char* data, std::size_t size, std::uint64_t at, Census& census) {
    return kernels::CountText<simd::Vec32>(data, size, at, census);
}

std::size_t NextBreakAvx2(const char* data, std::size_t from, std::size_t size) {
    return kernels::NextBreak<simd::Vec32>(data, from, size);
}

WordsFound NextWordsAvx2(const char* data, std::size_t from, std::size_t size, bool stopAtHigh,
                         const WordFilter& filter, WordSpan* out) {
    return kernels::NextWords<simd::Vec32>(data, from, size, stopAtHigh, filter, out);
}

}  // namespace br::scan
