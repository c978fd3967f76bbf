/*
 * Turns the command line into one Options value, and writes the help text from the same table of
 * options. ParseOptions builds getopt_long's tables from kOptions, then feeds each option it reads
 * to that entry's apply function, which writes into a Parse that lives for this one call. Texts to
 * find and their replacements gather there as pairs and move into the job only after the checks on
 * the whole command line. What cannot be used ends in a UsageError, thrown either while an option
 * is applied or by those later checks. PairsFromText serves --pairs during parsing, while
 * NamesFromList splits the bytes of a name list separately from it.
 */
#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

namespace br::cli {
namespace {

// The command line as it is being read.
struct Parse {
    Options options;
    std::vector<br::TextPair> pairs;  // in order: each --find with its --replace, --pairs files
    // Counts --find options only, while pairs also grows by --pairs files. TakeReplace needs the
    // difference: after "--pairs F" a --replace may still come before the first --find.
    std::size_t finds = 0;
    // An index and not a pointer, because a --pairs file between a --find and its --replace
    // appends to pairs and may move its elements. It also tells a missing --replace from an empty
    // one, as both leave replace as "".
    std::optional<std::size_t> open;   // the pair of a --find still without its --replace
    std::optional<std::string> early;  // a --replace before the first --find, for it
};

enum class Value { None, Required, Optional };

// One entry feeds the getopt tables, the lookup by code, the error texts and the help, so these
// cannot disagree. apply is a plain function pointer, so the lambdas in the table must capture
// nothing.
struct OptionSpec {
    const char* name;  // the long name, without "--"
    // Letters must be unique, since SpecForCode takes the first match. They must not be '?' or
    // ':', which ParseOptions reads as getopt_long's error results.
    char shortName;    // 0: none
    Value value;
    // Null for Value::None. HelpText reads it for the other two kinds, so an entry with a value
    // needs one.
    const char* valueName;  // how the help calls the value
    const char* help;       // one line or more: --help wraps it
    // Takes the option in; value is null for an option without one (or an optional value left
    // out). Throws UsageError for a value it cannot use.
    void (*apply)(Parse& parse, const char* value);
};

br::Charset ParseCharset(std::string_view name) {
    if (const std::optional<br::Charset> charset = br::Charset::Named(name)) {
        return *charset;
    }
    throw UsageError("unknown encoding '" + std::string(name) + "'");
}

// The match is exact, so "CRLF" in capitals is refused.
br::LineEnds ParseLineEnds(std::string_view name) {
    if (name == "crlf") {
        return br::LineEnds::CrLf;
    }
    if (name == "keep") {
        return br::LineEnds::Keep;
    }
    throw UsageError("unknown line ends '" + std::string(name) + "' (crlf or keep)");
}

// Takes decimal digits only: from_chars accepts no sign for an unsigned type and skips no spaces,
// so "-1", "+3" and " 3" all stop at the first character and are refused.
std::size_t ParseContext(std::string_view lines) {
    std::size_t n = 0;
    const auto [end, error] = std::from_chars(lines.data(), lines.data() + lines.size(), n);
    // The empty text needs its own test, because there the end reached is also the end of the
    // text. On overflow from_chars still moves past all the digits, so a huge number passes here
    // and becomes SIZE_MAX below, while the same digits followed by "x" are refused.
    if (lines.empty() || end != lines.data() + lines.size()) {
        throw UsageError("invalid context length '" + std::string(lines) + "'");
    }
    // More lines than a file can hold show it whole, as the most a file can hold does.
    return error == std::errc::result_out_of_range ? SIZE_MAX : n;
}

ColorWhen ParseColorWhen(std::string_view when) {
    if (when == "auto") {
        return ColorWhen::Auto;
    }
    if (when == "always") {
        return ColorWhen::Always;
    }
    if (when == "never") {
        return ColorWhen::Never;
    }
    throw UsageError("unknown --color value '" + std::string(when) + "' (auto, always or never)");
}

std::uint64_t ParseRun(std::string_view text) {
    std::uint64_t run = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), run);
    if (error != std::errc() || end != text.data() + text.size() || run == 0) {
        throw UsageError("invalid run '" + std::string(text) + "' (a number from --runs)");
    }
    return run;
}

