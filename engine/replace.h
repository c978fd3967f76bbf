// The replacement engine: rewrite lines and whole batches of text files.
//
// Everything a front end needs is declared here. The engine knows nothing of windows or command
// lines; a front end builds a ReplaceJob, hands a LogSink, and reports a Failure if one escapes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace br {

// The character set of the texts and files of one run.
enum class Charset {
    Utf8,         // Unicode simple upper-casing, same encoded length only
    Windows1252,  // the 8-bit code page, upper-cased byte by byte
};

// How a rewritten file's lines end.
enum class LineEnds {
    CrLf,  // every line with CR LF, also a last line that had no break
    Keep,  // every line with the break it had (LF, CR LF or a lone CR), a last one without none
};

// A failure that ends a run. The message is for the user, without a final ".".
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The inputs of one run.
struct ReplaceJob {
    std::vector<std::string> files;  // names as listed, processed in order
    std::string findText;            // as typed, not yet upper-cased
    std::string replaceText;         // as typed
    bool wholeWords = false;
    bool makeBackup = false;
    Charset charset = Charset::Utf8;
    bool dryRun = false;  // count and log only: nothing is written, renamed or deleted
    LineEnds lineEnds = LineEnds::CrLf;
    // A file that fails is reported to LogSink::Failed, left as it was, and the run goes on with
    // the next file. Without it the first failure ends the run.
    bool keepGoing = false;
    // With a value, each file with replacements also gets its FileDiff, with this many lines of
    // context around each change, handed to LogSink::Diff after its log line. Without one (the
    // default) no diff is made, at no cost.
    std::optional<std::size_t> diffContext;
    // By index into files: true for a file that is left out (LogSink::SkippedBinary), not
    // failed, when it holds a NUL byte in its first 8 KiB, as for the files a folder walk
    // found (WalkedNames::walked). Files past its end are never left out.
    std::vector<bool> skipBinary = {};
    // Where the run keeps the journal that UndoRun takes it back by (DefaultJournalFolder());
    // empty: none. A run whose journal cannot be written stops, before it changes anything
    // when that is at its start, with "Cannot create file JOURNAL", also when it keeps going.
    std::string journalFolder;
};

// The kinds of line break a text holds.
struct LineBreaks {
    bool lf = false;
    bool crlf = false;
    bool cr = false;  // a CR not followed by LF
    bool operator==(const LineBreaks&) const = default;
};

// One line of a diff, without its line break.
struct DiffLine {
    enum class Kind : std::uint8_t { Context, Removed, Added };
    // A stretch of text: the bytes a replacement removed (in a removed line) or put in (in an
    // added line).
    struct Mark {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool operator==(const Mark&) const = default;
    };
    Kind kind = Kind::Context;
    std::string text;
    std::vector<Mark> marks;  // left to right, none empty
    // The file's last line, without a line break after it (in the version the line belongs to).
    bool noBreak = false;
    bool operator==(const DiffLine&) const = default;
};

// Lines of a file around one or more changed lines, in the unified diff's terms: starts count
// from 1 and, for a side without lines, name the line before.
struct DiffHunk {
    std::size_t oldStart = 0;
    std::size_t oldLines = 0;
    std::size_t newStart = 0;
    std::size_t newLines = 0;
    std::vector<DiffLine> lines;  // context, then each run of changed lines: removed, then added
    bool operator==(const DiffHunk&) const = default;
};

// What a run writes into one file, against what the file held: the changed lines with their
// context, and the change of the line breaks, which is not shown line by line.
struct FileDiff {
    std::vector<DiffHunk> hunks;
    LineBreaks oldBreaks;  // those that ended the file's lines
    LineBreaks newBreaks;  // those written in their place
    // The last line had no break and gets one (CR LF).
    bool breakAddedAtEnd = false;
    bool operator==(const FileDiff&) const = default;
};

// Where a run writes its report, one line at a time. Append throws Failure("Unable to insert a
// line") when the line cannot be taken.
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void Append(std::string_view line) = 0;
    // With ReplaceJob::keepGoing: the file of that name (as listed) failed with message (no final
    // "."), and the run goes on. Appends "NAME - MESSAGE" unless a sink says it otherwise.
    virtual void Failed(std::string_view name, std::string_view message);
    // With ReplaceJob::diffContext: what the file of that name (as listed) gets, right after its
    // log line. Does nothing unless a sink shows it.
    virtual void Diff(std::string_view name, const FileDiff& diff);
    // With ReplaceJob::skipBinary: the file of that name (as listed) was left out as binary, in
    // its turn. Does nothing unless a sink notes it.
    virtual void SkippedBinary(std::string_view name);
};

