#include "engine/safe_write.h"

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
#include <random>
#include <vector>

#include "engine/file_copy.h"
#include "engine/path_names.h"
#include "engine/replace.h"
#include "engine/unique_fd.h"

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

// Creates a temporary file beside target and takes its lock. Another run may have taken the
// file for a stale one between the two steps and removed it: then its name is given up and
// another one made. An invalid descriptor when none could be made.
UniqueFd CreateHeldTemporary(const std::string& target, std::string& name) {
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

void SyncFolder(const std::string& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        (void)::fsync(dir.get());
    }
}

namespace {

// Keeps the previous version of target under backupName. A hard link keeps target's name in
// place until the new text replaces it; where links are not possible the file is renamed.
// Returns true when target was moved away (so that it must be put back on a later failure).
bool MakeBackup(const std::string& target, const std::string& backupName) {
    const auto fail = [&] { return Failure("Cannot create backup " + backupName); };
    struct stat st {};
    if (::lstat(backupName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        throw fail();
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::string link = TempNameBeside(backupName);
        if (::link(target.c_str(), link.c_str()) == 0) {
            const UniqueFd held = HoldLink(link);
            const bool moved = ::rename(link.c_str(), backupName.c_str()) == 0;
            // Another run took the name for a stale one before it was held: make it again.
            if (!moved && errno == ENOENT && !held) {
                continue;
            }
            // Also when the backup already was a link to target: rename then leaves both.
            ::unlink(link.c_str());
            if (!moved) {
                throw fail();
            }
            return false;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    if (::rename(target.c_str(), backupName.c_str()) != 0) {
        throw fail();
    }
    return true;
}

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

void CheckWritable(const std::string& target, const std::string& displayName) {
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
    if (::faccessat(AT_FDCWD, FolderOf(target).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        throw fail();
    }
    // Append-only and immutable files and folders bind root too: the file could not be
    // replaced, and the temporary files could not be removed again.
    if (HasUnchangeableFlag(target) || HasUnchangeableFlag(FolderOf(target))) {
        throw fail();
    }
    // In a sticky folder such as /tmp only the owners of the file or the folder (and root) may
    // rename over the file; finding that out only at the rename would leave work behind.
    struct stat folder {};
    const uid_t user = ::geteuid();
    if (::stat(FolderOf(target).c_str(), &folder) != 0 ||
        ((folder.st_mode & S_ISVTX) != 0 && user != 0 && user != st.st_uid &&
         user != folder.st_uid)) {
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

std::string StagedFile::Commit(bool flushed, const std::string& backupName) {
    if (!flushed) {
        throw Failure("Stream write error");
    }
    // The names are made before anything changes: making one may fail for want of memory.
    std::string previous = backupName.empty() ? TempNameBeside(target_) : std::string();
    const std::string folder = FolderOf(target_);
    const bool movedAway = !backupName.empty() && MakeBackup(target_, backupName);
    // Without a backup, a link keeps the previous version alive through the rename, so that
    // freeing its blocks need not happen here.
    // The link is not held: the run needs it for nothing, so that another run taking it for a
    // stale one and removing it early does no harm.
    if (!previous.empty() && ::link(target_.c_str(), previous.c_str()) != 0) {
        previous.clear();
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        if (!previous.empty()) {
            ::unlink(previous.c_str());
        }
        if (movedAway) {
            ::rename(backupName.c_str(), target_.c_str());
        }
        throw Failure("Cannot create file " + displayName_);
    }
    temp_.clear();
    fd_.Reset();  // only now: its lock kept the temporary name this run's until it was gone
    SyncFolder(folder);
    return previous;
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
    StagedFile staged(target, path, [bytes](ByteSink& out) { out.Write(bytes); });
    const std::string previous = staged.Commit(staged.Flush(), "");
    if (!previous.empty()) {
        ::unlink(previous.c_str());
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
                SyncFolder(folder);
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
    SyncFolder(folder);
}

void RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw Failure("Cannot delete file " + path);
    }
    SyncFolder(FolderOf(path));
}

}  // namespace br
