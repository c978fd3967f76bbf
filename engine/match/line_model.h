// The rewrite of one line on its own, as a model of the run's rules for tests, fuzzing and
// benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "batchreplace/charsets.h"

namespace br {

struct RewrittenLine {
    std::string text;
    std::int32_t count = 0;
};

// Replaces every occurrence of upperFind (already upper-cased with UpperCase) in line by
// replaceText, left to right without overlap, ignoring letter case. With wholeWords an occurrence
// is kept as it is when an identifier character touches it (IdentifierBefore, IdentifierAfter).
// A text to find with a line break is never found, as in a file, whose lines hold none.
RewrittenLine RewriteLine(std::string_view line, std::string_view upperFind,
                          std::string_view replaceText, bool wholeWords,
                          Charset charset = Charset::Windows1252);

}  // namespace br
