// The command of batchreplace-cli that does what a run of the window does, for "Copy as command
// line": a run turned into a script.
#pragma once

#include <cstddef>
#include <string>

#include "batchreplace/replace.h"

namespace br {

// Up to this many files go on the command line itself; more are listed to it by printf, one
// NUL-ended name each, which any name survives and no limit on arguments stops.
inline constexpr std::size_t kMostFileArguments = 8;

// A command for a POSIX shell, every word quoted by ShellQuoted, that runs job with
// batchreplace-cli: its texts (every pair), its switches, its character set, and its files in
// order. A relative name is taken from the current folder, as the run takes it. The text is
// plain UTF-8 whatever bytes the names and texts hold, without a final line feed, so that a
// paste waits for Enter. Left out: skipBinary and walks, which
// the window's runs do not use.
std::string CommandLineOf(const ReplaceJob& job);

}  // namespace br
