// A file's contents in 128 bits (XXH3-128), to tell later whether a file still holds the version
// a run wrote. Not for security: it sees accidental change, not a forged file.
#pragma once

#include <xxhash.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/commit/safe_write.h"

namespace br {

struct ContentHash {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const ContentHash&) const = default;

    // 32 lower-case hex digits.
    std::string Hex() const;
    static std::optional<ContentHash> FromHex(std::string_view hex);
};

// Bytes hashed as they go by, in as many pieces as they come.
class Hasher {
  public:
    Hasher();
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    void Update(std::string_view bytes);
    ContentHash Digest() const;

  private:
    XXH3_state_t* state_;
};

// Writes on to out and hashes and counts what it writes.
class HashingSink : public ByteSink {
  public:
    explicit HashingSink(ByteSink& out) : out_(out) {}
    void Write(std::string_view bytes) override {
        out_.Write(bytes);
        hasher_.Update(bytes);
        size_ += bytes.size();
    }
    ContentHash Digest() const { return hasher_.Digest(); }
    std::uint64_t Size() const { return size_; }

  private:
    ByteSink& out_;
    Hasher hasher_;
    std::uint64_t size_ = 0;
};

// What a file holds now, with its size; nullopt when it is missing, cannot be read, or is no
// regular file.
struct HashedFile {
    ContentHash hash;
    std::uint64_t size = 0;
    bool operator==(const HashedFile&) const = default;
};
std::optional<HashedFile> HashOfFile(const std::string& path);

}  // namespace br
