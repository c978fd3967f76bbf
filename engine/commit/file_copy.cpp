/*
 * Copies by the cheapest way that works: a reflink first, then copy_file_range, and sendfile where
 * the file systems or the kernel refuse that.
 */
#include "engine/commit/file_copy.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace br {

bool CopyContents(int from, int to) {
    if (::ioctl(to, FICLONE, from) == 0) {
        return true;
    }
    constexpr std::size_t kStep = std::size_t{1} << 30;
    for (;;) {
        const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, kStep, 0);
        if (n == 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            if (errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS) {
                return false;
            }
            break;  // not between these file systems
        }
    }
    // The null offsets above moved both descriptors' own positions, so this goes on after whatever
    // was already copied instead of starting over.
    for (;;) {
        const ssize_t n = ::sendfile(to, from, nullptr, kStep);
        if (n == 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

}  // namespace br
