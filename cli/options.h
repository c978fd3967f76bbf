// The command line of batchreplace-cli.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/replace.h"

namespace br::cli {

// A command line that cannot be used; what() says why, in one line.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Options {
    br::ReplaceJob job;                  // files holds the FILE arguments only
    std::vector<std::string> fileLists;  // the --files-from arguments, in order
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

// The names in a list file's bytes: one a line, empty lines skipped.
std::vector<std::string> NamesFromList(const std::string& bytes);

}  // namespace br::cli
