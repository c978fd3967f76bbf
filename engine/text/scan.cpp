/*
 * Instantiates the scan kernels for 16-byte vectors and routes the general entry points to these
 * or to the AVX2 versions. The choice rests on HasAvx2, whose answer is settled at its first call.
 * In a build without BATCHREPLACE_AVX2 the Avx2 names are defined here as forwards, so the
 * dispatchers below need no conditional code.
 */
#include "engine/text/scan.h"

#include "engine/text/scan_kernels.h"
#include "engine/text/simd.h"

namespace br::scan {

std::size_t NextCandidateVec16(const char* data, std::size_t from, std::size_t end,
                               const Pair& pair) {
    return kernels::NextCandidate<simd::Vec16>(data, from, end, pair);
}

// The kernel adds to census rather than resetting it, so one Census can run through successive
// pieces as long as at advances with them.
std::size_t CountTextVec16(const char* data, std::size_t size, std::uint64_t at, Census& census) {
    return kernels::CountText<simd::Vec16>(data, size, at, census);
}

std::size_t NextBreakVec16(const char* data, std::size_t from, std::size_t size) {
    return kernels::NextBreak<simd::Vec16>(data, from, size);
}

// Gathering stops once 446 word edges are held; the last block can bring them to 509 and a word
// open at the end to 510, so at most 255 spans reach out.
WordsFound NextWordsVec16(const char* data, std::size_t from, std::size_t size, bool stopAtHigh,
                          const WordFilter& filter, WordSpan* out) {
    return kernels::NextWords<simd::Vec16>(data, from, size, stopAtHigh, filter, out);
}

#if defined(BATCHREPLACE_AVX2)

bool HasAvx2() {
    // The AVX2 file is built with POPCNT and BMI too, which every processor with AVX2 has.
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                            __builtin_cpu_supports("bmi");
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
WordsFound NextWordsAvx2(const char* data, std::size_t from, std::size_t size, bool stopAtHigh,
                         const WordFilter& filter, WordSpan* out) {
    return NextWordsVec16(data, from, size, stopAtHigh, filter, out);
}

#endif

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

// Needs no dispatch: the key is plain integer arithmetic, so it matches what NextWords computes on
// either path. Passing size as the text's end too keeps a word under eight bytes from being read
// past its end; "ab" gives 0x6261 here, just as the masked eight-byte load does inside a longer
// text.
std::size_t WordFilterKey(const char* word, std::size_t size, std::uint64_t fold) {
    return kernels::WordKey<simd::Vec16>(word, 0, size, size, fold);
}

WordsFound NextWords(const char* data, std::size_t from, std::size_t size, bool stopAtHigh,
                     const WordFilter& filter, WordSpan* out) {
    return HasAvx2() ? NextWordsAvx2(data, from, size, stopAtHigh, filter, out)
                     : NextWordsVec16(data, from, size, stopAtHigh, filter, out);
}

}  // namespace br::scan
