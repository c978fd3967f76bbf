/*
 * Searches the start of a file for a NUL byte, either through a descriptor of its own or from a
 * TextBytes already read. Both forms gather bytes in a stack buffer, going on after short reads
 * and EINTR. An error ends the gathering just as end of file does, and the bytes read before it
 * still decide.
 */
#include "engine/text/binary_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/base/open_to_read.h"
#include "engine/base/unique_fd.h"

namespace br {

bool StartsBinary(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    const UniqueFd fd(
        OpenToRead(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        return false;
    }
    char buffer[kBinaryProbe];
    std::size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = ::read(fd.get(), buffer + got, sizeof buffer - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return std::memchr(buffer, 0, got) != nullptr;
}

bool StartsBinary(const TextBytes& read) {
    // An empty view may have no storage at all, which memchr must not be given.
    const auto holdsNul = [](std::string_view bytes) {
        return !bytes.empty() && std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
    };
    std::size_t left = kBinaryProbe;
    for (const std::string_view bytes : {read.text, read.tail}) {
        if (holdsNul(bytes.substr(0, left))) {
            return true;
        }
        // A text of 8000 bytes and a tail of 100 leave 92 to read; min keeps the unsigned count
        // from wrapping.
        left -= std::min(left, bytes.size());
    }
    const FileTail& tail = read.fileTail;
    char buffer[kBinaryProbe];
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, tail.size));
    std::size_t got = 0;
    while (got < want) {
        // pread leaves the file offset of tail.fd unmoved.
        const ssize_t n =
            ::pread(tail.fd, buffer + got, want - got, static_cast<off_t>(tail.offset + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return holdsNul({buffer, got});
}

}  // namespace br
