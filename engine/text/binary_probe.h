// Which files count as binary: git's and ripgrep's rule.
#pragma once

#include <cstddef>
#include <string>

namespace br {

// How far into a file a NUL byte makes it binary.
inline constexpr std::size_t kBinaryProbe = 8192;

// Whether the file at path holds a NUL byte in its first kBinaryProbe bytes. A file that cannot
// be read is none: the run reports it. A symbolic link is not followed.
bool StartsBinary(const std::string& path);

}  // namespace br
