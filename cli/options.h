// The command line of batchreplace-cli.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "batchreplace/replace.h"

namespace br::cli {

// A command line that cannot be used; what() says why, in one line.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// When a diff gets colours.
enum class ColorWhen { Auto, Always, Never };

struct Options {
    br::ReplaceJob job;                  // files holds the FILE arguments only
    std::vector<std::string> fileLists;  // the --files-from arguments, in order
    bool nulSeparatedLists = false;      // --null: names in a LIST end with NUL, not LF
    ColorWhen color = ColorWhen::Auto;   // for the diffs that job.diffContext asks for
    // How FOLDER arguments and LIST entries are walked.
    br::WalkRules walk = {.hidden = false, .gitIgnores = true};
    // -i: ask on the terminal about each occurrence (the job's chooser is set at the run).
    bool interactive = false;
    bool skipBinary = true;  // leave out the walked files that are binary
    bool verbose = false;    // name what a walk left out
    bool noJournal = false;  // --no-journal: the run keeps no journal for --undo
    bool undo = false;       // --undo[=RUN]: undo a run instead of making one
    br::UndoJob undoJob;     // its run (0: the newest) and --force
    bool yes = false;        // --yes: undo without asking, also on a terminal
    bool listRuns = false;   // --runs: list the runs kept for --undo
    bool help = false;
    bool version = false;
};

// Parses argv[1..argc) by the GNU conventions (getopt_long): long options with "=VALUE" or the
// next argument as value, unambiguous abbreviations of them, bundled short options, and "--"
// ending the options. FILE arguments may stand before, between and after options and keep their
// order; "-" is a FILE. defaultCharset applies when --encoding is not given.
Options ParseOptions(int argc, const char* const* argv, br::Charset defaultCharset);

// What --help prints.
std::string HelpText();

// The pairs in a --pairs file's bytes: one a line, FIND, a tab, then REPLACE (which may hold
// further tabs); a CR before the LF is dropped and empty lines are skipped. Throws UsageError
// "FILE:LINE: ..." for a line without a tab or with an empty text to find.
std::vector<br::TextPair> PairsFromText(std::string_view bytes, std::string_view fileName);

// The names in a list file's bytes, each ended by separator (the last may lack it), empty ones
// skipped. With a line feed as separator one carriage return before it is dropped too, so that
// lists written with CR LF line ends work.
std::vector<std::string> NamesFromList(std::string_view bytes, char separator);

}  // namespace br::cli
