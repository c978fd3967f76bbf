/*
 * Picks, on each call, between the 16-byte and the AVX2 instance of three byte scans whose bodies
 * are shared templates. Where BATCHREPLACE_AVX2 is defined, the AVX2 definitions come from another
 * source file; otherwise forwarders here stand in, so callers link either way.
 */
#include "engine/text/scan.h"

#include "engine/text/scan_kernels.h"
#include "engine/text/simd.h"

namespace br::scan {

std::size_t NextCandidateVec16(const char* data, std::size_t from, std::size_t end,
                               const Pair& pair) {
    return kernels::NextCandidate<simd::Vec16>(data, from, end, pair);
}

// Adds to census without clearing it, so totals carry over between pieces. With at = 100, an LF in
// the first whole block sets lastLf to 100, the block's start.
std::size_t CountTextVec16(const char* data, std::size_t size, std::uint64_t at, Census& census) {
    return kernels::CountText<simd::Vec16>(data, size, at, census);
}

std::size_t NextBreakVec16(const char* data, std::size_t from, std::size_t size) {
    return kernels::NextBreak<simd::Vec16>(data, from, size);
}

#if defined(BATCHREPLACE_AVX2)

bool HasAvx2() {
    // The static keeps the first answer, so later calls skip the processor query.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#else

// A target without the AVX2 file: its paths are the 16-byte ones.
bool HasAvx2() {
    return false;
}
std::size_t NextCandidateAvx2(const char* data, std::size_t from, std::size_t end,
                              const Pair& pair) {
    return NextCandidateVec16(data, from, end, pair);
}
std::size_t CountTextAvx2(const char* data, std::size_t size, std::uint64_t at, Census& census) {
    return CountTextVec16(data, size, at, census);
}
std::size_t NextBreakAvx2(const char* data, std::size_t from, std::size_t size) {
    return NextBreakVec16(data, from, size);
}

#endif

// For starts 0 to 39, AVX2 tests 32 at once, Vec16 takes two steps of 16, and both finish the last
// 8 singly.
std::size_t NextCandidate(const char* data, std::size_t from, std::size_t end, const Pair& pair) {
    return HasAvx2() ? NextCandidateAvx2(data, from, end, pair)
                     : NextCandidateVec16(data, from, end, pair);
}

std::size_t CountText(const char* data, std::size_t size, std::uint64_t at, Census& census) {
    return HasAvx2() ? CountTextAvx2(data, size, at, census)
                     : CountTextVec16(data, size, at, census);
}

std::size_t NextBreak(const char* data, std::size_t from, std::size_t size) {
    return HasAvx2() ? NextBreakAvx2(data, from, size) : NextBreakVec16(data, from, size);
}

}  // namespace br::scan
