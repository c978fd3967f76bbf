/*
 * Collects a tree's regular files by way of open folder descriptors. FilesBelow opens the top
 * folder; Walk has ReadFolder sort one folder's names, appends its files to the shared list, then
 * opens each subfolder relative to its parent's descriptor and recurses. The path string only
 * builds the reported names.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/replace.h"
#include "engine/unique_fd.h"

namespace br {
namespace {

struct Entries {
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

// The regular files and folders directly in the folder open at fd, sorted; links and other
// kinds of file are left out.
Entries ReadFolder(int fd, const WalkRules& rules) {
    Entries entries;
    // closedir also closes the stream's descriptor, so the stream gets a duplicate and fd stays
    // open for fstatat below and openat in Walk.
    DIR* dir = ::fdopendir(::dup(fd));
    if (dir == nullptr) {
        return entries;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == ".git" || (!rules.hidden && name[0] == '.')) {
            continue;
        }
        unsigned char type = entry->d_type;
        // Some file systems report no type; fstatat then decides without following links, so a
        // link stays DT_UNKNOWN and is dropped.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (type == DT_REG) {
            entries.files.push_back(name);
        } else if (type == DT_DIR) {
            entries.folders.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(entries.files.begin(), entries.files.end());
    std::sort(entries.folders.begin(), entries.folders.end());
    return entries;
}

void Walk(int fd, const std::string& path, const WalkRules& rules, std::vector<std::string>& out) {
    const Entries entries = ReadFolder(fd, rules);
    // "src" gives "src/a.c", while "/" gets no second slash and an empty path no leading one.
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    for (const std::string& name : entries.files) {
        out.push_back(prefix + name);
    }
    for (const std::string& name : entries.folders) {
        const UniqueFd sub(
            ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub) {
            Walk(sub.get(), prefix + name, rules, out);
        }
    }
}

}  // namespace

std::vector<std::string> FilesBelow(const std::string& folder, const WalkRules& rules) {
    std::vector<std::string> files;
    // Without O_NOFOLLOW, unlike in Walk, the starting folder may itself be a symbolic link.
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) {
        Walk(fd.get(), folder, rules, files);
    }
    return files;
}

}  // namespace br
