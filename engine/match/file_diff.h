// The diff of a file's rewrite, made from the occurrences the rewrite replaces: each changed
// line is one old line against the lines its new text makes, so no general diff is needed.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/match/matcher.h"

namespace br {

// What rewriting text writes, as a diff with context lines around each change: each of matches
// (in order, none across a line break) replaced by what replacement gives for it. The lines are cut
// at LF and keep their breaks; how lineEnds changes them is told in the diff's breaks.
FileDiff DiffRewrite(std::string_view text, const std::vector<Match>& matches,
                     const Replacement& replacement, std::size_t context, LineEnds lineEnds);

}  // namespace br
