// What sees the files of a run being put in place, step by step: tests act right before a
// rename and make single steps fail. Engine internal; a run without an observer takes every
// step as it is.
#pragma once

#include <string>

#include "batchreplace/replace.h"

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
    // Right before the new version takes target's name: after the last check that the file is
    // as read, and after its backup is made.
    virtual void Placing(const std::string& target) { (void)target; }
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
RunSummary RunBatch(const ReplaceJob& job, RunEvents& events, const StopRequest* stop,
                    CommitObserver* observer);

}  // namespace br
