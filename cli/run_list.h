// The runs kept for --undo as batchreplace-cli shows them: in --runs and before an undo asks.
#pragma once

#include <string>
#include <string_view>

#include "batchreplace/replace.h"

namespace br::cli {

// text, in the run's character set, in the locale's (LC_CTYPE) instead: what a terminal shows.
// A character the locale's set lacks becomes a look-alike or "?", as iconv's //TRANSLIT does.
std::string InLocaleCharset(std::string_view text, Charset charset);

// "12  2026-12-22 21:40:05  2 files  unit->module  in /home/me/src  (undone)": the number, when
// it started (local time), the files it replaced, its texts and the folder that holds those
// files. For a terminal the texts are in the locale's character set, else as the run had them.
std::string RunLine(const RunInfo& run, bool forTerminal);

}  // namespace br::cli
