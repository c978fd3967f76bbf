// Small random numbers for generated test cases, the same every run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace br::test {

class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::size_t Below(std::size_t n) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>((state_ >> 33) % n);
    }

  private:
    std::uint64_t state_;
};

}  // namespace br::test
