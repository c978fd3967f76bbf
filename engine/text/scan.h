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

// A word that NextWords found: data[begin, end).
struct WordSpan {
    std::size_t begin;
    std::size_t end;
};

struct WordsFound {
    std::size_t count;  // spans written
    std::size_t next;   // where the next call goes on
    bool high;          // stopped before a byte from 0x80 on at next or behind it (stopAtHigh)
};

// What rules words out for NextWords: their lengths, then a table of bits with bit
// WordFilterKey(word) set for each word that may be wanted. The key comes from the word's length
// and its first eight bytes (all of a short word), ANDed with fold: clearing bit 5 folds the
// case of ASCII letters and leaves digits and "_" apart.
inline constexpr int kWordFilterBits = 16;
struct WordFilter {
    const std::uint64_t* bits;  // 1 << kWordFilterBits bits; null: every word is wanted
    std::uint64_t fold;
    std::uint64_t lengths;  // bit n % 64: words of n bytes may be wanted
};
std::size_t WordFilterKey(const char* word, std::size_t size, std::uint64_t fold);

// The words of data[from, size), from left to right: runs of the 63 ASCII identifier
// characters; the byte before from is taken as none. Writes those that filter lets through to
// out, which holds kWordBatch spans, and says where the next call goes on: the words of one call
// are those before next, fewer than kWordBatch of them. With stopAtHigh (UTF-8, where a byte from
// 0x80 on may be part of a letter) only the words that end before the first such byte are
// taken, and next is the start of the word that touches it, or the byte itself.
inline constexpr std::size_t kWordBatch = 256;
WordsFound NextWords(const char* data, std::size_t from, std::size_t size, bool stopAtHigh,
                     const WordFilter& filter, WordSpan* out);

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
WordsFound NextWordsVec16(const char* data, std::size_t from, std::size_t size, bool stopAtHigh,
                          const WordFilter& filter, WordSpan* out);
std::size_t NextCandidateAvx2(const char* data, std::size_t from, std::size_t end,
                              const Pair& pair);
std::size_t CountTextAvx2(const char* data, std::size_t size, std::uint64_t at, Census& census);
std::size_t NextBreakAvx2(const char* data, std::size_t from, std::size_t size);
WordsFound NextWordsAvx2(const char* data, std::size_t from, std::size_t size, bool stopAtHigh,
                         const WordFilter& filter, WordSpan* out);

}  // namespace br::scan
