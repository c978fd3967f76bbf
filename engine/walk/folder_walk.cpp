// Folder walks: the named folders are walked all at once (tree_walk.h), and what each folder
// found is put together here in tree order, so the order never depends on timing.
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "batchreplace/walk.h"
#include "engine/base/workers.h"
#include "engine/walk/folder_entries.h"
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

// Names looked at by one thread of the pass over a list, and fewer where the list is short.
constexpr std::size_t kNamesAThread = 1024;

// The folders among names[first, last), in order, with their index.
void FoldersIn(const std::vector<std::string>& names, std::size_t first, std::size_t last,
               std::vector<std::pair<std::size_t, FolderId>>& folders) {
    for (std::size_t i = first; i < last; ++i) {
        struct stat st {};
        if (::stat(names[i].c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            folders.push_back({i, FolderId{st.st_dev, st.st_ino}});
        }
    }
}

// The folders among names, in order, with their index; nothing is kept for the other names. A
// long list (a --files-from of a whole tree) is looked at by the walk's threads side by side,
// since every name costs the file system a look-up; where none can start, by this one.
std::vector<std::pair<std::size_t, FolderId>> FoldersAmong(const std::vector<std::string>& names) {
    const std::size_t threads =
        std::min<std::size_t>(WalkThreads(), (names.size() + kNamesAThread - 1) / kNamesAThread);
    std::vector<std::vector<std::pair<std::size_t, FolderId>>> parts(
        std::max<std::size_t>(threads, 1));
    const auto part = [&](std::size_t k) {
        FoldersIn(names, names.size() * k / parts.size(), names.size() * (k + 1) / parts.size(),
                  parts[k]);
    };
    {
        Workers workers(parts.size() - 1);
        std::size_t handedOver = 0;
        try {
            for (; handedOver + 1 < parts.size(); ++handedOver) {
                workers.Post([&part, handedOver] { part(handedOver + 1); });
            }
        } catch (const std::system_error&) {
        }
        part(0);
        for (std::size_t k = handedOver + 1; k < parts.size(); ++k) {
            part(k);
        }
        workers.Wait();
    }
    for (std::size_t k = 1; k < parts.size(); ++k) {
        parts[0].insert(parts[0].end(), parts[k].begin(), parts[k].end());
    }
    return std::move(parts[0]);
}

WalkedNames WalkNames(std::vector<std::string> names, const WalkRules& rules, bool keepOtherNames) {
    // Only the folders among the names are kept, with their index: a list of files (the usual
    // --files-from) keeps nothing per name here, and is handed on as it is.
    const std::vector<std::pair<std::size_t, FolderId>> listedFolders = FoldersAmong(names);
    if (listedFolders.empty()) {
        WalkedNames out;
        if (keepOtherNames) {
            out.walked.assign(names.size(), false);
            out.files = std::move(names);
        }
        return out;
    }
    TreeWalk walk(rules);
    // Each name's folder, or null for a name that stays as it is.
    std::vector<std::unique_ptr<WalkedFolder>> roots(names.size());
    std::vector<bool> ignored(names.size());
    std::vector<WalkedFolder*> toWalk;
    std::set<FolderId> named;
    std::vector<std::string> folders;
    for (const auto& [i, id] : listedFolders) {
        folders.push_back(names[i]);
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
            out.files.push_back(std::move(names[i]));
            out.walked.push_back(false);
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> FilesBelow(const std::string& folder, const WalkRules& rules) {
    return WalkNames({folder}, rules, false).files;
}

WalkedNames WalkFolders(std::vector<std::string> names, const WalkRules& rules) {
    return WalkNames(std::move(names), rules, true);
}

}  // namespace br
