// The bodies of the functions of engine/scan.h, written once over the vector operations V
// (simd::Vec16 or simd::Vec32). Included by scan.cpp and scan_avx2.cpp only; they use nothing
// but V and plain integers, so that the AVX2 file shares no inline code with the rest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/text/scan.h"

namespace br::scan::kernels {

inline constexpr char kMark = 26;

template <class V>
std::size_t NextCandidate(const char* data, std::size_t from, std::size_t end, const Pair& p) {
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
        const std::uint32_t hits = V::Bits(V::And(V::Or(V::Equal(a, a0), V::Equal(a, a1)),
                                                  V::Or(V::Equal(b, b0), V::Equal(b, b1))));
        if (hits != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(hits));
        }
    }
    const auto fits = [&](std::size_t at, const unsigned char bytes[2]) {
        const auto c = static_cast<unsigned char>(data[at]);
        return c == bytes[0] || c == bytes[1];
    };
    for (; i < end; ++i) {
        if (fits(i + p.offset1, p.bytes1) && fits(i + p.offset2, p.bytes2)) {
            return i;
        }
    }
    return npos;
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

}  // namespace br::scan::kernels
