// The backup of one commit (StagedFile::Commit), made so that it can be undone until the new
// version is in place: the previous version gets a hidden second name (a hard link, or a
// flushed copy where links are impossible), which then takes the backup's name; an older backup
// keeps a hidden name of its own until Keep or Undo. Where the file system has no room left for
// a second name, the previous version itself becomes the backup once the new version has
// displaced it (Deferred).
#pragma once

#include <string>

#include "batchreplace/replace.h"
#include "engine/base/unique_fd.h"
#include "engine/commit/commit_observer.h"

namespace br {

class BackupSwap {
  public:
    // Makes the backup of target under backupName. Throws Fail().
    BackupSwap(const std::string& target, const std::string& backupName, CommitObserver* observer);
    BackupSwap(const BackupSwap&) = delete;
    BackupSwap& operator=(const BackupSwap&) = delete;

    Failure Fail() const { return Failure("Cannot create backup " + backupName_); }

    // No backup yet: it is to be the previous version itself, once displaced.
    bool Deferred() const { return deferred_; }
    // Gives the displaced previous version, under its hidden name, the backup's name. False
    // when that failed; the name then still holds it.
    bool TakeDisplaced(std::string& displaced) {
        deferred_ = false;
        return Place(displaced);
    }

    // The new version is in place: the hidden older backup, if any, is left over.
    std::string Keep() { return std::move(older_); }

    // Puts the backup's name back as it was. False when that failed: the backup's name then
    // holds the previous version, and an older backup is still under its hidden name.
    bool Undo();

  private:
    // Gives copy the backup's name. An older backup ends under a hidden name: by one swap of
    // the names, or where that is impossible by a link (or a rename) before copy takes its
    // name.
    bool Place(std::string& copy);

    std::string backupName_;
    CommitObserver* observer_;
    bool deferred_ = false;
    std::string older_;  // the older backup, while the backup's name holds the new one
    UniqueFd heldCopy_;
    UniqueFd heldOlder_;
};

}  // namespace br
