// The diff of a file's rewrite, made from the occurrences the rewrite replaces: each changed
// line is one old line against the lines its new text makes, so no general diff is needed.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "batchreplace/replace.h"

namespace br {

// What rewriting text writes, as a diff with context lines around each change: each occurrence
// at positions (in order, findSize bytes each, none across a line break) replaced by
// replaceText. The lines are cut at LF and keep their breaks; how lineEnds changes them is
// told in the diff's breaks.
FileDiff DiffRewrite(std::string_view text, const std::vector<std::size_t>& positions,
                     std::size_t findSize, std::string_view replaceText, std::size_t context,
                     LineEnds lineEnds);

}  // namespace br