// Asks a run to stop after the file it is putting in place. Request may be called from any
// thread, and from a signal handler.
class StopRequest {
  public:
    void Request() noexcept { requested_.store(true, std::memory_order_relaxed); }
    bool Requested() const noexcept { return requested_.load(std::memory_order_relaxed); }

  private:
    static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");
    std::atomic<bool> requested_{false};
};

// What a run did with the files of its job.
struct RunSummary {
    std::size_t files = 0;    // in the job
    std::size_t done = 0;     // logged with their number of replacements
    std::size_t failed = 0;   // with keepGoing: reported to LogSink::Failed
    std::size_t skipped = 0;  // left out as binary: reported to LogSink::SkippedBinary
    bool stopped = false;     // ended early by a StopRequest; the files after them are untouched
};

// "Stopped after N of M files", N counting the files done, failed and skipped: what a front end
// says when a run was stopped.
std::string StoppedLine(const RunSummary& summary);

struct RewrittenLine {
    std::string text;
    std::int32_t count = 0;
};

// Replaces every occurrence of upperFind (already upper-cased with UpperCase) in line by
// replaceText, left to right without overlap, ignoring letter case. With wholeWords an occurrence
// is kept as it is when an identifier character (ASCII letter, digit, "_") touches it.
RewrittenLine RewriteLine(std::string_view line, std::string_view upperFind,
                          std::string_view replaceText, bool wholeWords,
                          Charset charset = Charset::Windows1252);

// Upper-cases text without changing its length, so positions carry over to the original.
std::string UpperCase(std::string_view text, Charset charset);

// The backup name of a file: its extension replaced by ".~" and the extension's first two
// characters ("unit1.pas" -> "unit1.~pa", "Makefile" -> "Makefile.~").
std::string BackupNameFor(std::string_view fileName);

// Runs the whole job: every file is read, rewritten and, if anything was replaced, written back
// (after a backup when asked). Stops at the first failure by throwing it (unless the job keeps
// going); what was done before stays done. When stop is requested, the run ends after the file
// being put in place: nothing of a later file is left on disk. Running out of memory or threads
// ends the run as a failure too, also when it keeps going: Failure("Out of memory"), or the
// system's reason why a thread could not start.
RunSummary RunBatch(const ReplaceJob& job, LogSink& log, const StopRequest* stop = nullptr);

// Which files of a folder a run takes in. By default every regular file whose name does not
// start with ".".
struct WalkRules {
    bool hidden = false;  // names starting with "." too
    // Inside a git work tree, leave out what git ignores there: the patterns of the .gitignore
    // files, of info/exclude and of the global excludes file, as libgit2 reads them. A folder
    // git ignores is not walked.
    bool gitIgnores = false;
    // fnmatch(3) patterns for a walked file's path below the walked folder ("src/x.c"; "*" and
    // "?" also match "/"); a pattern without "/" also matches the file's name alone. With any,
    // only files that match one are taken; a pattern starting with "!" leaves out what the rest
    // of it matches.
    std::vector<std::string> globs = {};
};

// The files a folder holds, recursively, for a run over a whole tree. Within each folder the
// files come first, then the folders below it, each sorted by name (byte order), so the order is
// the same from run to run. Symbolic links met on the way are not followed, and a ".git" folder
// is never walked. A folder that cannot be read adds nothing.
std::vector<std::string> FilesBelow(const std::string& folder, const WalkRules& rules);

// A list of names with its folders walked.
struct WalkedNames {
    std::vector<std::string> files;  // the names, each folder replaced by its files
    // For each of files: whether a walk found it. Binary files are left for the run to find
    // (ReplaceJob::skipBinary), which reads them anyway.
    std::vector<bool> walked;
    // What the walks left out, in walk order. Folders end with "/".
    std::vector<std::string> ignoredFiles;
    std::vector<std::string> ignoredFolders;
    std::vector<std::string> unreadableFolders;
};

