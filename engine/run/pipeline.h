// The run's files as a pipeline: one thread reads, checks, searches and writes the new
// versions to their temporary files ahead; the caller's thread takes them in batches, makes each
// batch durable with one flush, then puts its files in place (backup, rename) and logs each one
// strictly in list order, and flushes the folders the batch changed.
//
// The rules of a serial run hold:
// - a file is logged only once it is in place, and after every file before it; a batch's
//   folders are flushed before the next batch starts and before the run ends, so that the end
//   of a run means that every file of it is on disk;
// - a file is put in place only after every file before it was put in place and logged; after
//   a failure no later file is put in place, and their temporary files go;
// - a failure is reported for the first file that fails in list order, with its own message:
//   a file that fails while read ahead is done again, once every file before it is in place;
//   a run that keeps going reports it to the log and goes on with the next file;
// - a run asked to stop ends after the file being put in place;
// - a file that changed after it was read ahead is done again in its turn, as are the files
//   after it, so that an outside change is never overwritten by a stale new version; also when
//   the change came right before the rename (then the file gets the changed version back);
// - reading ahead waits when the file read is one that putting an earlier file in place
//   changes (listed twice, through a link, or an earlier file's backup name).
// The caller's thread is the only one that reports events, so RunEvents need no locking.
//
// The pipeline only schedules: what is done to each file is FileJob's (file_job.h), and a file's
// state on its way is its FileTurn (file_turn.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/base/workers.h"
#include "engine/commit/commit_observer.h"
#include "engine/run/file_job.h"
#include "engine/run/file_turn.h"
#include "engine/run/staged_targets.h"
#include "engine/text/text_file.h"

namespace br {

class Pipeline {
  public:
    // At most this many files are done ahead of the batch, so that open temporary files stay
    // few; more than a batch, so that staging goes on while a whole batch is flushed.
    static constexpr std::size_t kMaxAhead = 256;
    // Files without a new version are handed over this many at a time.
    static constexpr std::size_t kLogBatch = 16;
    // A batch ends at this many new versions, this many bytes of them, or this long after its
    // first file was taken, so that the log keeps moving.
    static constexpr std::size_t kBatchFiles = 128;
    static constexpr std::uint64_t kBatchBytes = 64 << 20;
    static constexpr std::chrono::milliseconds kBatchTime{200};
    // Flushing a new version takes about a millisecond, nearly all of it waiting for the disk,
    // and flushes issued together share the file system's journal commits: this many threads
    // fill those commits, more only wait longer.
    static constexpr std::size_t kFlushers = 16;

    Pipeline(const std::vector<std::string>& names, FileJob& job, RunEvents& events,
             CommitObserver* observer = nullptr);
    // Stops reading ahead; the temporary files of files not put in place go.
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Runs every file to the end, to the first failure, which it throws unless keepGoing, or
    // until stop is requested.
    RunSummary Run(const StopRequest* stop, bool keepGoing);

  private:
    void StartReadingAhead(std::size_t from);
    void StopReadingAhead();
    // After a turn: starts reading ahead again where a redo stopped it; what a thread that
    // cannot start threw.
    std::exception_ptr ResumeReadingAhead();
    void ReadAhead(std::size_t from);
    void ReadAheadFrom(std::size_t from);
    // Waits until no file waiting to be put in place changes what name leads to.
    void WaitUntilSafeToRead(const std::string& name);
    // With mutex_ held: whether a waiting file replaces file; whether any writes at all.
    bool WillChange(FileId file) const;
    bool AnyWrites() const;
    // Moves the files done ahead that come next into batch_: at least one, up to a batch.
    void TakeBatch();
    // Makes the new versions of the batch durable (and the journal with them) before any of
    // them is renamed.
    void MakeDurable();
    // The turn of the file at the front of the batch: done again where needed, admitted, put in
    // place.
    Outcome TakeTurn(FileTurn& turn, bool keepGoing);
    // Takes the file whose turn ended off the batch, which makes room ahead.
    FileTurn TakeFront();
    // Does the file again, now that every file before it is in place; the files of the batch
    // and read ahead after it go.
    void Redo(FileTurn& turn);
    // The files of the batch after its front and those read ahead go.
    void DropAfterFront();
    // Removes names of versions nothing needs any more, on a flusher where one takes it.
    void RemoveLater(std::vector<std::string> names);
    // Runs task on a flusher, or here when none can take it.
    std::future<bool> RunOrDo(const std::function<bool()>& task);
    // Flushes the folders that the batch changed; false when one of them failed.
    bool FlushFolders();

    const std::vector<std::string>& names_;
    FileJob& job_;
    RunEvents& events_;
    CommitObserver* const observer_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<FileTurn> ahead_;
    std::deque<FileTurn> batch_;  // taken, not yet put in place; the front is in its turn
    // What the staged turns of ahead_ and batch_ change: a batch holds at most kBatchFiles of
    // them (and its front once more, done again), ahead_ at most kMaxAhead.
    StagedTargets targets_{kBatchFiles + kMaxAhead + 1};
    bool stop_ = false;           // reading ahead is to end
    bool readerWaits_ = false;    // for a file of the batch to be put in place
    bool readerRunning_ = false;  // still to hand over files
    bool readerGaveUp_ = false;   // ran out of memory: it hands over no more files
    bool reading_ = false;        // reading ahead started, and not stopped since
    // A run that keeps going reads ahead past a failed file: done again in its turn, it mostly
    // fails again and writes nothing, so what was read after it still holds.
    bool keepGoing_ = false;
    Workers reader_{1};
    // Only on the caller's thread: the index of the file in its turn, and what the batch's
    // files left to do once they are in place.
    std::size_t next_ = 0;
    std::set<std::string> touchedFolders_;
    std::vector<std::future<bool>> removals_;
    // Declared last, so ended first: they finish every task before the files they use go.
    Workers flushers_{kFlushers};
};

}  // namespace br
