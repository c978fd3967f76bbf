// The engine's inner loops over a file's bytes, each on the widest vectors the processor has:
// 32 bytes at a time with AVX2 where it is there (chosen once, at run time), 16 with SSE2
// otherwise, byte by byte on other targets. Every function gives the same result on every path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace br::scan {

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Two places in the search text and, for each, the bytes that may stand there (the same byte
// twice when only one fits).
struct Pair {
    std::size_t offset1;
    std::size_t offset2;
    unsigned char bytes1[2];
    unsigned char bytes2[2];
};

// The first start in [from, end) where data holds one of bytes1 at start + offset1 and one of
// bytes2 at start + offset2, or npos. data must be readable up to end - 1 + both offsets.
std::size_t NextCandidate(const char* data, std::size_t from, std::size_t end, const Pair& pair);

// What the reader's checks learn from a file's text, piece by piece. Plain data: copied and
// cleared by value.
struct Census {
    std::uint64_t lf;
    std::uint64_t cr;
    std::uint64_t crlf;  // CR LF pairs; only pairs inside one piece (the caller joins pieces)
    // The file position of the last LF counted, or of a byte less than 32 before it.
    std::uint64_t lastLf;
    bool nul;
    // Set when the counted bytes may hold a run of nearly kLongLineBlock bytes without LF:
    // a gap of kRunSuspect bytes or more between two LFs seen. Never missed where there is one.
    bool longRun;
};
inline constexpr std::uint64_t kRunSuspect = 4096 - 64;

// Counts data[0, size) into census up to the first end-of-file mark (26), with data[0] at file
// position at; returns the mark's index, or size when there is none.
std::size_t CountText(const char* data, std::size_t size, std::uint64_t at, Census& census);

// The index of the first CR or LF in data[from, size), or size.
std::size_t NextBreak(const char* data, std::size_t from, std::size_t size);

// The same functions on one path only, for tests that hold every path to the same results.
// HasAvx2 tells whether this processor and build can run the Avx2 ones.
bool HasAvx2();
std::size_t NextCandidateVec16(const char* data, std::size_t from, std::size_t end,
                               const Pair& pair);
std::size_t CountTextVec16(const char* data, std::size_t size, std::uint64_t at, Census& census);
std::size_t NextBreakVec16(const char* data, std::size_t from, std::size_t size);
std::size_t NextCandidateAvx2(const char* data, std::size_t from, std::size_t end,
                              const Pair& pair);
std::size_t CountTextAvx2(const char* data, std::size_t size, std::uint64_t at, Census& census);
std::size_t NextBreakAvx2(const char* data, std::size_t from, std::size_t size);

}  // namespace br::scan