// Starts a new pair, which either takes the waiting early replacement at once or stays open for
// the next --replace. For "--replace b --find a" the pair becomes {a, b} and open stays unset; for
// "--find a" alone, open holds its index.
void TakeFind(Parse& p, const char* find) {
    if (p.open) {
        // At most one pair may be open, otherwise the next --replace would not know where it
        // belongs.
        throw UsageError("--find '" + p.pairs[*p.open].find + "' has no --replace");
    }
    p.pairs.push_back({find, ""});
    ++p.finds;
    if (p.early) {
        p.pairs.back().replace = std::move(*p.early);
        p.early.reset();
    } else {
        p.open = p.pairs.size() - 1;
    }
}

// Fills the open pair if there is one. Otherwise the text is kept only when no --find has come yet
// and none is waiting, so "--replace x --replace y" and "--find a --replace b --replace c" both
// throw at their last option.
void TakeReplace(Parse& p, const char* replace) {
    if (p.open) {
        p.pairs[*p.open].replace = replace;
        p.open.reset();
    } else if (p.finds == 0 && !p.early) {
        p.early = replace;  // one pair may be given in either order
    } else {
        throw UsageError(std::string("--replace '") + replace + "' has no --find");
    }
}

// Reads the file at the moment its option is met, which places its pairs in command-line order. A
// file that fails to load therefore stops the parse even if --help comes later.
void TakePairsFile(Parse& p, const char* name) {
    std::string bytes;
    try {
        bytes = br::ReadWholeFile(name);
    } catch (const br::Failure& failure) {
        // Rethrown as a UsageError, so a caller of ParseOptions sees an unreadable pairs file like
        // other mistakes on the command line.
        throw UsageError(failure.what());
    }
    for (br::TextPair& pair : PairsFromText(bytes, name)) {
        p.pairs.push_back(std::move(pair));
    }
}

