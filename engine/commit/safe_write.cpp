#include "engine/commit/safe_write.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/base/path_names.h"
#include "engine/base/unique_fd.h"
#include "engine/commit/file_copy.h"

namespace br {
namespace {

constexpr std::string_view kSuffixChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kSuffixSize = 6;

std::string RandomSuffix() {
    thread_local std::mt19937_64 gen{std::random_device{}()};  // names are made on several threads
    std::string s(kSuffixSize, 'x');
    for (char& c : s) {
        c = kSuffixChars[gen() % kSuffixChars.size()];
    }
    return s;
}

// A temporary name beside path: ".NAME.batchreplace-XXXXXX".
std::string TempNameBeside(const std::string& path) {
    const std::string base = BaseOf(path).substr(0, kTempNameKept);
    return Beside(path, "." + base + std::string(kTempInfix) + RandomSuffix());
}

// A temporary file beside target made without a name (O_TMPFILE), locked, and only then
// named: no other run ever sees it unlocked. Invalid where the file system cannot.
UniqueFd CreateLockedThenNamed(const std::string& target, std::string& name) {
    UniqueFd fd(::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd || ::flock(fd.get(), LOCK_EX) != 0) {
        return UniqueFd();
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = TempNameBeside(target);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return fd;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return UniqueFd();
}

// Creates a temporary file beside target and takes its lock. Where it cannot be locked before
// it has a name, another run may take it for a stale one between the two steps and remove it:
// then its name is given up and another one made. An invalid descriptor when none could be
// made.
UniqueFd CreateHeldTemporary(const std::string& target, std::string& name) {
    if (UniqueFd fd = CreateLockedThenNamed(target, name)) {
        return fd;
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = TempNameBeside(target);
        UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno != EEXIST) {
                break;
            }
            continue;
        }
        // Where the file system has no locks, no other run removes the file either.
        int locked = 0;
        while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat st {};
        if (locked != 0 || (::fstat(fd.get(), &st) == 0 && st.st_nlink > 0)) {
            return fd;
        }
    }
    return UniqueFd();
}

// Holds the temporary name link, just made as a second name of a file: the lock is the file's.
// When someone else holds it already (another program may lock the user's file), the name is
// theirs to keep alive, and it stays unheld here.
UniqueFd HoldLink(const std::string& link) {
    UniqueFd fd(::open(link.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        fd.Reset();
    }
    return fd;
}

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

void CopyMetadata(const std::string& from, const struct stat& st, int toFd) {
    // Each change is a journal entry; most new files already have the right owner.
    struct stat now {};
    const bool known = ::fstat(toFd, &now) == 0;
    if (!known || now.st_uid != st.st_uid || now.st_gid != st.st_gid) {
        if (::fchown(toFd, st.st_uid, st.st_gid) != 0) {
            (void)!::fchown(toFd, static_cast<uid_t>(-1), st.st_gid);
        }
        now.st_mode = 0;  // chown may have cleared set-user-ID bits
    }
    if (!known || (now.st_mode & 07777) != (st.st_mode & 07777)) {
        (void)::fchmod(toFd, st.st_mode & 07777);
    }

    ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size <= 0) {
        return;
    }
    std::vector<char> names(static_cast<std::size_t>(size));
    size = ::listxattr(from.c_str(), names.data(), names.size());
    if (size <= 0) {
        return;
    }
    std::vector<char> value;
    for (const char* name = names.data(); name < names.data() + size;
         name += std::strlen(name) + 1) {
        const ssize_t len = ::getxattr(from.c_str(), name, nullptr, 0);
        if (len < 0) {
            continue;
        }
        value.resize(static_cast<std::size_t>(len));
        const ssize_t got = ::getxattr(from.c_str(), name, value.data(), value.size());
        if (got >= 0) {
            (void)::fsetxattr(toFd, name, value.data(), static_cast<std::size_t>(got), 0);
        }
    }
}

namespace {

// Swaps the names a and b. Returns 0, or the errno: EINVAL or ENOSYS where the file system
// cannot swap names, ENOENT where b does not exist.
int Exchange(const std::string& a, const std::string& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

bool CannotSwap(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// A link is impossible here, not merely refused: a copy must do instead.
bool CannotLink(int error) {
    return error == EPERM || error == ENOTSUP || error == EMLINK || error == ENOSYS;
}

// Writes a complete copy of from to the new file to, with from's permissions, owner, extended
// attributes and dates, and flushes it. False on failure (to is then removed).
bool CopyFlushed(const std::string& from, const std::string& to) {
    const UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!in || ::fstat(in.get(), &st) != 0) {
        return false;
    }
    const UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out) {
        return false;
    }
    bool ok = CopyContents(in.get(), out.get());
    if (ok) {
        CopyMetadata(from, st, out.get());
        const struct timespec dates[2] = {st.st_atim, st.st_mtim};
        (void)::futimens(out.get(), dates);
        ok = ::fsync(out.get()) == 0;
    }
    if (!ok) {
        ::unlink(to.c_str());
    }
    return ok;
}

// A new file under a hidden name beside beside, made by make (which fails with EEXIST when the
// name is taken). Returns the name, or "" with errno set.
std::string MakeHidden(const std::string& beside,
                       const std::function<bool(const std::string&)>& make) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = TempNameBeside(beside);
        if (make(name)) {
            return name;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return {};
}

// The backup of one commit, made so that it can be undone until the new version is in place:
// the previous version gets a hidden second name (a hard link, or a flushed copy where links
// are impossible), which then takes the backup's name; an older backup keeps a hidden name of
// its own until Keep or Undo. Where the file system has no room left for a second name, the
// previous version itself becomes the backup once the new version has displaced it (Deferred).
class BackupSwap {
  public:
    BackupSwap(const std::string& target, const std::string& backupName, CommitObserver* observer)
        : backupName_(backupName), observer_(observer) {
        struct stat st {};
        if (::lstat(backupName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            throw Fail();
        }
        if (!Allowed(observer, CommitStep::BackupCopy)) {
            throw Fail();
        }
        std::string copy;
        for (int attempt = 0; attempt < 4; ++attempt) {
            copy = MakeHidden(backupName, [&](const std::string& name) {
                return ::link(target.c_str(), name.c_str()) == 0;
            });
            if (copy.empty() && CannotLink(errno)) {
                copy = MakeHidden(
                    backupName, [&](const std::string& name) { return CopyFlushed(target, name); });
            }
            if (copy.empty()) {
                break;
            }
            heldCopy_ = HoldLink(copy);
            struct stat still {};
            if (heldCopy_ || ::lstat(copy.c_str(), &still) == 0) {
                break;
            }
            copy.clear();  // another run took it for a stale one before it was held
            errno = 0;
        }
        if (copy.empty() && (errno == ENOSPC || errno == EDQUOT)) {
            deferred_ = true;
            return;
        }
        if (copy.empty()) {
            throw Fail();
        }
        if (!Place(copy)) {
            ::unlink(copy.c_str());
            throw Fail();
        }
    }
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
    bool Undo() {
        if (deferred_) {
            return true;
        }
        if (!Allowed(observer_, CommitStep::UndoBackup)) {
            return false;
        }
        if (older_.empty()) {
            return ::unlink(backupName_.c_str()) == 0;
        }
        if (::rename(older_.c_str(), backupName_.c_str()) != 0) {
            return false;
        }
        // Where the older backup already was a link to the file, rename leaves both names.
        ::unlink(older_.c_str());
        older_.clear();
        return true;
    }

  private:
    // Gives copy the backup's name. An older backup ends under a hidden name: by one swap of
    // the names, or where that is impossible by a link (or a rename) before copy takes its
    // name.
    bool Place(std::string& copy) {
        if (!Allowed(observer_, CommitStep::BackupPlace)) {
            return false;
        }
        // Held, so that no other run takes the older backup's hidden name for a stale one.
        heldOlder_ = HoldLink(backupName_);
        const int swapped = Exchange(copy, backupName_);
        if (swapped == 0) {
            older_ = std::move(copy);
            return true;
        }
        if (swapped == ENOENT) {
            return ::rename(copy.c_str(), backupName_.c_str()) == 0;  // no older backup
        }
        if (!CannotSwap(swapped)) {
            return false;
        }
        struct stat st {};
        if (::lstat(backupName_.c_str(), &st) == 0) {
            older_ = MakeHidden(backupName_, [&](const std::string& name) {
                return ::link(backupName_.c_str(), name.c_str()) == 0;
            });
            if (older_.empty() && CannotLink(errno)) {
                older_ = MakeHidden(backupName_, [&](const std::string& name) {
                    return ::rename(backupName_.c_str(), name.c_str()) == 0;
                });
            }
            if (older_.empty()) {
                return false;
            }
        }
        if (::rename(copy.c_str(), backupName_.c_str()) != 0) {
            if (!older_.empty()) {
                struct stat still {};
                if (::lstat(backupName_.c_str(), &still) == 0) {
                    ::unlink(older_.c_str());  // a second name of the older backup
                } else {
                    (void)::rename(older_.c_str(), backupName_.c_str());
                }
                older_.clear();
            }
            return false;
        }
        return true;
    }

    std::string backupName_;
    CommitObserver* observer_;
    bool deferred_ = false;
    std::string older_;  // the older backup, while the backup's name holds the new one
    UniqueFd heldCopy_;
    UniqueFd heldOlder_;
};

// True when the inode flags say the file or folder may not lose or replace what it holds.
// File systems without these flags have none set.
bool HasUnchangeableFlag(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    int flags = 0;
    return fd && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

}  // namespace

std::string ResolveTarget(const std::string& listedName) {
    struct stat st {};
    if (::lstat(listedName.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return listedName;
    }
    char resolved[PATH_MAX];
    if (::realpath(listedName.c_str(), resolved) == nullptr) {
        return listedName;
    }
    return resolved;
}

std::string CanonicalName(const std::string& name) {
    char resolved[PATH_MAX];
    if (::realpath(FolderOf(name).c_str(), resolved) == nullptr) {
        return name;
    }
    std::string folder = resolved;
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder + BaseOf(name);
}

const FolderChecks::Verdict& FolderChecks::Of(const std::string& folder) {
    const auto known = verdicts_.find(folder);
    if (known != verdicts_.end()) {
        return known->second;
    }
    Verdict verdict;
    struct stat st {};
    // Append-only and immutable folders bind root too: the temporary files could not be
    // removed again.
    verdict.usable = ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 &&
                     !HasUnchangeableFlag(folder) && ::stat(folder.c_str(), &st) == 0;
    verdict.sticky = (st.st_mode & S_ISVTX) != 0;
    verdict.owner = st.st_uid;
    return verdicts_.emplace(folder, verdict).first->second;
}

void CheckWritable(const std::string& target, const std::string& displayName,
                   FolderChecks* folders) {
    const auto fail = [&] { return Failure("Cannot create file " + displayName); };
    struct stat st {};
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 ||
        ::stat(target.c_str(), &st) != 0) {
        throw fail();
    }
    // Root may write anything; a file that nobody may write is still left alone.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        throw fail();
    }
    // An append-only or immutable file binds root too: it could not be replaced.
    if (HasUnchangeableFlag(target)) {
        throw fail();
    }
    FolderChecks once;
    const FolderChecks::Verdict& folder =
        (folders != nullptr ? *folders : once).Of(FolderOf(target));
    // In a sticky folder such as /tmp only the owners of the file or the folder (and root) may
    // rename over the file; finding that out only at the rename would leave work behind.
    const uid_t user = ::geteuid();
    if (!folder.usable ||
        (folder.sticky && user != 0 && user != st.st_uid && user != folder.owner)) {
        throw fail();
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
    // The destructor does not run when the constructor fails: the temporary file goes here.
    try {
        FdSink sink(fd_.get());
        produce(sink);
        sink.Flush();
        CopyMetadata(target, st, fd_.get());
        // The flush of the batch then finds the bytes on their way.
        sink.StartWriteBack();
        size_ = sink.Written();
    } catch (...) {
        ::unlink(temp_.c_str());
        throw;
    }
}

StagedFile::~StagedFile() {
    // Removed while its lock is held; the descriptor closes after.
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
    }
}

bool StagedFile::Flush() const {
    return ::fsync(fd_.get()) == 0;
}

StagedFile::Placed StagedFile::Commit(const std::string& backupName, const FileStamp& read,
                                      CommitObserver* observer) {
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

bool FlushFolder(const std::string& folder) {
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir && ::fsync(dir.get()) == 0;
}

std::string_view TemporaryNameOwner(std::string_view leaf) {
    const std::size_t fixed = 1 + kTempInfix.size() + kSuffixSize;
    if (leaf.size() <= fixed || leaf[0] != '.') {
        return {};
    }
    const std::string_view suffix = leaf.substr(leaf.size() - kSuffixSize);
    const std::string_view infix = leaf.substr(leaf.size() - kSuffixSize - kTempInfix.size());
    if (infix.substr(0, kTempInfix.size()) != kTempInfix ||
        suffix.find_first_not_of(kSuffixChars) != std::string_view::npos) {
        return {};
    }
    return leaf.substr(1, leaf.size() - fixed);
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
    const std::string target = ResolveTarget(path);
    // A new file is made empty first, so that it has the permissions the user's umask gives;
    // an empty settings file or list reads as a missing one.
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 && errno == ENOENT) {
        const UniqueFd created(
            ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
        if (!created) {
            throw Failure("Cannot create file " + path);
        }
    }
    // The last writer wins: a file that changed right before the rename is written again.
    for (bool placed = false; !placed;) {
        StagedFile staged(target, path, [bytes](ByteSink& out) { out.Write(bytes); });
        if (!staged.Flush()) {
            throw Failure("Stream write error");
        }
        struct stat now {};
        if (::stat(target.c_str(), &now) != 0) {
            throw Failure("Cannot create file " + path);
        }
        const StagedFile::Placed done = staged.Commit("", StampOf(now));
        for (const std::string& name : done.leftovers) {
            ::unlink(name.c_str());
        }
        placed = !done.changedMeanwhile;
    }
    if (!FlushFolder(FolderOf(target))) {
        throw Failure("Stream write error");
    }
}

void PutBack(const KeptFile& kept, const std::string& target, const std::string& displayName) {
    const auto fail = [&] { return Failure("Cannot create file " + displayName); };
    const std::string folder = FolderOf(target);
    if (kept.sameFile) {
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::string temp = TempNameBeside(target);
            if (::link(kept.path.c_str(), temp.c_str()) == 0) {
                if (::rename(temp.c_str(), target.c_str()) != 0) {
                    ::unlink(temp.c_str());
                    throw fail();
                }
                if (!FlushFolder(folder)) {
                    throw Failure("Stream write error");
                }
                return;
            }
            if (errno != EEXIST) {
                break;
            }
        }
        throw fail();
    }
    const UniqueFd from(::open(kept.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!from || ::fstat(from.get(), &st) != 0) {
        throw Failure("Cannot open file " + kept.path);
    }
    std::string temp;
    const UniqueFd to = CreateHeldTemporary(target, temp);
    if (!to) {
        throw fail();
    }
    CopyMetadata(kept.path, st, to.get());
    (void)!::fchown(to.get(), kept.owner, kept.group);
    (void)::fchmod(to.get(), kept.mode);
    const timespec times[2] = {{0, UTIME_OMIT},
                               {kept.mtimeNs / 1'000'000'000, kept.mtimeNs % 1'000'000'000}};
    if (!CopyContents(from.get(), to.get()) || ::futimens(to.get(), times) != 0 ||
        ::fsync(to.get()) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw fail();
    }
    if (!FlushFolder(folder)) {
        throw Failure("Stream write error");
    }
}

void RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw Failure("Cannot delete file " + path);
    }
    if (!FlushFolder(FolderOf(path))) {
        throw Failure("Stream write error");
    }
}

}  // namespace br
