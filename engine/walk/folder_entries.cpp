/*
 * Chooses how many threads read folders, and turns a raw folder listing into sorted file and
 * folder names with flags for git's own entries.
 */
#include "engine/walk/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "engine/base/folder_list.h"

namespace br {

unsigned WalkThreads() {
    constexpr unsigned kMaxThreads = 8;
    // hardware_concurrency may return 0 when the count is unknown; the lower bound makes that one
    // thread.
    return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
}

FolderEntries ReadFolder(int fd, const WalkRules& rules, bool& complete) {
    FolderEntries entries;
    complete = ListFolder(fd, [&](const FolderEntry& entry) {
        const std::string_view name = entry.name;
        if (name == ".git") {
            entries.hasGit = true;
            return;
        }
        if (name == ".gitignore") {
            entries.hasGitIgnore = true;
        }
        // Must follow the test for ".gitignore", which would otherwise go unnoticed when hidden
        // names are left out.
        if (!rules.hidden && name.starts_with('.')) {
            return;
        }
        unsigned char type = entry.type;
        // Some file systems list names without a type. AT_SYMLINK_NOFOLLOW keeps a link from
        // passing for its target.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                return;
            }
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (type == DT_REG) {
            entries.files.emplace_back(name);
        } else if (type == DT_DIR) {
            entries.folders.emplace_back(name);
        }
    });
    std::sort(entries.files.begin(), entries.files.end());
    std::sort(entries.folders.begin(), entries.folders.end());
    return entries;
}

}  // namespace br