// Every option, in the order --help shows them. An option is one entry here.
constexpr OptionSpec kOptions[] = {
    {"find", 0, Value::Required, "TEXT",
     "the text to find (may be empty: then nothing is found); may be repeated, each --find "
     "with the --replace after it, all pairs searched in one pass",
     TakeFind},
    {"replace", 0, Value::Required, "TEXT", "the replacement, inserted as given (may be empty)",
     TakeReplace},
    {"pairs", 0, Value::Required, "FILE",
     "also replace the pairs in FILE, one a line: the text to find, a tab, the replacement",
     TakePairsFile},
    {"case-sensitive", 's', Value::None, nullptr,
     "only occurrences with exactly the letter case of the text to find",
     [](Parse& p, const char*) { p.options.job.caseSensitive = true; }},
    {"preserve-case", 0, Value::None, nullptr,
     "each replacement takes the case of the occurrence it replaces: lower, UPPER or "
     "Capitalized (any other mix: as typed)",
     [](Parse& p, const char*) { p.options.job.preserveCase = true; }},
    {"regex", 'r', Value::None, nullptr,
     "each text to find is a regular expression (PCRE2, Perl's syntax), matched in each line "
     "on its own; a replacement may use $1, ${1}, ${name}, $0 (the whole match) and $$ (\"$\")",
     [](Parse& p, const char*) { p.options.job.regex = true; }},
    {"whole-words", 'w', Value::None, nullptr,
     "replace only where no letter, digit or \"_\" touches the occurrence",
     [](Parse& p, const char*) { p.options.job.wholeWords = true; }},
    {"backup", 'b', Value::None, nullptr, "keep each changed file's previous version as NAME.~EX",
     [](Parse& p, const char*) { p.options.job.makeBackup = true; }},
    {"encoding", 'e', Value::Required, "SET",
     "character set of the files and texts: utf-8, any 8-bit set by its name (windows-1251, "
     "iso-8859-15, koi8-r, cp866, ...), utf-16 (byte order by the file's mark), or auto (each "
     "file's own: its byte order mark, else utf-8 when valid, else the locale's 8-bit set); "
     "default: the locale's. The texts' bytes are taken as given, except for utf-16 and auto: "
     "then they are in the locale's set and converted for each file",
     [](Parse& p, const char* v) { p.options.job.charset = ParseCharset(v); }},
    {"line-ends", 0, Value::Required, "MODE",
     "how the lines of a rewritten file end: crlf (the default) every line with CR LF; keep "
     "each line with the break it had (LF, CR LF or CR), so that only replaced text changes",
     [](Parse& p, const char* v) { p.options.job.lineEnds = ParseLineEnds(v); }},
    {"interactive", 'i', Value::None, nullptr,
     "show each occurrence on the terminal and ask: y replace it, n leave it, a this and the "
     "rest of the file, d none of the rest of the file, q stop (what was answered is written), "
     "? help; answers come from the terminal (/dev/tty), so LIST may be standard input",
     [](Parse& p, const char*) { p.options.interactive = true; }},
    {"dry-run", 'n', Value::None, nullptr, "report what would be replaced, change nothing",
     [](Parse& p, const char*) { p.options.job.dryRun = true; }},
    {"diff", 0, Value::None, nullptr,
     "after each changed file's line, a unified diff of its changes",
     [](Parse& p, const char*) {
         // Sets the default only if no context was asked for yet, so "-U 5 --diff" and "--diff -U
         // 5" both end with 5.
         if (!p.options.job.diffContext) {
             p.options.job.diffContext = 3;
         }
     }},
    {"unified", 'U', Value::Required, "N",
     "N lines of context in diffs instead of 3; implies --diff",
     [](Parse& p, const char* v) { p.options.job.diffContext = ParseContext(v); }},
    // WHEN is required: with an optional one, "--color never" would take "never" for a FILE.
    {"color", 0, Value::Required, "WHEN",
     "colour diffs: auto (the default: on a terminal, unless NO_COLOR is set), always or never",
     [](Parse& p, const char* v) { p.options.color = ParseColorWhen(v); }},
    {"files-from", 0, Value::Required, "LIST",
     "also process the names in LIST, after the FILE arguments",
     [](Parse& p, const char* v) { p.options.fileLists.emplace_back(v); }},
    {"null", '0', Value::None, nullptr,
     "the names in every LIST end with a NUL byte, not a line feed (find -print0, "
     "git ls-files -z)",
     [](Parse& p, const char*) { p.options.nulSeparatedLists = true; }},
    {"hidden", 0, Value::None, nullptr,
     "walk hidden files and folders too (names starting with \".\")",
     [](Parse& p, const char*) { p.options.walk.hidden = true; }},
    {"no-ignore", 0, Value::None, nullptr,
     "walk the files git ignores too (.gitignore, .git/info/exclude, the global excludes file)",
     [](Parse& p, const char*) { p.options.walk.gitIgnores = false; }},
    {"glob", 'g', Value::Required, "GLOB",
     "walk only the files whose path below the FOLDER matches GLOB, as rg -g takes it "
     "(\"*.pas\", \"src/**/*.{c,h}\"); \"!GLOB\" leaves them out; may be repeated, the last "
     "match decides; named FILEs are always taken",
     [](Parse& p, const char* v) { p.options.walk.globs.emplace_back(v); }},
    {"binary", 0, Value::None, nullptr,
     "walk binary files too (a NUL byte in the first 8 KiB); the run takes them as any FILE",
     [](Parse& p, const char*) { p.options.skipBinary = false; }},
    {"no-limits", 0, Value::None, nullptr,
     "take files of any number of lines and any line length (by default more than 16368 "
     "lines or a line of 4096 bytes refuse a file); a file of more than 256 MiB is then refused "
     "with \"File too large\"",
     [](Parse& p, const char*) { p.options.job.noLimits = true; }},
    {"keep-going", 'k', Value::None, nullptr,
     "a file that fails does not stop the run: its message goes to standard error and the run "
     "goes on",
     [](Parse& p, const char*) { p.options.job.keepGoing = true; }},
    {"verbose", 'v', Value::None, nullptr,
     "name each file and folder a walk left out, and with --encoding auto or utf-16 the set each "
     "file was taken in",
     [](Parse& p, const char*) { p.options.verbose = true; }},
    {"no-journal", 0, Value::None, nullptr, "keep no journal of the run (it cannot be undone then)",
     [](Parse& p, const char*) { p.options.noJournal = true; }},
    {"undo", 0, Value::Optional, "RUN",
     "put back every file and backup of the newest run (or of RUN, a number from --runs) as it "
     "was before; a file changed since is not touched",
     [](Parse& p, const char* v) {
         p.options.undo = true;
         // A plain --undo has no value here, even when a word follows it, since getopt_long takes
         // an optional value only after "=". ParseOptions picks that word up from the files later.
         if (v != nullptr) {
             p.options.undoJob.run = ParseRun(v);
         }
     }},
    {"force", 0, Value::None, nullptr,
     "with --undo: put back files changed since the run too, and undo a run before the newer "
     "runs over its files",
     [](Parse& p, const char*) { p.options.undoJob.force = true; }},
    {"yes", 'y', Value::None, nullptr,
     "with --undo: do not ask first (on a terminal it names the run and asks)",
     [](Parse& p, const char*) { p.options.yes = true; }},
    {"runs", 0, Value::None, nullptr, "list the runs that --undo can take back, newest first",
     [](Parse& p, const char*) { p.options.listRuns = true; }},
    {"help", 'h', Value::None, nullptr, "show this help and exit",
     [](Parse& p, const char*) { p.options.help = true; }},
    {"version", 'V', Value::None, nullptr, "show the version and exit",
     [](Parse& p, const char*) { p.options.version = true; }},
};

