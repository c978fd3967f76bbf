// The journal a run writes as it goes, so that the whole run can be undone: what the run did and,
// for each file it replaces, the version it replaces and the older backup its backup replaces.
// A file is kept, and flushed, before any new version of its batch is put in place (while the
// batch before it is put in place, or with its own batch), so that the journal holds every
// change that exists, also after a run that was killed. Files kept that are not put in
// place after all stay in the journal without being placed; an undo leaves them alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/base/content_hash.h"
#include "engine/base/unique_fd.h"
#include "engine/commit/writable.h"
#include "engine/journal/journal_format.h"

namespace br {

// The journal could not be written: the run ends, also when it would keep going after a file
// that failed, since nothing it does later could be undone.
class JournalFailure : public Failure {
  public:
    using Failure::Failure;
};

class RunJournal {
  public:
    // Starts the journal of a run of job in folder (made when missing). Throws
    // JournalFailure("Cannot create file JOURNAL").
    RunJournal(const std::string& folder, const ReplaceJob& job);
    // A journal that put no file in place goes, with its folder; after one that did, the oldest
    // runs beyond what is kept go (set aside here, removed by a process of their own).
    ~RunJournal();
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    // Keeps target's present version (which holds replaced), and the file at backup that the
    // run's backup of it would replace, for the new version (written) that is to take target's
    // place. name is as listed. Returns the entry's number; throws JournalFailure. Any thread.
    std::size_t Keep(const std::string& name, const std::string& target, const std::string& backup,
                     const HashedFile& replaced, const HashedFile& written);
    // Makes the entries up to entry durable, with one flush for all that were kept meanwhile.
    // False when that failed. Any thread.
    bool Sync(std::size_t entry);
    // Makes the run's own folder durable in the folder of runs, as the first Sync does: ahead
    // of it, while the first files are staged. False when that failed. Any thread.
    bool SyncFolder();
    // Before entry's file is put in place: throws JournalFailure unless entry is durable (0: a
    // file that could not be kept).
    void CheckDurable(std::size_t entry);
    // Keeping a file failed with message, on a thread that cannot throw it: CheckDurable throws
    // it for that file (entry 0).
    void Fail(const std::string& message);
    // The entry's new version is in place, with that time of modification.
    void Placed(std::size_t entry, std::int64_t modifiedNs);
    // Makes the placed lines so far durable: with the flush of the folders they were placed in,
    // so that a run cut off after is found by them. False when that failed. Any thread.
    bool SyncPlaced();

    const std::string& Path() const { return journalPath_; }

  private:
    // Appends a line, with mutex_ held.
    void Append(const std::string& line);
    // Keeps the file at path as into: a link where the journal is on path's file system, else
    // a copy (a reflink where the file system has them), which goes to copies to be flushed.
    // None when path is missing. Adds the disk space it takes to bytes.
    KeptVersion KeepVersion(const std::string& path, const std::string& into, std::uint64_t& bytes,
                            std::vector<UniqueFd>& copies);

    std::string folder_;
    UniqueFd runsLock_;  // shared with other runs, never with an undo (LockRuns)
    std::string runFolder_;
    std::string journalPath_;
    UniqueFd runFolderFd_;
    UniqueFd journal_;

    std::mutex keepMutex_;  // one Keep at a time: the entries' numbers follow one another
    std::mutex mutex_;      // the lines and the entries
    std::vector<UniqueFd> unsyncedCopies_;
    std::size_t entries_ = 0;  // changed under both locks
    std::size_t placed_ = 0;

    std::mutex syncMutex_;    // one flush at a time; the others wait and find theirs done
    std::size_t synced_ = 0;  // entries durable, under mutex_
    bool syncFailed_ = false;
    // The disk space of the versions kept, for the run's recorded size, under mutex_.
    std::uint64_t keptBytes_ = 0;
    CanonicalNames canonical_;   // the entries' names, under keepMutex_
    std::string failure_;        // why, under mutex_
    bool folderSynced_ = false;  // under syncMutex_
};

}  // namespace br
