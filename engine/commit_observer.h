// What sees the files of a run being put in place, step by step: an undo journal keeps the
// previous versions within the same batch flush, and tests make single steps fail. Engine
// internal; a run without an observer takes every step as it is.
#pragma once

#include <cstdint>
#include <string>

#include "engine/replace.h"
#include "engine/text_file.h"

namespace br {

// The steps that change names on disk, in their order for one file, and the flush of the
// folders at the end of a batch.
enum class CommitStep {
    BackupCopy,   // the previous version linked (or copied) to a hidden name beside the backup
    BackupPlace,  // that hidden name becomes the backup; an older backup stays hidden
    Place,        // the new version takes the file's name
    UndoBackup,   // after a failed Place: the older backup gets its name back
    FolderFlush,  // a folder that the batch changed is flushed
};

class CommitObserver {
  public:
    virtual ~CommitObserver() = default;
    // Before the batch that holds target's new version is flushed: target's name still leads
    // to the previous version, as read describes it.
    virtual void Keeping(const std::string& target, const FileStamp& read) {
        (void)target;
        (void)read;
    }
    // With the batch's flush, before any file of it is renamed: makes what Keeping kept
    // durable. False fails the batch's first file with "Stream write error".
    virtual bool Flush() { return true; }
    // Right before the new version takes target's name: after the last check that the file is
    // as read, and after its backup is made.
    virtual void Placing(const std::string& target) { (void)target; }
    // The new version is in place, with this size and modification time.
    virtual void Placed(const std::string& target, std::int64_t size, std::int64_t modifiedNs) {
        (void)target;
        (void)size;
        (void)modifiedNs;
    }
    // For tests: false makes the step fail the way its system call would (EIO).
    virtual bool Allow(CommitStep step) {
        (void)step;
        return true;
    }
};

// Whether observer lets step happen; true without an observer.
inline bool Allowed(CommitObserver* observer, CommitStep step) {
    return observer == nullptr || observer->Allow(step);
}

// RunBatch with an observer of the commit steps (null: none).
RunSummary RunBatch(const ReplaceJob& job, LogSink& log, const StopRequest* stop,
                    CommitObserver* observer);

}  // namespace br
