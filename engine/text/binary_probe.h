// Which files count as binary: git's and ripgrep's rule.
#pragma once

#include <cstddef>
#include <string>

#include "engine/text/text_file.h"

namespace br {

// How far into a file a NUL byte makes it binary.
inline constexpr std::size_t kBinaryProbe = 8192;

// Whether the file at path holds a NUL byte in its first kBinaryProbe bytes. A file that cannot
// be read is none: the run reports it. A symbolic link is not followed.
bool StartsBinary(const std::string& path);

// The same for a file read as text, from what the reader holds: its text has no NUL byte, but
// the bytes after an end-of-file mark may (every PNG has the mark at byte 6 of its signature).
// A tail that can no longer be read is none: the run reports it when it copies it.
bool StartsBinary(const TextBytes& read);

}  // namespace br