// getopt_long's code for the option at index i of kOptions; short options keep their letter.
constexpr int kFirstLongCode = 0x100;

// getopt_long's code for an argument that is no option: a FILE.
constexpr int kFileCode = 1;

// Long codes are an index plus 0x100, above the value of any option letter, so the two ranges
// cannot meet: --case-sensitive arrives as 0x103 and -s as 's', and both give entry 3. Code 0
// would match the first entry without a letter, but getopt_long returns 0 only for long options
// with a flag pointer, and ParseOptions sets none.
const OptionSpec& SpecForCode(int code) {
    if (code >= kFirstLongCode) {
        return kOptions[code - kFirstLongCode];
    }
    for (const OptionSpec& spec : kOptions) {
        if (spec.shortName == code) {
            return spec;
        }
    }
    throw UsageError("invalid option -- '" + std::string(1, static_cast<char>(code)) + "'");
}

// The reason getopt_long refused word (the argument it stopped at), in GNU's words.
std::string GetoptError(int result, int optionCode, std::string_view word) {
    const bool missingValue = result == ':';
    // getopt_long leaves the option's code in optopt when it knew the long option but its value
    // was missing or not allowed. It leaves 0 when the name itself could not be settled, which is
    // the last case below.
    if (optionCode >= kFirstLongCode) {
        const std::string name = std::string("--") + kOptions[optionCode - kFirstLongCode].name;
        return "option '" + name +
               (missingValue ? "' requires an argument" : "' doesn't allow an argument");
    }
    // A short option is named by its letter alone, because word may be a bundle such as "-sxw", or
    // the argument before it.
    if (optionCode != 0) {
        const std::string letter(1, static_cast<char>(optionCode));
        return (missingValue ? "option requires an argument -- '" : "invalid option -- '") +
               letter + "'";
    }
    // A long option that names none of ours, or more than one.
    const std::string_view given = word.substr(0, word.find('='));
    std::string possibilities;
    // Repeats getopt_long's prefix match to tell unknown from ambiguous. For "--no=1", given is
    // "--no", and the names starting with "no" are listed in table order: '--no-ignore'
    // '--no-limits' '--no-journal'.
    for (const OptionSpec& spec : kOptions) {
        if (std::string_view(spec.name).starts_with(given.substr(2))) {
            possibilities += std::string(" '--") + spec.name + "'";
        }
    }
    if (possibilities.empty()) {
        return "unrecognized option '" + std::string(given) + "'";
    }
    return "option '" + std::string(given) + "' is ambiguous; possibilities:" + possibilities;
}

}  // namespace

