#include "engine/commit/backup_swap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/commit/file_copy.h"
#include "engine/commit/temp_names.h"
#include "engine/commit/writable.h"

namespace br {
namespace {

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

}  // namespace

BackupSwap::BackupSwap(const std::string& target, const std::string& backupName,
                       CommitObserver* observer)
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
            copy = MakeHidden(backupName,
                              [&](const std::string& name) { return CopyFlushed(target, name); });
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

bool BackupSwap::Undo() {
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

bool BackupSwap::Place(std::string& copy) {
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

}  // namespace br
