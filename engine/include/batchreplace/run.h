// One run: its job, where it reports, how it is stopped, and what it did.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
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
    // Read files of any number of lines and any line length, instead of refusing those of more
    // than 16368 lines ("List index out of bounds") or with a line of 4096 bytes ("Line too
    // long"); a file whose text is larger than 256 MiB is then refused with "File too large".
    bool noLimits = false;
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

}  // namespace br