// Works in three stages: build getopt's tables, read all arguments, then check how the options go
// together. The checks wait for the end so that the order of the options does not matter to them.
// getopt_long keeps its position in process-wide variables, so two calls must not run at the same
// time.
Options ParseOptions(int argc, const char* const* argv, br::Charset defaultCharset) {
    Parse parse;
    parse.options.job.charset = defaultCharset;
    // --encoding changes only charset; this one keeps the default, as the texts come from the
    // command line in that set.
    parse.options.job.textCharset = defaultCharset;

    // "-": FILE arguments come back in their place (whatever POSIXLY_CORRECT says), so they keep
    // their order among the options; ":": a missing value is told apart from an unknown option.
    std::string shortOptions = "-:";
    std::vector<option> longOptions;
    for (int i = 0; const OptionSpec& spec : kOptions) {
        const int hasArg = spec.value == Value::None       ? no_argument
                           : spec.value == Value::Required ? required_argument
                                                           : optional_argument;
        // The code carries the entry's index in kOptions, which SpecForCode and GetoptError
        // subtract again, so i must advance once for each entry, with or without a letter.
        longOptions.push_back({spec.name, hasArg, nullptr, kFirstLongCode + i++});
        if (spec.shortName != 0) {
            // With the present table the string becomes "-:srwbe:inU:0g:kvyhV"; a colon after a
            // letter means it needs a value.
            shortOptions += spec.shortName;
            shortOptions += spec.value == Value::None       ? ""
                            : spec.value == Value::Required ? ":"
                                                            : "::";
        }
    }
    // getopt_long finds the end of the table by an entry of zeros.
    longOptions.push_back({});

    // getopt_long neither writes the strings nor, in this mode, reorders the arguments.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(const_cast<char*>(argv[i]));
    }
    args.push_back(nullptr);
    optind = 0;  // start afresh, also when parsing a second command line
    opterr = 0;  // the reasons are ours to report
    for (;;) {
        const int code =
            getopt_long(argc, args.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (code == -1) {
            break;
        }
        if (code == kFileCode) {
            parse.options.job.files.emplace_back(optarg);
        } else if (code == '?' || code == ':') {
            // For a long option optind has already moved past the word, so the one before it is
            // the word at fault. Inside a bundle of short options it may not have moved, but
            // GetoptError does not use the word then.
            throw UsageError(GetoptError(code, optopt, args[optind - 1]));
        } else {
            // optarg is null when the option came without a value, which is what apply expects.
            SpecForCode(code).apply(parse, optarg);
        }
    }
    // After "--": files only.
    for (int i = optind; i < argc; ++i) {
        parse.options.job.files.emplace_back(argv[i]);
    }

    // Leaves before the checks, so --help needs no --find. Errors thrown while reading the
    // arguments still come first.
    if (parse.options.help || parse.options.version) {
        return parse.options;
    }
    Options& o = parse.options;
    if (o.undo || o.listRuns) {
        // "--undo RUN" as well as "--undo=RUN".
        if (o.undo && o.undoJob.run == 0 && o.job.files.size() == 1) {
            o.undoJob.run = ParseRun(o.job.files[0]);
            o.job.files.clear();
        }
        // An open --find needs no test of its own, as its pair is already in pairs.
        if (!parse.pairs.empty() || parse.early || !o.job.files.empty() || !o.fileLists.empty() ||
            (o.undo && o.listRuns)) {
            throw UsageError(std::string(o.undo ? "--undo" : "--runs") +
                             " takes no texts, files or other run");
        }
        if (o.interactive) {
            throw UsageError(std::string("--interactive does not go with ") +
                             (o.undo ? "--undo" : "--runs"));
        }
        return parse.options;
    }
    // Commands with --undo have returned above, so a --force or --yes seen from here on stands
    // without it.
    if (o.undoJob.force) {
        throw UsageError("--force goes with --undo");
    }
    if (o.yes) {
        throw UsageError("--yes goes with --undo");
    }
    // Comes first because the code below uses pairs.front(). A --pairs file with only empty lines
    // ends here too, as does a lone --replace.
    if (parse.pairs.empty()) {
        throw UsageError("--find is required");
    }
    if (parse.open) {
        throw UsageError(parse.pairs.size() == 1
                             ? "--replace is required"
                             : "--find '" + parse.pairs[*parse.open].find + "' has no --replace");
    }
    // TakeFind uses up an early replacement, so one left over means that the pairs came from
    // --pairs files alone.
    if (parse.early) {
        throw UsageError("--replace '" + *parse.early + "' has no --find");
    }
    if (o.interactive && o.job.dryRun) {
        throw UsageError("--interactive does not go with --dry-run");
    }
    if (o.job.caseSensitive && o.job.preserveCase) {
        throw UsageError("--preserve-case does not go with --case-sensitive");
    }
    // The job holds the first pair apart from the rest: of three pairs, the second and third go to
    // morePairs. The texts are moved out, so messages that quote parse.pairs must come before
    // this, and RegexProblem, which reads the job, after it.
    o.job.findText = std::move(parse.pairs.front().find);
    o.job.replaceText = std::move(parse.pairs.front().replace);
    o.job.morePairs.assign(std::make_move_iterator(parse.pairs.begin() + 1),
                           std::make_move_iterator(parse.pairs.end()));
    if (const std::string problem = br::RegexProblem(o.job); !problem.empty()) {
        throw UsageError(problem);
    }
    // A command without any name is a mistake; an empty LIST is a run over nothing, as
    // `find ... | batchreplace-cli --files-from -` needs when find finds nothing.
    if (parse.options.job.files.empty() && parse.options.fileLists.empty()) {
        throw UsageError("no files: give a FILE or --files-from LIST");
    }
    return parse.options;
}

