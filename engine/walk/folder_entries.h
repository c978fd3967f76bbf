// One folder's entries as a walk reads them.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "batchreplace/walk.h"

namespace br {

// Which folder an open one is, to meet each folder once.
using FolderId = std::pair<dev_t, ino_t>;

// How many threads read folders at once.
unsigned WalkThreads();

struct FolderEntries {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    bool hasGit = false;        // a ".git" folder or file: the top of a work tree
    bool hasGitIgnore = false;  // a ".gitignore"
};

// The regular files and folders directly in the folder open at fd, sorted; links and other
// kinds of file are left out, and so are hidden names unless rules say otherwise. complete is
// false when the folder could not be read whole.
FolderEntries ReadFolder(int fd, const WalkRules& rules, bool& complete);

}  // namespace br
