// The bodies of the functions of engine/scan.h, written once over the vector operations V
// (simd::Vec16 or simd::Vec32). Included by scan.cpp and scan_avx2.cpp only; they use nothing
// but V and plain integers, so that the AVX2 file shares no inline code with the rest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/text/scan.h"

namespace br::scan::kernels {

inline constexpr char kMark = 26;

// kOneEach: a single byte fits each place (a search that matches case), one compare each.
template <class V, bool kOneEach>
std::size_t NextCandidateOf(const char* data, std::size_t from, std::size_t end, const Pair& p) {
    using B = typename V::Bytes;
    constexpr std::size_t kWidth = V::kWidth;
    const B a0 = V::Splat(p.bytes1[0]);
    const B a1 = V::Splat(p.bytes1[1]);
    const B b0 = V::Splat(p.bytes2[0]);
    const B b1 = V::Splat(p.bytes2[1]);
    std::size_t i = from;
    for (; i + kWidth <= end; i += kWidth) {
        const B a = V::Load(data + i + p.offset1);
        const B b = V::Load(data + i + p.offset2);
        const B fits = kOneEach ? V::And(V::Equal(a, a0), V::Equal(b, b0))
                                : V::And(V::Or(V::Equal(a, a0), V::Equal(a, a1)),
                                         V::Or(V::Equal(b, b0), V::Equal(b, b1)));
        const std::uint32_t hits = V::Bits(fits);
        if (hits != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(hits));
        }
    }
    const auto fitsAt = [&](std::size_t at, const unsigned char bytes[2]) {
        const auto c = static_cast<unsigned char>(data[at]);
        return c == bytes[0] || c == bytes[1];
    };
    for (; i < end; ++i) {
        if (fitsAt(i + p.offset1, p.bytes1) && fitsAt(i + p.offset2, p.bytes2)) {
            return i;
        }
    }
    return npos;
}

template <class V>
std::size_t NextCandidate(const char* data, std::size_t from, std::size_t end, const Pair& p) {
    return p.bytes1[0] == p.bytes1[1] && p.bytes2[0] == p.bytes2[1]
               ? NextCandidateOf<V, true>(data, from, end, p)
               : NextCandidateOf<V, false>(data, from, end, p);
}

template <class V>
std::size_t CountText(const char* data, std::size_t size, std::uint64_t at, Census& n) {
    using B = typename V::Bytes;
    constexpr std::size_t kWidth = V::kWidth;
    const B lf = V::Splat('\n');
    const B cr = V::Splat('\r');
    const B mark = V::Splat(kMark);
    const B zero = V::Zero();
    B nul = V::Zero();
    std::uint64_t lastLf = n.lastLf;
    bool longRun = n.longRun;
    std::size_t i = 0;
    bool marked = false;
    // The byte counters hold at most 255 steps, then go into the totals. A block holding the
    // mark is left to the byte-wise loop; so are the last bytes, whose CR LF pairs need the
    // byte after them.
    while (!marked && i + kWidth + 1 <= size) {
        B lfs = V::Zero();
        B crs = V::Zero();
        B pairs = V::Zero();
        for (int step = 0; step < 255 && i + kWidth + 1 <= size; ++step, i += kWidth) {
            const B here = V::Load(data + i);
            if (V::Bits(V::Equal(here, mark)) != 0) {
                marked = true;
                break;
            }
            const B isLf = V::Equal(here, lf);
            const B isCr = V::Equal(here, cr);
            lfs = V::CountInto(lfs, isLf);
            crs = V::CountInto(crs, isCr);
            pairs = V::CountInto(pairs, V::And(isCr, V::Equal(V::Load(data + i + 1), lf)));
            nul = V::Or(nul, V::Equal(here, zero));
            const std::uint64_t pos = at + i;
            longRun |= pos - lastLf >= kRunSuspect;
            lastLf = V::Bits(isLf) != 0 ? pos : lastLf;
        }
        n.lf += V::Sum(lfs);
        n.cr += V::Sum(crs);
        n.crlf += V::Sum(pairs);
    }
    n.nul |= V::Bits(nul) != 0;
    for (; i < size && data[i] != kMark; ++i) {
        const char c = data[i];
        if (c == '\n') {
            ++n.lf;
            longRun |= at + i - lastLf >= kRunSuspect;
            lastLf = at + i;
        } else if (c == '\r') {
            ++n.cr;
            n.crlf += i + 1 < size && data[i + 1] == '\n';
        } else if (c == '\0') {
            n.nul = true;
        }
    }
    n.lastLf = lastLf;
    n.longRun = longRun;
    return i;
}

