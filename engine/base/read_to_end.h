// The one loop that reads a descriptor to its end, for files, lists and settings alike.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>

#include "batchreplace/replace.h"

namespace br {

// Reads fd until its end. space(got) gives where the next bytes go and how many fit there,
// growing the buffer when it is full. Returns the number of bytes read; throws
// Failure("Cannot read file DISPLAY") on a read error. Only the end of the file ends the read: a
// short read may come from a signal, a network or FUSE file system or /proc, and taking it as
// the end would cut the file.
template <typename Space>
std::size_t ReadToEnd(int fd, const std::string& displayName, Space space) {
    std::size_t got = 0;
    for (;;) {
        const std::pair<char*, std::size_t> room = space(got);
        const ssize_t n = ::read(fd, room.first, room.second);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw Failure("Cannot read file " + displayName);
        }
        if (n == 0) {
            return got;
        }
        got += static_cast<std::size_t>(n);
    }
}

}  // namespace br