std::string HelpText() {
    std::string text =
        "Usage: batchreplace-cli --find TEXT --replace TEXT [OPTION]... [--] [FOLDER|FILE]...\n"
        "  or:  batchreplace-cli --undo[=RUN] [--force] [--yes]\n"
        "  or:  batchreplace-cli --runs\n"
        "\n"
        "Replaces every occurrence of TEXT, found without regard to letter case (with -s\n"
        "in its exact case), in the files below each FOLDER, in each FILE, and then in\n"
        "each file named in LIST (one name a line, \"-\" for standard input), in that\n"
        "order. Several pairs are searched in one pass: the leftmost occurrence first,\n"
        "at one place the longest text to find, then the pair listed first; replaced\n"
        "text is never searched again, so two texts can swap. A FOLDER's files are\n"
        "taken sorted by name, a folder's files before its folders; files git ignores\n"
        "(unless it tracks them), hidden and binary files and backups (NAME.~EX) are left\n"
        "out. Files with at least one replacement are written back with CR LF line ends\n"
        "(or their own, with --line-ends keep); the others are not touched.\n"
        "\n"
        "  batchreplace-cli --find unit --replace module -w -g '*.pas' src\n"
        "\n";
    // Each option's help starts in this column and is wrapped at spaces to fit in kWidth.
    constexpr std::size_t kHelpColumn = 25;
    constexpr std::size_t kWidth = 80;
    for (const OptionSpec& spec : kOptions) {
        std::string line = spec.shortName != 0 ? std::string("  -") + spec.shortName + ", --"
                                               : std::string("      --");
        line += spec.name;
        if (spec.value == Value::Required) {
            line += std::string(" ") + spec.valueName;
        } else if (spec.value == Value::Optional) {
            line += std::string("[=") + spec.valueName + "]";
        }
        std::string_view help = spec.help;
        while (!help.empty()) {
            // Breaks the row when fewer than two spaces would separate it from the help column.
            // The longest label now, "      --files-from LIST", has 23 characters and just stays.
            // A row that already holds a piece of help is past the column, so the same test also
            // starts each continuation row.
            if (line.size() + 2 > kHelpColumn) {
                text += line + '\n';
                line.clear();
            }
            line.resize(kHelpColumn, ' ');
            std::size_t end = help.size();
            // Rows hold at most 79 characters, so 54 remain for help text. A longer rest is cut at
            // the last space at or before position 54; without such a space rfind gives npos, and
            // min puts the whole rest on one long row.
            if (kHelpColumn + end >= kWidth) {
                end = std::min(help.rfind(' ', kWidth - 1 - kHelpColumn), help.size());
            }
            line += help.substr(0, end);
            // Drops the space at the cut as well, so the next row does not begin with it.
            help.remove_prefix(std::min(end + 1, help.size()));
        }
        // The loop writes a row only when it starts another, so the last one is still to be added.
        text += line + '\n';
    }
    text +=
        "\n"
        "Prints \"TEXT->REPLACEMENT\" for each pair, then \"NAME - N replacement(s)\" for\n"
        "each file.\n"
        "Each run that changes files keeps a journal for --undo in\n"
        "$XDG_STATE_HOME/batchreplace/runs (~/.local/state/batchreplace/runs), the last 20\n"
        "runs or 1 GiB of them.\n"
        "Exit status: 0 done (also stopped by q of --interactive), 1 a file failed (the\n"
        "run stops there, or with -k goes on), 2 wrong usage (also --interactive without\n"
        "a terminal).\n";
    return text;
}

