#include "tests/support/mounts.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <stdexcept>

namespace br::test {

bool PrivateMounts() {
    static const bool ok = ::unshare(CLONE_NEWNS) == 0 &&
                           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return ok;
}

Mount Mount::Tmpfs(const std::string& folder, const std::string& options) {
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        throw std::runtime_error("cannot mount a tmpfs on " + folder);
    }
    return Mount(folder);
}

Mount Mount::ReadOnlyBind(const std::string& folder) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        throw std::runtime_error("cannot bind " + folder);
    }
    Mount m(folder);
    // A bind mount takes MS_RDONLY only when remounted.
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        throw std::runtime_error("cannot make " + folder + " read-only");
    }
    return m;
}

Mount::Mount(Mount&& other) noexcept : folder_(std::move(other.folder_)) {
    other.folder_.clear();
}

Mount::~Mount() {
    if (!folder_.empty()) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

InodeFlag::InodeFlag(const std::string& path, int flag) : path_(path), flag_(flag) {
    active_ = Set(true);
}

InodeFlag::~InodeFlag() {
    if (active_) {
        Set(false);
    }
}

bool InodeFlag::Set(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | flag_ : flags & ~flag_;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace br::test
