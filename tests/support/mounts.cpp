/*
 * Makes real mounts and sets real inode flags for tests, and takes both off again in destructors.
 * PrivateMounts comes first, so that nothing mounted later spreads outside the test. The Mount
 * factories mount first and then return an object holding the folder; a non-empty folder means
 * there is something to unmount. InodeFlag works alike, with active_ saying whether there is a
 * flag to remove.
 */
#include "tests/support/mounts.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace br::test {

bool PrivateMounts() {
    // The static runs this once, and later calls return the first answer. The order matters: the
    // remount to MS_PRIVATE must act on the new namespace, whose copied mounts could otherwise
    // still pass changes on to the old one.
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

Mount Mount::Bind(const std::string& from, const std::string& at) {
    if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        throw std::runtime_error("cannot bind " + from + " on " + at);
    }
    return Mount(at);
}

Mount Mount::ReadOnlyBind(const std::string& folder) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        throw std::runtime_error("cannot bind " + folder);
    }
    // Owned from here on, so if the remount below fails, the throw unwinds through ~Mount and the
    // plain bind is undone.
    Mount m(folder);
    // A bind mount takes MS_RDONLY only when remounted.
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        throw std::runtime_error("cannot make " + folder + " read-only");
    }
    return m;
}

Mount Mount::Image(const std::string& image, const std::string& folder, const std::string& type) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int file = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (control < 0 || file < 0) {
        throw std::runtime_error("cannot open the loop devices or " + image);
    }
    // Another process may take the free device first: then the next one.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        const int loop =
            number < 0 ? -1
                       : ::open(("/dev/loop" + std::to_string(number)).c_str(), O_RDWR | O_CLOEXEC);
        if (loop < 0) {
            break;
        }
        loop_config config{};
        config.fd = static_cast<std::uint32_t>(file);
        // With autoclear, the close of loop below lets go of the device only if no mount holds it.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;  // the device goes with the mount
        const bool attached = ::ioctl(loop, LOOP_CONFIGURE, &config) == 0;
        const bool mounted = attached && ::mount(("/dev/loop" + std::to_string(number)).c_str(),
                                                 folder.c_str(), type.c_str(), 0, nullptr) == 0;
        ::close(loop);
        if (mounted) {
            ::close(file);
            ::close(control);
            return Mount(folder);
        }
        // Only a failed attach is tried again. An attached image that will not mount would fail on
        // the next device too.
        if (attached) {
            break;
        }
    }
    const std::string reason = std::strerror(errno);
    ::close(file);
    ::close(control);
    throw std::runtime_error("cannot mount " + image + " as " + type + ": " + reason);
}

// A moved-from string need not be empty, so it is cleared: two owners would unmount the folder
// twice.
Mount::Mount(Mount&& other) noexcept : folder_(std::move(other.folder_)) {
    other.folder_.clear();
}

Mount::~Mount() {
    // MNT_DETACH takes the mount out of the tree even while files on it are open.
    if (!folder_.empty()) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

// A failure does not throw; tests ask active() whether the flag took.
InodeFlag::InodeFlag(const std::string& path, int flag) : path_(path), flag_(flag) {
    active_ = Set(true);
}

InodeFlag::~InodeFlag() {
    if (active_) {
        Set(false);
    }
}

bool InodeFlag::Set(bool on) {
    // Read-only is enough for the ioctls, and an immutable file cannot be opened for writing.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // The other flags stay as read: with flag_ 0x10, 0x40 becomes 0x50 when on and 0x40 again
        // when off.
        flags = on ? flags | flag_ : flags & ~flag_;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

}  // namespace br::test
