// Opening a file only to read it.
#pragma once

#include <fcntl.h>

#include <cerrno>

namespace br {

// open(path, flags), without updating the file's access time where the file is ours (or we may
// act for its owner): reading thousands of files to find the few that change would otherwise
// write each one's inode, and on a journaled file system wait for the journal to take it,
// behind the flushes of the files the run writes.
inline int OpenToRead(const char* path, int flags) {
    const int fd = ::open(path, flags | O_NOATIME);
    if (fd >= 0 || errno != EPERM) {
        return fd;
    }
    return ::open(path, flags);
}

}  // namespace br
