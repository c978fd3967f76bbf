// A file's diff as batchreplace-cli prints it: a unified diff, optionally in colour.
#pragma once

#include <string>
#include <string_view>

#include "batchreplace/replace.h"
#include "cli/options.h"

namespace br::cli {

// Whether the diff gets colours: Auto only on a terminal, and not when NO_COLOR is set (to
// anything but an empty text; noColor is its value, null when unset).
bool UseColor(ColorWhen when, bool toTerminal, const char* noColor);

struct DiffStyle {
    // Removed lines red, added ones green, and the bytes a replacement took out or put in
    // inverted.
    bool color = false;
    // The name and the lines escaped for a terminal (EscapeForTerminal), tabs kept.
    bool escaped = false;
};

// The diff of the file of that name (as listed), lines ending in "\n": a line naming a change
// of line ends, "--- a/NAME", "+++ b/NAME", then the hunks.
std::string DiffText(std::string_view name, const FileDiff& diff, DiffStyle style);

}  // namespace br::cli
