#include "engine/commit/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "batchreplace/replace.h"
#include "engine/base/path_names.h"
#include "engine/commit/backup_swap.h"
#include "engine/commit/temp_names.h"
#include "engine/commit/writable.h"

namespace br {
namespace {

class FdSink : public ByteSink {
  public:
    explicit FdSink(int fd) : fd_(fd) { buffer_.reserve(kSize); }
    void Write(std::string_view bytes) override {
        if (buffer_.size() + bytes.size() > kSize) {
            Flush();
        }
        if (bytes.size() >= kSize) {
            WriteAll(bytes);
        } else {
            buffer_.append(bytes);
        }
    }
    void Flush() {
        WriteAll(buffer_);
        buffer_.clear();
    }
    // Starts writing what was written so far to disk, without waiting, so that the flush
    // later has less left to wait for.
    std::size_t Written() const { return written_; }
    void StartWriteBack() {
        if (written_ > started_) {
            (void)::sync_file_range(fd_, static_cast<off64_t>(started_),
                                    static_cast<off64_t>(written_ - started_),
                                    SYNC_FILE_RANGE_WRITE);
            started_ = written_;
        }
    }

  private:
    static constexpr std::size_t kSize = 1 << 16;
    static constexpr std::size_t kWriteBackStep = 8 << 20;

    void WriteAll(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                throw Failure("Stream write error");
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
            written_ += static_cast<std::size_t>(n);
        }
        if (written_ - started_ >= kWriteBackStep) {
            StartWriteBack();
        }
    }

    int fd_;
    std::string buffer_;
    std::size_t written_ = 0;
    std::size_t started_ = 0;  // written back from the start up to here
};

}  // namespace

void StagedFile::RemoveTemporary() const {
    // Nothing here may allocate: it runs also when memory ran out.
    if (folder_) {
        const std::size_t slash = temp_.rfind('/');
        ::unlinkat(folder_.get(), temp_.c_str() + (slash == std::string::npos ? 0 : slash + 1), 0);
    } else {
        ::unlink(temp_.c_str());
    }
}

StagedFile::StagedFile(const std::string& target, const std::string& displayName,
                       const std::function<void(ByteSink&)>& produce)
    : target_(target), displayName_(displayName) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        throw Failure("Cannot create file " + displayName);
    }
    std::string name;
    fd_ = CreateHeldTemporary(target, name);
    if (!fd_) {
        throw Failure("Cannot create file " + displayName);
    }
    temp_ = std::move(name);
    // Where the temporary file is also once its folder was moved.
    folder_ = UniqueFd(::open(FolderOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // The destructor does not run when the constructor fails: the temporary file goes here.
    try {
        FdSink sink(fd_.get());
        produce(sink);
        sink.Flush();
        CopyMetadata(target, st, fd_.get());
        // The flush of the batch then finds the bytes on their way.
        sink.StartWriteBack();
        size_ = sink.Written();
        struct stat written {};
        if (::fstat(fd_.get(), &written) == 0) {
            modifiedNs_ = StampOf(written).modifiedNs;
        }
    } catch (...) {
        RemoveTemporary();
        throw;
    }
}

StagedFile::~StagedFile() {
    if (flushing_.valid()) {
        flushing_.wait();
    }
    // Removed while its lock is held; the descriptor closes after.
    if (!temp_.empty()) {
        RemoveTemporary();
    }
}

bool StagedFile::Flush() const {
    if (flushing_.valid()) {
        return flushing_.get();
    }
    return ::fsync(fd_.get()) == 0;
}

void StagedFile::FlushSoon(Workers& flushers) {
    try {
        flushing_ = flushers.Run([fd = fd_.get()] { return ::fsync(fd) == 0; });
    } catch (...) {
        // No thread or no memory to hand it over: the batch's flush does it.
    }
}

StagedFile::Placed StagedFile::Commit(const std::string& backupName, const FileStamp& read,
                                      CommitObserver* observer) {
    if (flushing_.valid()) {
        flushing_.wait();  // the descriptor goes with the commit
    }
    std::optional<BackupSwap> backup;
    if (!backupName.empty()) {
        backup.emplace(target_, backupName, observer);
    }
    const bool deferred = backup && backup->Deferred();
    // Made before anything changes: once the new version is in place nothing may fail for
    // want of memory.
    Placed placed;
    placed.leftovers.reserve(2);
    int error = 0;
    bool swapped = false;
    std::string previous;
    // Up to the rename anything that fails, also for want of memory, leaves the backup's name
    // as it was.
    try {
        if (observer != nullptr) {
            observer->Placing(target_);
        }
        // Swapping the names leaves the previous version under the temporary name, at hand for
        // the check below. Where names cannot be swapped, a hidden link keeps it (where links
        // exist; it is not held, as nothing needs it).
        error = Allowed(observer, CommitStep::Place) ? Exchange(temp_, target_) : EIO;
        swapped = error == 0;
        if (CannotSwap(error)) {
            if (deferred) {
                throw backup->Fail();  // the previous version would be lost
            }
            previous = MakeHidden(target_, [&](const std::string& name) {
                return ::link(target_.c_str(), name.c_str()) == 0;
            });
            error = ::rename(temp_.c_str(), target_.c_str()) == 0 ? 0 : errno;
            if (error != 0 && !previous.empty()) {
                ::unlink(previous.c_str());
                previous.clear();
            }
        }
        if (error != 0) {
            throw Failure("Cannot create file " + displayName_);
        }
    } catch (...) {
        if (backup) {
            (void)backup->Undo();  // what remains when this fails too, the README says
        }
        throw;
    }
    if (swapped) {
        previous = std::move(temp_);
    }
    temp_.clear();
    fd_.Reset();  // only now: its lock kept the temporary name this run's until it was gone
    // Puts the previous version back under the file's name; the new version goes.
    const auto giveBack = [&] {
        if (swapped ? Exchange(previous, target_) != 0
                    : ::rename(previous.c_str(), target_.c_str()) != 0) {
            return false;
        }
        if (swapped) {
            temp_ = std::move(previous);  // holds the new version now
        }
        previous.clear();
        return true;
    };

    // Another program may have written to the file after the last check and before the rename.
    // Its change is in the previous version: give the file that back, to be done again.
    struct stat st {};
    if (!previous.empty() && ::lstat(previous.c_str(), &st) == 0 &&
        !SameVersion(StampOf(st), read)) {
        if (!giveBack()) {
            throw Failure("Cannot create file " + displayName_);
        }
        // Nor does the backup of the version read stay: the file's next commit makes it of
        // what the file holds then, and an older backup must not stay hidden.
        if (backup && !backup->Undo()) {
            throw backup->Fail();
        }
        placed.changedMeanwhile = true;
        return placed;
    }
    if (deferred && !backup->TakeDisplaced(previous)) {
        if (!giveBack()) {
            throw Failure("Cannot create file " + displayName_);
        }
        throw backup->Fail();
    }
    if (backup) {
        if (std::string older = backup->Keep(); !older.empty()) {
            placed.leftovers.push_back(std::move(older));
        }
    }
    if (!previous.empty() && !deferred) {
        placed.leftovers.push_back(std::move(previous));
    }
    return placed;
}

}  // namespace br
