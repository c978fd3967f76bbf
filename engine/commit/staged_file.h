// A new version of a file, staged beside it and then put in its place with Commit: the only
// code that replaces the user's files during a run (safe_write.h says how).
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/unique_fd.h"
#include "engine/base/workers.h"
#include "engine/commit/commit_observer.h"
#include "engine/text/text_file.h"

namespace br {

// Buffered output to a temporary file. Write throws Failure("Stream write error") when fewer
// bytes than asked could be written.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void Write(std::string_view bytes) = 0;
};

// A new version of a file, written to its temporary file beside it but not yet in place. The
// steps of a replacement one by one, so that a batch of new versions is made durable with one
// flush before any of them is renamed. The temporary file goes with the object unless Commit
// put it in place.
class StagedFile {
  public:
    // Writes what produce gives, with target's metadata, and starts writing it to disk. Throws
    // "Cannot create file DISPLAY" or "Stream write error".
    StagedFile(const std::string& target, const std::string& displayName,
               const std::function<void(ByteSink&)>& produce);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Flushes the new version to disk; may run on any thread. True on success. After FlushSoon,
    // it waits for that flush instead (on one thread at a time).
    bool Flush() const;
    // Starts the flush on one of flushers now, so that it runs while later files are staged;
    // where none takes it, Flush does it.
    void FlushSoon(Workers& flushers);
    bool FlushStarted() const { return flushing_.valid(); }
    // Open until Commit: a flush of the whole file system it is on goes through it.
    int Descriptor() const { return fd_.get(); }
    std::uint64_t Size() const { return size_; }
    // The new version's time of modification, which it keeps in place.
    std::int64_t ModifiedNs() const { return modifiedNs_; }
    const std::string& Target() const { return target_; }

    struct Placed {
        // The previous version was no longer the one read (another program changed it right
        // before the rename): the file holds that changed version again, not the new one.
        bool changedMeanwhile = false;
        // Hidden names of versions nothing needs any more (the previous version, an older
        // backup): removing them frees their blocks, so the caller does it when it likes.
        std::vector<std::string> leftovers;
    };
    // Puts the new version, already flushed, in place, keeping the previous one under
    // backupName when it is not empty. read is the previous version as it was read. Throws
    // "Cannot create backup BACKUP" or "Cannot create file DISPLAY"; the file, its backup and
    // an older backup are then as they were (the README says what remains where undoing a
    // step failed too), and no temporary file is left. The folders stay to be flushed.
    Placed Commit(const std::string& backupName, const FileStamp& read,
                  CommitObserver* observer = nullptr);

  private:
    // Removes the temporary file where it is now, also when its folder was moved meanwhile.
    void RemoveTemporary() const;

    std::string target_;
    std::string displayName_;
    std::string temp_;
    UniqueFd fd_;      // the temporary file, locked while it is this run's
    UniqueFd folder_;  // the folder of the target and the temporary file (O_PATH)
    std::uint64_t size_ = 0;
    std::int64_t modifiedNs_ = 0;
    // The flush FlushSoon started; the temporary file stays until it is done.
    mutable std::future<bool> flushing_;
};

}  // namespace br
