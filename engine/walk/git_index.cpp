#include "engine/walk/git_index.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "batchreplace/failure.h"
#include "engine/base/read_to_end.h"
#include "engine/base/unique_fd.h"

namespace br {
namespace {

// The index format (git's Documentation/gitformat-index): a header, the entries, extensions,
// and the SHA-1 of all that.
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kChecksumSize = 20;
// An entry: ten 32-bit numbers, the object's SHA-1, 16 bits of flags, then (with the extended
// flag) 16 more, then the path.
constexpr std::size_t kShortEntryPath = 62;
constexpr std::size_t kLongEntryPath = 64;
constexpr std::uint16_t kExtendedFlag = 0x4000;
constexpr std::uint16_t kNameMask = 0x0FFF;
constexpr std::size_t kPathMax = 4096;  // the longest path libgit2 takes from a version 4 index

std::uint32_t Be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) |
           std::uint32_t{u[3]};
}

std::uint16_t Be16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>((u[0] << 8) | u[1]);
}

bool ChecksumHolds(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const std::string_view body = bytes.substr(0, bytes.size() - kChecksumSize);
    if (EVP_Digest(body.data(), body.size(), digest, &size, EVP_sha1(), nullptr) != 1 ||
        size != kChecksumSize) {
        return false;
    }
    // An index written with index.skipHash has zeros there, which not every libgit2 takes: it
    // goes to libgit2 as any other mismatch.
    return std::memcmp(bytes.data() + body.size(), digest, kChecksumSize) == 0;
}

// Whether libgit2 could refuse path as an index entry, and with it the whole index: a component
// that is empty, "." or "..", or that is or may stand for ".git" (in any letter case, with the
// dots, spaces and stream names NTFS drops, as its short name, or with characters HFS+ ignores,
// as core.protectNTFS and core.protectHFS have it). Only paths that git itself never writes, so
// that a real index is read here whole.
bool MayBeRefused(std::string_view path) {
    if (path.find('\\') != std::string_view::npos) {
        return true;
    }
    for (std::size_t start = 0;;) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view name = path.substr(start, slash - start);
        if (name.empty()) {
            return true;
        }
        // Only a name that starts with a dot, a "g" or a character HFS+ could ignore may be
        // taken for ".git".
        const auto first = static_cast<unsigned char>(name[0]);
        if (first == '.' || first == 'g' || first == 'G' || first >= 0x80) {
            if (name == "." || name == "..") {
                return true;
            }
            // Its first ASCII characters in lower case, without what HFS+ could ignore.
            char ascii[5];
            std::size_t n = 0;
            for (std::size_t i = 0; i < name.size() && n < sizeof ascii; ++i) {
                const char c = name[i];
                if (static_cast<unsigned char>(c) < 0x80) {
                    ascii[n++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
                }
            }
            const std::string_view folded(ascii, n);
            if (folded.starts_with("git~") ||
                (folded.starts_with(".git") &&
                 (n == 4 || folded[4] == '.' || folded[4] == ' ' || folded[4] == ':'))) {
                return true;
            }
        }
        if (slash == path.size()) {
            return false;
        }
        start = slash + 1;
    }
}

// git's variable-length number of version 4, as git_decode_varint reads it; length 0 when it
// overflows or runs past end.
std::uint64_t DecodeVarint(const char* p, const char* end, std::size_t& length) {
    length = 0;
    const char* at = p;
    if (at == end) {
        return 0;
    }
    auto c = static_cast<unsigned char>(*at++);
    std::uint64_t value = c & 127;
    while ((c & 128) != 0) {
        value += 1;
        if (value == 0 || (value >> 57) != 0 || at == end) {
            return 0;
        }
        c = static_cast<unsigned char>(*at++);
        value = (value << 7) + (c & 127);
    }
    length = static_cast<std::size_t>(at - p);
    return value;
}

// A decimal number of the cached tree, at most as lax as libgit2's: digits, a minus sign where
// allowed, within 32 bits.
bool ReadNumber(const char*& p, const char* end, bool negativeAllowed, std::int64_t& value) {
    bool negative = false;
    if (negativeAllowed && p != end && *p == '-') {
        negative = true;
        ++p;
    }
    const char* digits = p;
    value = 0;
    while (p != end && *p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        if (value > 0x7fffffff) {
            return false;
        }
        ++p;
    }
    value = negative ? -value : value;
    return p != digits;
}

// The cached tree ("TREE") read as libgit2 reads it, which refuses the index when it is not
// well formed: per tree its path, NUL, its entry count (-1: no object name), a space, its
// number of subtrees, a line feed, the object's name, then the subtrees.
bool TreeCacheIsWellFormed(const char* p, const char* end) {
    std::int64_t pending = 1;
    while (pending > 0) {
        const void* nul = std::memchr(p, '\0', static_cast<std::size_t>(end - p));
        if (nul == nullptr) {
            return false;
        }
        p = static_cast<const char*>(nul) + 1;
        std::int64_t entries = 0;
        std::int64_t subtrees = 0;
        if (!ReadNumber(p, end, true, entries) || p == end || *p++ != ' ' ||
            !ReadNumber(p, end, false, subtrees) || p == end || *p++ != '\n' || entries < -1) {
            return false;
        }
        if (entries >= 0) {
            if (end - p < static_cast<std::ptrdiff_t>(kChecksumSize)) {
                return false;
            }
            p += kChecksumSize;
        }
        pending += subtrees - 1;
        if (pending > end - p) {
            return false;  // each subtree takes bytes
        }
    }
    return p == end;
}

