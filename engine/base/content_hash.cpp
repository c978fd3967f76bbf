/*
 * Computes 128-bit XXH3 hashes and turns them to and from hex text. HashOfFile feeds a regular
 * file through a Hasher in pieces of at most 64 KiB, so its buffer does not grow with the file. A
 * failed open or read gives nullopt, not an exception.
 */
#include "engine/base/content_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <utility>
#include <vector>

#include "engine/base/read_to_end.h"
#include "engine/base/unique_fd.h"

namespace br {

std::string ContentHash::Hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(32, '0');
    for (int i = 0; i < 16; ++i) {
        // Filled from the right, lowest four bits first: a high of 0x1f puts "f" at 15 and "1" at
        // 14.
        hex[15 - i] = kDigits[(high >> (4 * i)) & 15];
        hex[31 - i] = kDigits[(low >> (4 * i)) & 15];
    }
    return hex;
}

std::optional<ContentHash> ContentHash::FromHex(std::string_view hex) {
    if (hex.size() != 32) {
        return std::nullopt;
    }
    ContentHash hash;
    for (std::size_t i = 0; i < 32; ++i) {
        const char c = hex[i];
        // Upper-case digits are refused, as Hex never writes them.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        std::uint64_t& half = i < 16 ? hash.high : hash.low;
        half = (half << 4) | static_cast<std::uint64_t>(digit);
    }
    return hash;
}

Hasher::Hasher() : state_(XXH3_createState()) {
    if (state_ == nullptr) {
        throw std::bad_alloc();
    }
    XXH3_128bits_reset(state_);
}

Hasher::~Hasher() {
    XXH3_freeState(state_);
}

void Hasher::Update(std::string_view bytes) {
    XXH3_128bits_update(state_, bytes.data(), bytes.size());
}

// Leaves the state as it is, so more bytes can be added afterwards.
ContentHash Hasher::Digest() const {
    const XXH128_hash_t digest = XXH3_128bits_digest(state_);
    return {digest.high64, digest.low64};
}

std::optional<HashedFile> HashOfFile(const std::string& path) {
    // O_NONBLOCK keeps the open of a pipe without a writer from waiting, so that the type check is
    // reached.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    // A device or a pipe in a file's place is no version of it, and may never end.
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    Hasher hasher;
    std::vector<char> buffer(1 << 16);
    std::size_t hashed = 0;
    try {
        // Each piece is hashed when the next read asks for room.
        const std::size_t size = ReadToEnd(fd.get(), path, [&](std::size_t got) {
            // Each read starts at the front of buffer, so the piece before it must be hashed
            // first. With full reads, a file of 100000 bytes brings got = 0, 65536 and 100000,
            // which hash 0, 65536 and 34464 bytes.
            hasher.Update({buffer.data(), got - hashed});
            hashed = got;
            return std::pair<char*, std::size_t>(buffer.data(), buffer.size());
        });
        hasher.Update({buffer.data(), size - hashed});
        return HashedFile{hasher.Digest(), size};
    } catch (const Failure&) {
        return std::nullopt;
    }
}

}  // namespace br
