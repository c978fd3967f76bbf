/*
 * Reads a folder's entries with readdir and passes them to a callback. The path form opens the
 * folder and calls the descriptor form; NamesIn collects through the path form and keeps the names
 * read before a failure.
 */
#include "engine/base/folder_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "engine/base/unique_fd.h"

namespace br {
namespace {

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool ListFolder(int fd, const std::function<void(const FolderEntry&)>& take) {
    // The list reads through a copy of the descriptor, which closedir closes.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return false;
    }
    // Once this succeeds the DIR owns copy, which is why only the failure branch closes it
    // directly.
    const std::unique_ptr<DIR, CloseDir> dir(::fdopendir(copy));
    if (!dir) {
        ::close(copy);
        return false;
    }
    for (;;) {
        // readdir returns null both at the end and on an error; errno alone tells them apart, and
        // take may have changed it.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            return errno == 0;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            // name points into the entry, which the next readdir may overwrite, so take must copy
            // what it keeps.
            take({name, entry->d_type});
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