// The entries and extensions between the header and the checksum, as libgit2's parse_index
// reads them; false wherever libgit2 would refuse the index or this reader has doubts.
bool ReadEntries(std::string_view bytes, IndexPaths& out) {
    const std::uint32_t version = Be32(bytes.data() + 4);
    const std::uint32_t count = Be32(bytes.data() + 8);
    if (version < 2 || version > 4) {
        return false;
    }
    const bool compressed = version == 4;
    const char* p = bytes.data() + kHeaderSize;
    const char* const end = bytes.data() + bytes.size() - kChecksumSize;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // offset and length in out.text
    spans.reserve(std::min<std::size_t>(count, bytes.size() / kShortEntryPath));
    // Version 4: the path before, which the next one starts with, in text.
    std::size_t lastOffset = 0;
    std::size_t lastLength = 0;
    std::uint32_t i = 0;
    for (; i < count && p < end; ++i) {
        if (end - p < static_cast<std::ptrdiff_t>(kShortEntryPath)) {
            return false;
        }
        const std::uint16_t flags = Be16(p + 60);
        const std::size_t pathAt = (flags & kExtendedFlag) != 0 ? kLongEntryPath : kShortEntryPath;
        const char* const path = p + pathAt;
        if (path >= end) {
            return false;
        }
        const auto left = static_cast<std::size_t>(end - path);
        std::size_t size = 0;
        const std::size_t offset = out.text.size();
        if (!compressed) {
            const void* nul = std::memchr(path, '\0', left);
            if (nul == nullptr) {
                return false;
            }
            const auto length = static_cast<std::size_t>(static_cast<const char*>(nul) - path);
            if ((flags & kNameMask) != kNameMask && (flags & kNameMask) != length) {
                return false;
            }
            size = (pathAt + length + 8) & ~std::size_t{7};
            out.text.insert(out.text.end(), path, path + length);
        } else {
            std::size_t varintLength = 0;
            const std::uint64_t strip = DecodeVarint(path, end, varintLength);
            if (varintLength == 0 || strip > lastLength) {
                return false;
            }
            const char* const suffix = path + varintLength;
            const void* nul = std::memchr(suffix, '\0', static_cast<std::size_t>(end - suffix));
            if (nul == nullptr) {
                return false;
            }
            const auto suffixLength =
                static_cast<std::size_t>(static_cast<const char*>(nul) - suffix);
            const std::size_t prefix = lastLength - static_cast<std::size_t>(strip);
            if (prefix + suffixLength + 1 > kPathMax) {
                return false;
            }
            size = pathAt + varintLength + suffixLength + 1;
            if (prefix > 0) {
                out.text.resize(offset + prefix);
                std::memcpy(out.text.data() + offset, out.text.data() + lastOffset, prefix);
            }
            out.text.insert(out.text.end(), suffix, suffix + suffixLength);
        }
        if (size > static_cast<std::size_t>(end - p)) {
            return false;
        }
        const std::string_view added(out.text.data() + offset, out.text.size() - offset);
        if (MayBeRefused(added)) {
            return false;
        }
        spans.emplace_back(offset, added.size());
        lastOffset = offset;
        lastLength = added.size();
        p += size;
    }
    if (i != count) {
        return false;
    }
    while (p < end) {
        if (end - p < 8) {
            return false;
        }
        const std::size_t size = Be32(p + 4);
        if (size > static_cast<std::size_t>(end - p) - 8) {
            return false;
        }
        const char* const data = p + 8;
        const std::string_view signature(p, 4);
        if (signature[0] < 'A' || signature[0] > 'Z') {
            return false;  // one git requires its readers to know, which libgit2 does not
        }
        if (signature == "REUC" || signature == "NAME") {
            return false;  // conflicts, rare: libgit2 reads them
        }
        if (signature == "TREE" && !TreeCacheIsWellFormed(data, data + size)) {
            return false;
        }
        p = data + size;
    }
    out.paths.reserve(spans.size());
    for (const auto& [offset, length] : spans) {
        out.paths.emplace_back(out.text.data() + offset, length);
    }
    if (!std::is_sorted(out.paths.begin(), out.paths.end())) {
        std::sort(out.paths.begin(), out.paths.end());
    }
    return true;
}

}  // namespace

std::optional<IndexPaths> ReadIndexPaths(const std::string& indexFile) {
    try {
        const UniqueFd fd(::open(indexFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            return std::nullopt;
        }
        std::string bytes;
        bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
        const std::size_t got = ReadToEnd(fd.get(), indexFile, [&bytes](std::size_t at) {
            if (at == bytes.size()) {
                bytes.resize(bytes.size() * 2);
            }
            return std::pair<char*, std::size_t>(bytes.data() + at, bytes.size() - at);
        });
        bytes.resize(got);
        return IndexPathsOf(bytes);
    } catch (const Failure&) {
        return std::nullopt;
    }
}

std::optional<IndexPaths> IndexPathsOf(std::string_view bytes) {
    if (bytes.size() < kHeaderSize + kChecksumSize || !bytes.starts_with("DIRC") ||
        !ChecksumHolds(bytes)) {
        return std::nullopt;
    }
    IndexPaths paths;
    // Paths are somewhat shorter than their entries.
    paths.text.reserve(bytes.size());
    if (!ReadEntries(bytes, paths)) {
        return std::nullopt;
    }
    return paths;
}

}  // namespace br
