// Folder walks: the named folders are walked all at once (tree_walk.h), and what each folder
// found is put together here in tree order, so the order never depends on timing.
#include <sys/stat.h>

#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "batchreplace/walk.h"
#include "engine/walk/tree_walk.h"

namespace br {
namespace {

void Append(std::vector<std::string>& to, std::vector<std::string>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Puts a walked folder's findings into the result in tree order, each folder once.
void Collect(WalkedFolder& folder, std::set<FolderId>& seen, WalkedNames& out) {
    if (folder.unreadable) {
        out.unreadableFolders.push_back(folder.prefix);
    }
    if (!folder.opened || !seen.insert(folder.id).second) {
        return;
    }
    out.walked.resize(out.walked.size() + folder.files.size(), true);
    Append(out.files, folder.files);
    Append(out.binaryFiles, folder.binaryFiles);
    Append(out.backupFiles, folder.backupFiles);
    Append(out.temporaryFiles, folder.temporaryFiles);
    Append(out.ignoredFiles, folder.ignoredFiles);
    Append(out.ignoredFolders, folder.ignoredFolders);
    for (const std::unique_ptr<WalkedFolder>& sub : folder.folders) {
        Collect(*sub, seen, out);
    }
}

WalkedNames WalkNames(const std::vector<std::string>& names, const WalkRules& rules,
                      bool keepOtherNames) {
    TreeWalk walk(rules);
    // Each name's folder, or null for a name that stays as it is.
    std::vector<std::unique_ptr<WalkedFolder>> roots(names.size());
    std::vector<bool> ignored(names.size());
    std::vector<WalkedFolder*> toWalk;
    std::set<FolderId> named;
    // Only the folders among the names are kept, with their index: a list of files (the usual
    // --files-from) keeps nothing per name here.
    std::vector<std::pair<std::size_t, FolderId>> listedFolders;
    std::vector<std::string> folders;
    for (std::size_t i = 0; i < names.size(); ++i) {
        struct stat st {};
        if (::stat(names[i].c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            listedFolders.push_back({i, FolderId{st.st_dev, st.st_ino}});
            folders.push_back(names[i]);
        }
    }
    if (walk.NeedsGit(folders)) {
        walk.StartGitReadingAhead(folders);
    }
    for (const auto& [i, id] : listedFolders) {
        bool isIgnored = false;
        roots[i] = walk.Root(names[i], isIgnored);
        ignored[i] = isIgnored;
        if (roots[i] != nullptr && !isIgnored && named.insert(id).second) {
            toWalk.push_back(roots[i].get());
        }
    }
    walk.Run(toWalk);

    WalkedNames out;
    std::set<FolderId> seen;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (ignored[i]) {
            out.ignoredFolders.push_back(roots[i]->prefix);
        } else if (roots[i] != nullptr) {
            Collect(*roots[i], seen, out);
        } else if (keepOtherNames) {
            out.files.push_back(names[i]);
            out.walked.push_back(false);
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> FilesBelow(const std::string& folder, const WalkRules& rules) {
    return WalkNames({folder}, rules, false).files;
}

WalkedNames WalkFolders(const std::vector<std::string>& names, const WalkRules& rules) {
    return WalkNames(names, rules, true);
}

}  // namespace br
