// The command line of batchreplace-cli.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/replace.h"

namespace br::cli {

inline constexpr const char* kUsage =
    "Usage: batchreplace-cli --find TEXT --replace TEXT [--whole-words] [--backup]\n"
    "                        [--encoding utf-8|windows-1252] [--dry-run]\n"
    "                        [--files-from LIST] [--] [FILE...]\n"
    "\n"
    "Replaces every occurrence of TEXT, found without regard to letter case, in each FILE and\n"
    "then in each file named in LIST (one name a line, \"-\" for standard input). Files with at\n"
    "least one replacement are written back with CR LF line ends; the others are not touched.\n"
    "\n"
    "  --find TEXT        the text to find (may be empty: then nothing is found)\n"
    "  --replace TEXT     the replacement, inserted exactly as given (may be empty)\n"
    "  --whole-words      replace only where no letter, digit or \"_\" touches the occurrence\n"
    "  --backup           keep each changed file's previous version as NAME.~EX\n"
    "  --encoding SET     character set of the files and texts: utf-8 or windows-1252\n"
    "                     (default: the locale's; the texts' bytes are taken as given)\n"
    "  --dry-run          report what would be replaced, change nothing\n"
    "  --files-from LIST  also process the names in LIST, after the FILE arguments\n"
    "  --help             show this help\n"
    "\n"
    "Prints \"TEXT->REPLACEMENT\", then \"NAME - N replacement(s)\" for each file.\n"
    "Exit status: 0 done, 1 a file failed (the run stops there), 2 wrong usage.\n";

// A command line that cannot be used; what() says why.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Options {
    br::ReplaceJob job;                  // files holds the FILE arguments only
    std::vector<std::string> fileLists;  // the --files-from arguments, in order
    bool help = false;
};

// Parses argv[1..argc). defaultCharset applies when --encoding is not given.
Options ParseOptions(int argc, const char* const* argv, br::Charset defaultCharset);

// The names in a list file's bytes: one a line, empty lines skipped.
std::vector<std::string> NamesFromList(const std::string& bytes);

}  // namespace br::cli
