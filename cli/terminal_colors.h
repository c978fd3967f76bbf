// The terminal attributes (SGR) that the CLI colours its output with: git's colours for a
// diff, and inverse video for the bytes that a replacement changes.
#pragma once

#include <string_view>

namespace br::cli {

inline constexpr std::string_view kBold = "\x1b[1m";
inline constexpr std::string_view kCyan = "\x1b[36m";
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kGreen = "\x1b[32m";
inline constexpr std::string_view kInverse = "\x1b[7m";
inline constexpr std::string_view kInverseOff = "\x1b[27m";
inline constexpr std::string_view kReset = "\x1b[m";

}  // namespace br::cli
