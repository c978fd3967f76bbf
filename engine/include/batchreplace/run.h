// One run: its job, the events it reports, how it is stopped, and what it did.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "batchreplace/charsets.h"
#include "batchreplace/diff.h"
#include "batchreplace/failure.h"

namespace br {

// How a rewritten file's lines end.
enum class LineEnds {
    CrLf,  // every line with CR LF, also a last line that had no break
    Keep,  // every line with the break it had (LF, CR LF or a lone CR), a last one without none
};

// A text to find and the text that replaces it, both as typed.
struct TextPair {
    std::string find;
    std::string replace;
    bool operator==(const TextPair&) const = default;
};

class OccurrenceChooser;

// The inputs of one run.
struct ReplaceJob {
    std::vector<std::string> files;  // names as listed, processed in order
    std::string findText;            // as typed, not yet upper-cased
    std::string replaceText;         // as typed
    // Further pairs after findText->replaceText, all searched in one pass over each line: the
    // leftmost occurrence of any pair is replaced first; where several occur at one place, the
    // longest text to find that may be taken there wins, then the one listed first. Replaced
    // text is never searched again.
    std::vector<TextPair> morePairs = {};
    bool wholeWords = false;
    // Only occurrences with exactly the case of the text to find; without it letter case is
    // ignored by the character set's upper-casing.
    bool caseSensitive = false;
    // Each replacement takes the case form of the occurrence it replaces (lower, upper,
    // capitalized, else as typed).
    bool preserveCase = false;
    // Each text to find is a regular expression in PCRE2's syntax, and each replacement a
    // template with $1, ${1}, ${name}, $0 and $$ (CheckRegexes tells what is wrong with them).
    bool regex = false;
    bool makeBackup = false;
    Charset charset = Charset::Utf8;
    // With Charset::Utf16 and Charset::Auto: the set findText and replaceText are in, converted
    // for each file. Otherwise the texts are in charset.
    Charset textCharset = Charset::Utf8;
    bool dryRun = false;  // count and log only: nothing is written, renamed or deleted
    LineEnds lineEnds = LineEnds::CrLf;
    // Read files of any number of lines and any line length, instead of refusing those of more
    // than 16368 lines ("List index out of bounds") or with a line of 4096 bytes ("Line too
    // long"); a file whose text is larger than 256 MiB is then refused with "File too large".
    bool noLimits = false;
    // A file that fails is reported to RunEvents::FileFailed, left as it was, and the run goes on
    // with the next file. Without it the first failure ends the run.
    bool keepGoing = false;
    // With a value, each file with replacements also gets its FileDiff, with this many lines of
    // context around each change, handed to RunEvents::Diff after its FileDone. Without one (the
    // default) no diff is made, at no cost.
    std::optional<std::size_t> diffContext;
    // By index into files: true for a file that is left out (RunEvents::FileSkipped), not
    // failed, when it holds a NUL byte in its first 8 KiB, as for the files a folder walk
    // found (WalkedNames::walked). Files past its end are never left out.
    std::vector<bool> skipBinary = {};
    // Where the run keeps the journal that UndoRun takes it back by (DefaultJournalFolder());
    // empty: none. A run whose journal cannot be written stops, before it changes anything
    // when that is at its start, with "Cannot create file JOURNAL", also when it keeps going.
    std::string journalFolder;
    // When not null: asked, for each file with occurrences, which of them the run replaces (an
    // interactive run, a preview's choices). Such a run does its files one at a time, in list
    // order, on the caller's thread: each file is read in its turn, after every file before it
    // is in place and logged, and nothing is read ahead.
    OccurrenceChooser* chooser = nullptr;
};

// One occurrence of a file as a chooser is shown it.
struct ShownOccurrence {
    std::size_t begin = 0;  // bytes [begin, end) of FileToChoose::text
    std::size_t end = 0;
    std::size_t line = 0;     // the line it is in, from 1, lines cut at LF
    std::size_t pair = 0;     // the pair found, 0 for findText->replaceText, then morePairs'
    std::string replacement;  // what the run writes in its place
};

// A file with at least one occurrence, as read in its turn.
struct FileToChoose {
    std::size_t index = 0;  // in ReplaceJob::files
    std::string_view name;  // as listed
    // The file's text as the run searches it: its bytes up to an end-of-file mark, in the run's
    // character set (UTF-8 for a file read as UTF-16).
    std::string_view text;
    std::span<const ShownOccurrence> occurrences;  // in order, none overlapping
    // The file was shown before in this run and changed on disk since: this is its new text.
    bool again = false;
    // The set text is in: the run's, the file's own with Charset::Auto, UTF-8 for UTF-16.
    Charset charset = Charset::Utf8;
};

// What a chooser decided for one file.
struct Choice {
    std::vector<bool> chosen;  // chosen[i] for occurrences[i]; past its end: not chosen
    // The file is not written and is logged as SkipReason::ChangedSincePreview (a preview's
    // choices that no longer fit the file).
    bool leaveOut = false;
    // The run stops once this file is in place (as a StopRequest would): no later file is read,
    // and the run counts as stopped (RunSummary::stopped, RunEvents::Stopped), also after its
    // last file.
    bool stopAfter = false;
};

// Decides, file by file, which occurrences a run replaces. Called on the caller's thread, in
// list order, once per file with occurrences (after the checks that the file can be written),
// and once more for a file that changed on disk after it was shown (FileToChoose::again): a file
// is never written by a choice made on another text. Also asked in a dry run, whose counts are
// then those chosen. A file with none chosen is left untouched and logged with 0 replacements.
// It may throw Failure, which ends the run as an event does (also one that keeps going), after
// the files before it and before anything of this file is written.
class OccurrenceChooser {
  public:
    virtual ~OccurrenceChooser() = default;
    virtual Choice Choose(const FileToChoose& file) = 0;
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
    std::size_t failed = 0;   // with keepGoing: reported to RunEvents::FileFailed
    std::size_t skipped = 0;  // left out: reported to RunEvents::FileSkipped
    bool stopped = false;     // ended early by a StopRequest; the files after them are untouched
};

// What a run starts with: the data of its log's header.
struct RunStart {
    std::string_view findText;
    std::string_view replaceText;
    bool dryRun = false;
    std::size_t files = 0;                     // in the job
    std::span<const TextPair> morePairs = {};  // after the first, in order
    bool caseSensitive = false;
    bool preserveCase = false;
    bool regex = false;
};

// Why a file was left out of a run, in its turn, without failing.
enum class SkipReason {
    Binary,  // a NUL byte in its first 8 KiB (ReplaceJob::skipBinary)
    // ReplaceJob::chooser left it out (Choice::leaveOut): it changed since it was shown.
    ChangedSincePreview,
};

struct RunInfo;  // batchreplace/undo.h

// What a run (RunBatch) or an undo (UndoRun) reports as it goes: typed events, each in order
// on the thread that called it, so an implementation needs no locking. Every event does nothing
// unless an implementation says otherwise; LogSink (batchreplace/log_lines.h) writes them as
// the log's lines. An event may throw Failure, as Failure("Unable to insert a line") from a log
// that cannot take a line: the run ends there with it, after the file reported is in place,
// and no later file is touched.
class RunEvents {
  public:
    virtual ~RunEvents() = default;
    // A run begins, before its first file.
    virtual void Started(const RunStart& run);
    // With Charset::Auto or Charset::Utf16: the set the file of that name (as listed) was taken
    // in, right before its FileDone.
    virtual void FileCharset(std::string_view name, Charset charset);
    // The file of that name (as listed) is done with count replacements: in place when count is
    // not 0 (a dry run: as it would be), untouched otherwise.
    virtual void FileDone(std::string_view name, std::size_t count);
    // With ReplaceJob::keepGoing: the file of that name (as listed) failed with message (no
    // final "."), is left as it was, and the run goes on.
    virtual void FileFailed(std::string_view name, std::string_view message);
    // The file of that name (as listed) was left out, in its turn, for reason.
    virtual void FileSkipped(std::string_view name, SkipReason reason);
    // With ReplaceJob::diffContext: what the file of that name (as listed) changes, right after
    // its FileDone, for a file with replacements.
    virtual void Diff(std::string_view name, const FileDiff& diff);
    // The files reported so far are in place (in a dry run: done) and the run goes on with
    // later ones, after each batch of files and each file of a run with a chooser: a log that
    // holds its lines back hands them on here, and may throw as any event may.
    virtual void FilesReported();
    // The run was ended by its StopRequest, once everything it did is on disk, as the summary
    // that RunBatch then returns says.
    virtual void Stopped(const RunSummary& summary);
    // An undo of run begins, after its checks and before it puts back the first file.
    virtual void UndoStarted(const RunInfo& run);
    // The undo put back what the run did to the file of that name (as the run listed it): the
    // file, its backup, or both.
    virtual void Restored(std::string_view name);
};

// The backup name of a file: its extension replaced by ".~" and the extension's first two
// characters ("unit1.pas" -> "unit1.~pa", "Makefile" -> "Makefile.~").
std::string BackupNameFor(std::string_view fileName);

// Runs the whole job: every file is read, rewritten and, if anything was replaced, written back
// (after a backup when asked), and reported to events in the order of the list, each once it
// is in place. Stops at the first failure by throwing it (unless the job keeps going); what was
// done before stays done. When stop is requested, the run ends after the file being put in
// place: nothing of a later file is left on disk. Running out of memory or threads ends the run
// as a failure too, also when it keeps going: Failure("Out of memory"), or the system's reason
// why a thread could not start.
// What is wrong with a job's regular expressions (ReplaceJob::regex), for the user, before any
// file is read: a pattern that does not compile (the library's reason and the offset in the
// pattern) or a replacement that names a group its pattern lacks. Empty when nothing is.
std::string RegexProblem(const ReplaceJob& job);

RunSummary RunBatch(const ReplaceJob& job, RunEvents& events, const StopRequest* stop = nullptr);

}  // namespace br