// Replaces each name that leads to a folder (following a symbolic link) by the files FilesBelow
// gives for it. Other names stay as they are, for the run to take or refuse as always, and so
// does a folder that cannot be opened. A folder met again, by another name or inside a folder
// walked before, adds nothing; a named folder that git ignores adds nothing either. Throws
// Failure when git's rules cannot be read.
WalkedNames WalkFolders(const std::vector<std::string>& names, const WalkRules& rules);

// Whole files for what the front ends read and write besides a run's files: lists of names and
// the settings file.

// The whole contents of the file at path, which may also be a pipe or a terminal. Throws
// Failure("Cannot open file PATH") when it cannot be opened or is a folder, Failure("Cannot read
// file PATH") on a read error.
std::string ReadWholeFile(const std::string& path);
// The same from an open descriptor, such as standard input; displayName names it in failures.
std::string ReadWholeStream(int fd, const std::string& displayName);

// Replaces the file at path by bytes the way a run replaces a file: the name always holds the
// old or the new contents, durably, and the file keeps its permissions, owner and extended
// attributes. A symbolic link is followed and stays a link; a missing file is created. Throws
// Failure("Cannot create file PATH") or Failure("Stream write error"); the file is then as it
// was.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

// A per-user folder of the XDG base directories: $VARIABLE when it is an absolute path, else
// underHome in the home folder ($HOME, else the user's entry in the password database). It may
// not exist yet.
std::string UserFolder(const char* variable, std::string_view underHome);

// Undo of whole runs. Every run that changes files keeps a journal: what it did and, for each
// file it replaced, the version it replaced and the older backup its backup replaced. The
// newest runs are kept, at most 20 of them and at most 1 GiB (whole runs, the oldest go first).

// Where the runs keep their journals: $XDG_STATE_HOME/batchreplace/runs, else
// ~/.local/state/batchreplace/runs.
std::string DefaultJournalFolder();

// A run as its journal keeps it.
struct RunInfo {
    std::uint64_t number = 0;  // grows from run to run
    std::int64_t time = 0;     // when it started, in seconds since 1970
    std::string findText;
    std::string replaceText;
    std::size_t files = 0;  // the files it replaced (a run that was killed: began to replace)
    bool undone = false;
};

// The runs kept in journalFolder, newest first.
std::vector<RunInfo> ListRuns(const std::string& journalFolder);

struct UndoJob {
    std::string journalFolder;
    std::uint64_t run = 0;  // 0: the newest run not yet undone
    // Also put back files changed since the run (what changed them is lost), and undo the run
    // before newer runs over the same files are undone.
    bool force = false;
};

// An undo that changed nothing, because of the files in names.
class UndoRefused : public Failure {
  public:
    UndoRefused(const std::string& message, std::vector<std::string> names)
        : Failure(message), names_(std::move(names)) {}
    const std::vector<std::string>& Names() const { return names_; }

  private:
    std::vector<std::string> names_;
};

// Puts back every file the run replaced, and every backup it made, as it was before the run,
// the newest file first, each the way a run replaces a file, and logs "NAME - restored" for
// each. Before it changes anything it checks that no newer run not undone changed the same
// files (else UndoRefused "Changed later by run M"), that each file still holds what the run
// wrote (else UndoRefused "Changed since run N"), and that it may replace the files (else
// "Cannot create file NAME"). Throws Failure("No run to undo"), ("No run N") or ("Run N is already
// undone"). Returns the run, now undone.
RunInfo UndoRun(const UndoJob& job, LogSink& log);

// Names compared the way the file list and the settings file compare them: equal when of the
// same length and the same apart from the case of the ASCII letters.
constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string AsciiLowerCase(std::string_view text);
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b);

// The characters that end a folder in a file name: "/", and in names written the Windows way
// also "\" and the ":" after a drive letter.
constexpr bool IsFolderSeparator(char32_t c) {
    return c == '/' || c == '\\' || c == ':';
}

// The character set of the user's locale: Windows-1252 when the locale's code set is an 8-bit
// one (ISO-8859-1, CP1252, KOI8-R, ...), else UTF-8, also in the C and POSIX locales. Reads
// LC_CTYPE as set by the program (setlocale).
Charset LocaleCharset();

}  // namespace br
