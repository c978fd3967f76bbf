// Listing the names in a folder, for the walk, the journal's store and the removal of stale
// temporaries.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace br {

// A name in a folder and its kind as the folder tells it: a dirent d_type (DT_REG, DT_DIR, ...),
// DT_UNKNOWN where the file system does not say.
struct FolderEntry {
    std::string_view name;
    unsigned char type = 0;
};

// Calls take for each name in the folder open at fd, "." and ".." left out, in the folder's own
// order; fd stays open. False when the folder cannot be read whole: the names read before that
// were taken.
bool ListFolder(int fd, const std::function<void(const FolderEntry&)>& take);
// The same for the folder at path, following a symbolic link.
bool ListFolder(const std::string& path, const std::function<void(const FolderEntry&)>& take);

// The names in the folder at path; none when it cannot be opened.
std::vector<std::string> NamesIn(const std::string& path);

}  // namespace br
