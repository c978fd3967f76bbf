#include "engine/commit/writable.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/base/path_names.h"
#include "engine/base/unique_fd.h"

namespace br {
namespace {

// True when the inode flags say the file or folder may not lose or replace what it holds.
// File systems without these flags have none set.
bool HasUnchangeableFlag(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    int flags = 0;
    return fd && ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

}  // namespace

void CopyExtendedAttributes(const std::string& from, int toFd) {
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

    CopyExtendedAttributes(from, toFd);
}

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

std::string CanonicalNames::operator()(const std::string& name) {
    std::string folder = FolderOf(name);
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
        char resolved[PATH_MAX];
        std::string value;
        if (::realpath(folder.c_str(), resolved) != nullptr) {
            value = resolved;
            if (value.back() != '/') {
                value += '/';
            }
        }
        it = folders_.emplace(std::move(folder), std::move(value)).first;
    }
    return it->second.empty() ? name : it->second + BaseOf(name);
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

}  // namespace br