template <class V>
std::size_t NextBreak(const char* data, std::size_t from, std::size_t size) {
    using B = typename V::Bytes;
    constexpr std::size_t kWidth = V::kWidth;
    const B lf = V::Splat('\n');
    const B cr = V::Splat('\r');
    std::size_t i = from;
    for (; i + kWidth <= size; i += kWidth) {
        const B here = V::Load(data + i);
        const std::uint32_t hits = V::Bits(V::Or(V::Equal(here, lf), V::Equal(here, cr)));
        if (hits != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(hits));
        }
    }
    for (; i < size; ++i) {
        if (data[i] == '\n' || data[i] == '\r') {
            return i;
        }
    }
    return size;
}

// Bit i set where p[i] is an ASCII identifier character, for 64 bytes; high gets the bytes
// from 0x80 on. Taken as signed, those are below every ASCII byte and never in a range here.
template <class V>
std::uint64_t IdentifierBits(const char* p, std::uint64_t& high) {
    using B = typename V::Bytes;
    const B caseBit = V::Splat(0x20);
    const B belowA = V::Splat('a' - 1);
    const B aboveZ = V::Splat('z' + 1);
    const B below0 = V::Splat('0' - 1);
    const B above9 = V::Splat('9' + 1);
    const B underscore = V::Splat('_');
    std::uint64_t bits = 0;
    high = 0;
    for (int at = 0; at < 64; at += V::kWidth) {
        const B c = V::Load(p + at);
        const B folded = V::Or(c, caseBit);
        const B letter = V::And(V::Greater(folded, belowA), V::Greater(aboveZ, folded));
        const B digit = V::And(V::Greater(c, below0), V::Greater(above9, c));
        const B word = V::Or(V::Or(letter, digit), V::Equal(c, underscore));
        bits |= std::uint64_t{V::Bits(word)} << at;
        high |= std::uint64_t{V::Bits(c)} << at;
    }
    return bits;
}

// Eight bytes from p as a little-endian number, the same on every target. (Templates, as
// everything here, so that the AVX2 file's copies stay its own.)
template <class V>
std::uint64_t Load8(const char* p) {
    std::uint64_t v = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    __builtin_memcpy(&v, p, 8);
#else
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    }
#endif
    return v;
}

// The key of WordFilterKey for data[begin, end) of a text of size bytes.
template <class V>
std::size_t WordKey(const char* data, std::size_t begin, std::size_t end, std::size_t size,
                    std::uint64_t fold) {
    const std::size_t len = end - begin;
    std::uint64_t first = 0;
    if (size - begin >= 8) {
        // The bytes of the word among the first eight, by a table: the length changes from word
        // to word, and a branch on it would be mispredicted often.
        static constexpr std::uint64_t kHead[9] = {0,
                                                   0xFF,
                                                   0xFFFF,
                                                   0xFFFFFF,
                                                   0xFFFFFFFF,
                                                   0xFFFFFFFFFF,
                                                   0xFFFFFFFFFFFF,
                                                   0xFFFFFFFFFFFFFF,
                                                   ~std::uint64_t{0}};
        first = Load8<V>(data + begin) & kHead[len < 8 ? len : 8];
    } else {
        // Fewer than eight bytes, at the text's end.
        for (std::size_t i = len; i > 0; --i) {
            first = (first << 8) | static_cast<unsigned char>(data[begin + i - 1]);
        }
    }
    const std::uint64_t mixed = (first & fold) ^ len;
    return static_cast<std::size_t>((mixed * 0x9E3779B97F4A7C15ULL) >> (64 - kWordFilterBits));
}

// Bits set in bits. (The AVX2 file is built with POPCNT.)
template <class V>
std::size_t CountBits(std::uint64_t bits) {
    return static_cast<std::size_t>(__builtin_popcountll(bits));
}

