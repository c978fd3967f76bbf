// The run's files as a pipeline: one thread reads, checks, searches and writes the new
// versions to their temporary files ahead; Flusher threads flush them; the caller's thread puts
// each file in place (backup, rename, folder flush) and logs it strictly in list order.
//
// The rules of a serial run hold:
// - a file is logged only once it is durably in place, and after every file before it;
// - a file is put in place only after every file before it was put in place and logged; after
//   a failure no later file is put in place, and their temporary files go;
// - a failure is reported for the first file that fails in list order, with its own message:
//   a file that fails while read ahead is done again, once every file before it is in place;
//   a run that keeps going reports it to the log and goes on with the next file;
// - a run asked to stop ends after the file being put in place;
// - a file that changed after it was read ahead is done again in its turn, as are the files
//   after it, so that an outside change is never overwritten by a stale new version;
// - reading ahead waits when the file read is one that putting an earlier file in place
//   changes (listed twice, through a link, or an earlier file's backup name).
// The caller's thread is the only one that logs, so a LogSink needs no locking.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/content_hash.h"
#include "engine/flusher.h"
#include "engine/journal.h"
#include "engine/replace.h"
#include "engine/safe_write.h"
#include "engine/text_file.h"

namespace br {

// One file of the run, read and done with.
struct FinishedFile {
    std::string name;  // as listed, for the log
    std::size_t count = 0;
    std::string targetName;              // where the new version goes; set when there is one
    std::unique_ptr<StagedFile> staged;  // the new version; null when nothing is written
    HashedFile written;                  // what the new version holds
    HashedFile replaced;                 // what the version it replaces holds, for the journal
    std::size_t journalEntry = 0;        // where the run's journal keeps that; 0: nowhere
    std::string backup;                  // empty without backup
    // The files that putting this one in place replaces: the target and any old backup.
    FileId target;
    FileStamp read;  // the file as it was read
    FileId oldBackup;
    bool hasOldBackup = false;
    std::optional<FileDiff> diff;  // made while the file's bytes were at hand, when asked
    bool binary = false;  // left out as binary (ReplaceJob::skipBinary): not logged, not written
};

// What the run does with each file; the pipeline decides when, and on which thread.
class FileWork {
  public:
    virtual ~FileWork() = default;
    // Reads, checks and searches the file at index in the list and writes its new version to a
    // temporary file, ahead of its turn.
    virtual FinishedFile Step(std::size_t index, const std::string& name) = 0;
    // The file once more, in its turn: every file before it is done.
    virtual FinishedFile StepAgain(std::size_t index, const std::string& name) = 0;
    // In its turn: true when what the files before it did makes the file need doing again.
    virtual bool NeedsAgain(const FinishedFile& file) const = 0;
    // In its turn, right before the file is put in place: throws the failure that the files
    // before it decide.
    virtual void Admit(const FinishedFile& file) = 0;
    // The file is in place (in a dry run: would be).
    virtual void Done(const FinishedFile& file) = 0;
};

class Pipeline {
  public:
    // At most this many files are done ahead, so that open temporary files stay few.
    static constexpr std::size_t kMaxAhead = 64;
    // Files without a new version are handed over this many at a time.
    static constexpr std::size_t kLogBatch = 16;

    // journal, when not null, is the run's: each file kept in it is durable there before the
    // file is put in place.
    Pipeline(const std::vector<std::string>& names, FileWork& work, LogSink& log,
             RunJournal* journal = nullptr);
    // Stops reading ahead; the temporary files of files not put in place go.
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Runs every file to the end, to the first failure, which it throws unless keepGoing, or
    // until stop is requested.
    RunSummary Run(const StopRequest* stop, bool keepGoing);

  private:
    struct Done {
        FinishedFile file;
        std::future<bool> flushed;
        std::exception_ptr error;
    };

    // Ends the time of the file being put in place (set by Take) when it goes.
    class Current {
      public:
        explicit Current(Pipeline& pipeline) : pipeline_(pipeline) {}
        ~Current();
        Current(const Current&) = delete;
        Current& operator=(const Current&) = delete;

      private:
        Pipeline& pipeline_;
    };

    void StartReadingAhead(std::size_t from);
    void StopReadingAhead();
    void ReadAhead(std::size_t from);
    void ReadAheadFrom(std::size_t from);
    // Waits until no file waiting to be put in place changes what name leads to.
    void WaitUntilSafeToRead(const std::string& name);
    // With mutex_ held: whether a waiting file replaces file; whether any writes at all.
    bool WillChange(FileId file) const;
    bool AnyWrites() const;
    // The next file done ahead, which becomes the one being put in place.
    void Take(Done& into);
    void Flush(Done& done);
    // Does the file at index again, now that every file before it is in place.
    void Redo(std::size_t index, Done& done);
    void PutInPlace(Done& done);

    const std::vector<std::string>& names_;
    FileWork& work_;
    LogSink& log_;
    RunJournal* journal_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Done> ahead_;
    const Done* current_ = nullptr;  // being put in place
    bool stop_ = false;
    bool readerGaveUp_ = false;  // ran out of memory: it hands over no more files
    std::thread reader_;
    // Declared last, so ended first: its threads finish every flush before the staged files
    // they use go.
    Flusher flusher_;
};

}  // namespace br
