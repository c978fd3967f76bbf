#include "engine/base/folder_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "engine/base/unique_fd.h"

namespace br {

bool ListFolder(int fd, const std::function<void(const FolderEntry&)>& take) {
    // Straight from the system, a buffer at a time: a DIR stream would cost four more calls a
    // folder (a copy of the descriptor, its status and flags, closing the copy), thousands of
    // them in a walk over a tree.
    alignas(dirent64) char buffer[32768];
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                take({name, entry->d_type});
            }
        }
    }
}

bool ListFolder(const std::string& path, const std::function<void(const FolderEntry&)>& take) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ListFolder(fd.get(), take);
}

std::vector<std::string> NamesIn(const std::string& path) {
    std::vector<std::string> names;
    ListFolder(path, [&names](const FolderEntry& entry) { names.emplace_back(entry.name); });
    return names;
}

}  // namespace br
