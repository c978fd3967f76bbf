// A diff's lines, made in a file's character set, in the terminal's.
#pragma once

#include "batchreplace/replace.h"

namespace br::cli {

// The diff with each line's text converted from the file's set to the terminal's, its marks
// moved with the text. A stretch that does not convert stays as it was, for the terminal's
// escaping to show.
FileDiff InTerminalCharset(const FileDiff& diff, Charset file, Charset terminal);

}  // namespace br::cli
