// The run's files as a pipeline: a few staging threads read, check, search and write the new
// versions to their temporary files ahead, each taking the next few files of the list, and start
// each new version's flush as soon as it is written; the files are handed over in list order,
// in runs. The caller's thread takes them in batches, waits for each batch to be durable (the
// new versions and the journal's kept versions flushed together), then puts its files in place
// (backup, rename) and logs each one strictly in list order, and flushes the folders the batch
// changed with the journal's lines for them. Meanwhile the journal keeps the previous versions
// of the files handed over after the batch, so that their batch finds them durable.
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
//   changes (listed twice, through a link, or an earlier file's backup name); a file read while
//   an earlier one was still being staged is checked against it when it is handed over, and
//   done again in its turn when that earlier file changes it.
// The caller's thread is the only one that reports events, so RunEvents need no locking.
//
// The pipeline only schedules: what is done to each file is FileJob's (file_job.h), and a file's
// state on its way is its FileTurn (file_turn.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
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
    // At most this many new versions are done ahead of the batch, so that open temporary files
    // stay few; more than a batch, so that staging goes on while a whole batch is flushed.
    static constexpr std::size_t kMaxAhead = 256;
    // And at most this many files in all: a file without a new version holds little, and the
    // staging threads go on while a batch of them is put in place and logged.
    static constexpr std::size_t kMaxFilesAhead = 4096;
    // Files without a new version are handed over this many at a time.
    static constexpr std::size_t kLogBatch = 16;
    // A dry run's staging thread claims up to this many files at a time, one of a run that
    // writes up to kWriteClaim.
    static constexpr std::size_t kDryClaim = 16;
    static constexpr std::size_t kWriteClaim = 8;
    // A batch ends at this many new versions, this many bytes of them, or this long after its
    // first file was taken, so that the log keeps moving.
    static constexpr std::size_t kBatchFiles = 128;
    static constexpr std::uint64_t kBatchBytes = 64 << 20;
    static constexpr std::chrono::milliseconds kBatchTime{200};
    // A batch that holds a new version and has taken every file handed over also ends at this
    // many files: where new versions are few among many files, these are put in place and
    // logged while the staging threads go on, instead of after them.
    static constexpr std::size_t kEarlyBatch = 512;
    // Flushing a new version takes about a millisecond, nearly all of it waiting for the disk,
    // and flushes issued together share the file system's journal commits: this many threads
    // fill those commits, more only wait longer.
    static constexpr std::size_t kFlushers = 16;
    // Staging threads: as many as the cores, up to this many (more only contend for the lock
    // and the disk).
    static constexpr std::size_t kMostStagers = 8;
    static std::size_t Stagers();
    // Descriptors the run may hold at once: a temporary file and its folder for each new version
    // ahead and in the batch, and those of the readers, the flushers and the journal. Room for
    // them is made before the first thread starts (descriptor_table.h).
    static constexpr std::size_t kDescriptors = 1024;
    static_assert(2 * (kMaxAhead + kBatchFiles + kMostStagers * kWriteClaim + 1) + 2 * kFlushers +
                      64 <=
                  kDescriptors);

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
    // One staging thread: claims the next few files until there are none or reading ahead is
    // to end.
    void ReadAhead(FileJob::Staging& staging);
    void ReadAheadLoop(FileJob::Staging& staging);
    // Waits until no file before first waiting to be put in place changes what the files of the
    // claim from first (count of them) lead to. Returns the first file not yet handed over then:
    // the files from there on, the claim's own earlier ones among them, are checked against each
    // file of the claim when it is handed over; nothing once reading ahead is to stop. For a
    // claim that found it may wait.
    std::optional<std::size_t> WaitUntilSafeToRead(std::size_t first, std::size_t count);
    // With mutex_ held: whether an earlier file not yet handed over may change file (one being
    // staged now, or staged and waiting for a file before it); any such file, for a name that
    // led to none.
    bool EarlierMayChange(std::size_t index, bool exists, const FileId& file) const;
    // With mutex_ held: whether a file handed over from from up to turn's own index changes what
    // turn read.
    bool ReadTooEarly(const FileTurn& turn, std::size_t from) const;
    // With mutex_ held: hands over the staged files that come next in list order; true when the
    // caller's thread has work worth waking for.
    bool HandOver();
    // With mutex_ held: starts the flushes of the files handed over since the last start, all
    // at once, so that they reach the disk together.
    void StartFlushes();
    // With mutex_ held, reading ahead stopped: the files being staged and not handed over go.
    void DropUnhanded();
    // With mutex_ held: the slot of file index.
    std::size_t Slot(std::size_t index) const { return index % ahead_.size(); }
    // Moves the files done ahead that come next into batch_: at least one, up to a batch.
    void TakeBatch();
    // Whether a batch ends at turn, and nothing after it is kept ahead.
    bool EndsBatch(const FileTurn& turn) const;
    // Makes the new versions of the batch durable (and the journal with them) before any of
    // them is renamed.
    void MakeDurable();
    // While the batch is put in place: keeps the previous versions of the files handed over
    // after it in the journal (in list order, as the undo takes them; none after a failed
    // file, whose redo may drop them) and makes them durable, on a flusher, so that their
    // batch finds them kept and their journal's flushes are not in its way.
    void KeepAhead();
    // Before the files that KeepAhead keeps are taken or dropped.
    void WaitForKeptAhead();
    // The turn of the file at the front of the batch: done again where needed, admitted, put in
    // place.
    Outcome TakeTurn(FileTurn& turn, bool keepGoing);
    // Takes the file whose turn ended off the batch, which makes room ahead.
    FileTurn TakeFront();
    // Does the file again, now that every file before it is in place; the files of the batch
    // and read ahead after it go.
    void Redo(FileTurn& turn);
    // The files of the batch after its front and those read ahead go; whether one of them is
    // staged.
    void DropAfterFront();
    bool StagedAfterFront();
    // Removes names of versions nothing needs any more, on a flusher where one takes it.
    void RemoveLater(std::vector<std::string> names);
    // Runs task on one of workers, or here when none can take it.
    static std::future<bool> RunOrDo(Workers& workers, const std::function<bool()>& task);
    // Flushes the folders that the batch changed; false when one of them failed.
    bool FlushFolders();

    const std::vector<std::string>& names_;
    FileJob& job_;
    RunEvents& events_;
    CommitObserver* const observer_;

    std::mutex mutex_;
    std::condition_variable changed_;  // for the staging threads
    std::condition_variable arrived_;  // for the caller's thread
    // The files read ahead (at most kMaxFilesAhead, and no more than the list holds), file i in
    // slot i % their number: handed over [taken_, handed_), being
    // staged or staged out of order [handed_, claimed_). Made once: handing a file over
    // allocates nothing.
    struct Ahead {
        FileTurn turn;
        bool done = false;     // staged (or failed), not necessarily handed over
        bool idKnown = false;  // id is what the file's name led to before it was read
        FileId id;
        std::size_t checkFrom = 0;  // the first file not handed over when it was read
    };
    std::vector<Ahead> ahead_;
    // What each file handed over changes, by slot, kept until the file a ring later comes: only
    // where changesAny_ is set (it has a new version).
    struct Changes {
        FileId read;
        std::optional<FileId> older;
    };
    std::vector<Changes> changes_;
    // Flags by slot that the scans over the files between two indices look at first, so that
    // they pass over the many files of no concern without touching their turns: mayChange_, a
    // file not handed over that is being staged or has a new version, which may change a later
    // one; changesAny_, a file handed over with a new version.
    std::vector<std::uint8_t> mayChange_;
    std::vector<std::uint8_t> changesAny_;
    // New versions handed over whose flushes are to start, together once there are kFlushers
    // (flushes issued one by one each wait for the disk's cache on their own), or with the
    // batch that takes them.
    std::vector<StagedFile*> unflushed_;
    std::size_t taken_ = 0;
    std::size_t handed_ = 0;
    std::size_t claimed_ = 0;
    std::size_t claimEnd_ = 0;    // no file from here on is staged: a failure ends the run there
    std::deque<FileTurn> batch_;  // taken, not yet put in place; the front is in its turn
    // What the staged turns handed over and in batch_ change: a batch holds at most kBatchFiles
    // of them (and its front once more, done again), the files ahead at most kMaxAhead and those
    // that each staging thread took before there were as many.
    StagedTargets targets_{kBatchFiles + kMaxAhead + kMostStagers + 1};
    std::size_t stagedAhead_ = 0;     // new versions done ahead and not taken
    bool stop_ = false;               // reading ahead is to end
    std::size_t readersWait_ = 0;     // for an earlier file to be put in place
    std::size_t orderWaits_ = 0;      // for an earlier file to be handed over
    std::size_t roomWaits_ = 0;       // staging threads waiting for room ahead
    std::size_t readersRunning_ = 0;  // staging tasks still to hand over files
    bool readerGaveUp_ = false;       // ran out of memory: no more files are handed over
    bool callerWaits_ = false;        // the caller's thread waits for files
    bool callerIdle_ = false;         // and has none to put in place
    bool reading_ = false;            // reading ahead started, and not stopped since
    // A run that keeps going reads ahead past a failed file: done again in its turn, it mostly
    // fails again and writes nothing, so what was read after it still holds.
    bool keepGoing_ = false;
    std::vector<std::unique_ptr<FileJob::Staging>> stagings_;  // one per staging thread
    Workers readers_;
    // Only on the caller's thread: the index of the file in its turn, and what the batch's
    // files left to do once they are in place.
    std::size_t next_ = 0;
    std::set<std::string> touchedFolders_;
    std::vector<std::future<bool>> removals_;
    std::future<bool> keptAhead_;
    // Declared last, so ended first: they finish every task before the files they use go. The
    // new versions' flushes started as they are staged have threads of their own, so that the
    // batch's tasks do not queue behind those of the files read ahead.
    Workers flushers_{kFlushers};
    Workers eagerFlushers_{kFlushers};
    std::atomic<bool> flushersStarted_{false};  // eagerFlushers_, at the first new version
};

}  // namespace br