std::vector<br::TextPair> PairsFromText(std::string_view bytes, std::string_view fileName) {
    std::vector<br::TextPair> pairs;
    for (std::size_t number = 1; !bytes.empty(); ++number) {
        // A last line without a line feed ends at the end of the bytes.
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        // Only the first tab separates: "a\tb\tc" gives "a" and "b\tc", and "a\t" gives an empty
        // replacement. Spaces around the tab belong to the texts.
        const std::size_t tab = line.find('\t');
        const std::string where = std::string(fileName) + ":" + std::to_string(number) + ": ";
        if (tab == std::string_view::npos) {
            throw UsageError(where + "no tab between the text to find and its replacement");
        }
        // Stricter than --find, which takes an empty text.
        if (tab == 0) {
            throw UsageError(where + "empty text to find");
        }
        pairs.push_back({std::string(line.substr(0, tab)), std::string(line.substr(tab + 1))});
    }
    return pairs;
}

std::vector<std::string> NamesFromList(std::string_view bytes, char separator) {
    std::vector<std::string> names;
    // At most one a separator and one more: no room grown twice over for a long list.
    names.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), separator)) + 1);
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find(separator), bytes.size());
        std::string_view name = bytes.substr(0, end);
        // The CR goes only when a line feed really followed it. "a\r\nb\r" gives "a" and "b\r", as
        // a CR may be part of a file name; with NUL as separator it is kept for the same reason.
        if (separator == '\n' && end < bytes.size() && name.ends_with('\r')) {
            name.remove_suffix(1);
        }
        if (!name.empty()) {
            names.emplace_back(name);
        }
        // Steps over the separator too, except after a last name without one, where end + 1 would
        // pass the end of the bytes.
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    return names;
}

}  // namespace br::cli