// Writes base plus the place of each bit of bits, from the lowest, to places[n], places[n + 1],
// ..., and adds their number to n. Sixteen at a time without a test, so that the branches
// depend only on how many there are: places[n + 63] may be written.
template <class V>
[[gnu::always_inline]] inline void Spread(std::size_t* places, std::size_t& n, std::size_t base,
                                          std::uint64_t bits) {
    const std::size_t count = CountBits<V>(bits);
    std::size_t* at = places + n;
    const auto sixteen = [&](std::size_t from) {
        for (std::size_t i = from; i < from + 16; ++i) {
            // With bits used up, a place that is never read.
            at[i] = base + V::TrailingZeros(bits);
            bits &= bits - 1;
        }
    };
    sixteen(0);
    if (count > 16) {
        sixteen(16);
        if (count > 32) {
            sixteen(32);
            sixteen(48);
        }
    }
    n += count;
}

template <class V>
WordsFound NextWords(const char* data, std::size_t from, std::size_t size, bool stopAtHigh,
                     const WordFilter& filter, WordSpan* out) {
    // Where words begin and end, in turns from a begin on (the byte before from is none): word
    // k is [places[2k], places[2k + 1]). A block adds at most 64, and Spread writes at most 64
    // past them.
    constexpr std::size_t kGather = 2 * (kWordBatch - 1) - 64;
    std::size_t places[kGather + 128];
    std::size_t n = 0;
    std::uint64_t carry = 0;  // 1 when the byte before the block is an identifier character
    std::size_t base = from;
    std::size_t stoppedAt = size;
    char tail[64];
    for (; base < size && n < kGather; base += 64) {
        const char* p = data + base;
        if (size - base < 64) {
            // The last bytes, padded with bytes that end a word.
            for (std::size_t i = 0; i < 64; ++i) {
                tail[i] = base + i < size ? p[i] : '\0';
            }
            p = tail;
        }
        std::uint64_t high = 0;
        const std::uint64_t word = IdentifierBits<V>(p, high);
        // Bit i: a word begins or ends just before base + i.
        const std::uint64_t turns = word ^ ((word << 1) | carry);
        carry = word >> 63;
        if (stopAtHigh && high != 0) {
            // A word that reaches the byte may go on in a letter: it is left to the caller.
            const auto firstHigh = static_cast<std::size_t>(__builtin_ctzll(high));
            Spread<V>(places, n, base, turns & ((std::uint64_t{1} << firstHigh) - 1));
            stoppedAt = base + firstHigh;
            break;
        }
        Spread<V>(places, n, base, turns);
    }
    const bool open = n % 2 != 0;  // a word that goes on
    const bool high = stoppedAt < size;
    std::size_t next = base;
    if (high) {
        next = open ? places[n - 1] : stoppedAt;
        n -= open;
    } else if (base >= size) {
        if (open) {
            places[n++] = size;  // the last block was a whole one
        }
        next = size;
    } else if (open) {
        next = places[--n];
    }
    const std::size_t words = n / 2;
    if (filter.bits == nullptr) {
        for (std::size_t i = 0; i < words; ++i) {
            out[i] = {places[2 * i], places[2 * i + 1]};
        }
        return {words, next, high};
    }
    // The lengths first, at a fraction of the key's cost, kept in places; then the keys of the
    // words left, and nearly every word is ruled out there: a branch that is nearly always right
    // costs less than writing each one.
    std::size_t left = 0;
    for (std::size_t i = 0; i < words; ++i) {
        const std::size_t begin = places[2 * i];
        const std::size_t end = places[2 * i + 1];
        places[2 * left] = begin;
        places[2 * left + 1] = end;
        left += (filter.lengths >> ((end - begin) % 64)) & 1;
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < left; ++i) {
        const WordSpan w{places[2 * i], places[2 * i + 1]};
        const std::size_t key = WordKey<V>(data, w.begin, w.end, size, filter.fold);
        if (((filter.bits[key / 64] >> (key % 64)) & 1) != 0) {
            out[count++] = w;
        }
    }
    return {count, next, high};
}

}  // namespace br::scan::kernels
