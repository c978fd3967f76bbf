// Replacing a file on disk so that it is never lost, half-written or silently damaged.
//
// The new bytes go to a temporary file beside the target (".NAME.batchreplace-XXXXXX"), are
// flushed to disk, get the target's permissions, owner and extended attributes, and then take
// the target's place by rename (an exchange of the two names where the file system has it, so
// that the previous version is still at hand right after). At every moment the target's name
// holds either the old or the new version. This is the only code that writes, renames or deletes
// the user's files.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/unique_fd.h"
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

// Gives the file open at toFd the owner, group, permission bits and extended attributes of the
// file at from (st is its status), as far as the user and the file system allow; what cannot be
// copied is left at its default.
void CopyMetadata(const std::string& from, const struct stat& st, int toFd);

// Where a listed name's text really lives: a symbolic link is followed to its file, so that the
// file is rewritten and the link stays a link. Other names are kept as they are.
std::string ResolveTarget(const std::string& listedName);

// The name in a form that compares equal for the same file: the folder resolved, the file's own
// name kept. Used to see two names of one run meet.
std::string CanonicalName(const std::string& name);

// What CheckWritable finds out about folders, kept for the run's next file in the same folder:
// a folder rarely changes while a run goes, and where one does, staging or renaming the file
// there still fails.
class FolderChecks {
  public:
    struct Verdict {
        bool usable = false;  // the user may make and remove names in it
        bool sticky = false;
        std::uint32_t owner = 0;
    };
    const Verdict& Of(const std::string& folder);

  private:
    std::unordered_map<std::string, Verdict> verdicts_;
};

// Throws Failure("Cannot create file DISPLAY") unless target may be rewritten: the user may
// write the file (a file without write permission is refused also for root) and its folder,
// and may replace the file there (no append-only or immutable flag on either, no other user's
// file in a sticky folder).
// folders, when given, keeps what it finds out about a folder for the next file in it.
void CheckWritable(const std::string& target, const std::string& displayName,
                   FolderChecks* folders = nullptr);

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

    // Flushes the new version to disk; may run on any thread. True on success.
    bool Flush() const;
    // Open until Commit: a flush of the whole file system it is on goes through it.
    int Descriptor() const { return fd_.get(); }
    std::uint64_t Size() const { return size_; }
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
    std::string target_;
    std::string displayName_;
    std::string temp_;
    UniqueFd fd_;  // the temporary file, locked while it is this run's
    std::uint64_t size_ = 0;
};

// Flushes the folder so that the names changed in it are durable. False on failure.
bool FlushFolder(const std::string& folder);

// The temporary files beside a file being replaced are named ".NAME.batchreplace-XXXXXX": NAME
// is the file's name, cut to kTempNameKept bytes so that the whole fits the file system's limit
// of 255, and XXXXXX six random letters and digits. A run holds a lock (flock) on each one it
// needs for as long as it needs it, so that a later run can tell the ones a killed run left
// (stale_temporaries.h).
inline constexpr std::string_view kTempInfix = ".batchreplace-";
inline constexpr std::size_t kTempNameKept = 200;

// The NAME of a temporary file's name leaf, or empty when leaf is not named as one.
std::string_view TemporaryNameOwner(std::string_view leaf);

// A version of a file kept aside for an undo.
struct KeptFile {
    std::string path;
    // path is a second name of the very file (a hard link), whose metadata come back with it;
    // else it is a copy, and the file had these.
    bool sameFile = false;
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::int64_t mtimeNs = 0;
};

// Puts kept back in target's place the way a run replaces a file: the name holds either what it
// held or the kept version, durably. Throws Failure("Cannot create file DISPLAY") or ("Cannot
// open file KEPT"); target is then as it was. Throws Failure("Stream write error") when the
// folder could not be flushed after; kept is then in place.
void PutBack(const KeptFile& kept, const std::string& target, const std::string& displayName);

// Removes the file at path, durably. Throws Failure("Cannot delete file PATH"), or
// Failure("Stream write error") when it is gone but its folder could not be flushed.
void RemoveFile(const std::string& path);

}  // namespace br
