#include "engine/walk/tree_walk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <utility>

#include "batchreplace/failure.h"
#include "engine/base/unique_fd.h"
#include "engine/base/workers.h"
#include "engine/commit/own_names.h"
#include "engine/text/binary_probe.h"
#include "engine/walk/ignore_hints.h"

namespace br {

// The ignore files that hold in a folder: its own and those of the folders above it, up to the
// top of its work tree, where the tree-wide rules stand.
struct HintChain {
    std::shared_ptr<const HintChain> up;
    IgnoreHints hints;

    bool MayMatch(std::string_view name, bool isFolder) const {
        for (const HintChain* link = this; link != nullptr; link = link->up.get()) {
            if (link->hints.MayMatch(name, isFolder)) {
                return true;
            }
        }
        return false;
    }
};

namespace {

std::shared_ptr<const HintChain> WithIgnoreFile(std::shared_ptr<const HintChain> up, int folderFd,
                                                const std::string& path) {
    auto link = std::make_shared<HintChain>();
    link->up = std::move(up);
    AddIgnoreFile(link->hints, folderFd, path);
    return link;
}

// Whether a ".git" is in the folder at path (absolute, ending with "/") or in one above it:
// without one no work tree holds it, and libgit2, whose start alone costs milliseconds, is not
// needed.
bool GitFolderAbove(const std::string& path) {
    for (std::size_t end = path.size(); end != 0 && end != std::string::npos;
         end = path.rfind('/', end - 2) + 1) {
        struct stat st {};
        if (::lstat((path.substr(0, end) + ".git").c_str(), &st) == 0) {
            return true;
        }
        if (end == 1) {
            break;
        }
    }
    return false;
}

}  // namespace

TreeWalk::TreeWalk(const WalkRules& rules) : rules_(rules), globs_(rules.globs) {}

TreeWalk::~TreeWalk() = default;

bool TreeWalk::NeedsGit(const std::vector<std::string>& folders) const {
    if (!rules_.gitIgnores) {
        return false;
    }
    for (const std::string& name : folders) {
        char resolved[PATH_MAX];
        if (::realpath(name.c_str(), resolved) != nullptr &&
            GitFolderAbove(std::string(resolved) + (resolved[1] == '\0' ? "" : "/"))) {
            return true;
        }
    }
    return false;
}

void TreeWalk::StartGitReadingAhead(const std::vector<std::string>& folders) {
    readAhead_.emplace(rules_, folders);
    StartGit();
    readAhead_->Stop();
}

std::unique_ptr<WalkedFolder> TreeWalk::Root(const std::string& name, bool& ignored) {
    ignored = false;
    const UniqueFd fd(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        return nullptr;
    }
    auto root = std::make_unique<WalkedFolder>();
    root->openPath = name;
    root->prefix = name.ends_with('/') ? name : name + "/";
    root->followLink = true;
    if (rules_.gitIgnores) {
        ignored = SetUpGit(*root, name);
    }
    return root;
}

void TreeWalk::Run(const std::vector<WalkedFolder*>& roots) {
    if (roots.empty()) {
        return;
    }
    queue_ = roots;
    pending_ = roots.size();
    const unsigned threads = WalkThreads();
    Workers workers(threads - 1);
    for (unsigned i = 1; i < threads; ++i) {
        // More threads only walk sooner: where no more can start, those there do it all.
        try {
            workers.Post([this] { Work(); });
        } catch (...) {
            break;
        }
    }
    Work();
    workers.Wait();
    if (error_) {
        std::rethrow_exception(error_);
    }
}

// Finds the work tree of a named folder and the rules of the folders above it. True when git
// ignores the folder itself.
bool TreeWalk::SetUpGit(WalkedFolder& root, const std::string& name) {
    char resolved[PATH_MAX];
    if (::realpath(name.c_str(), resolved) == nullptr) {
        return false;
    }
    const std::string path = std::string(resolved) + (resolved[1] == '\0' ? "" : "/");
    if (!GitFolderAbove(path)) {
        return false;
    }
    StartGit();
    std::unique_ptr<GitTree> tree = FindGitTree(path, true);
    if (tree == nullptr || !path.starts_with(tree->workTree)) {
        return false;
    }
    root.git = tree.get();
    root.inTree = path.substr(tree->workTree.size());
    auto top = std::make_shared<HintChain>();
    top->hints = tree->everywhere;
    root.hints = WithIgnoreFile(std::move(top), AT_FDCWD, tree->workTree + ".gitignore");
    // The folders from the top of the work tree down to this one, itself included.
    for (std::size_t slash = root.inTree.find('/'); slash != std::string::npos;
         slash = root.inTree.find('/', slash + 1)) {
        root.hints =
            WithIgnoreFile(std::move(root.hints), AT_FDCWD,
                           tree->workTree + root.inTree.substr(0, slash + 1) + ".gitignore");
    }
    const std::string inTree = root.inTree.substr(0, root.inTree.size() - 1);
    bool ignored = !inTree.empty() && asker_.IsIgnored(*tree, inTree, true);
    if (ignored && tree->tracked->Tracks(inTree, true)) {
        ignored = false;
        root.insideIgnored = true;
    }
    trees_.push_back(std::move(tree));
    return ignored;
}

// libgit2 is started by the first walk that meets a repository, once: its start parses the
// system's certificates, which a run outside a repository never needs, and recurses without end
// when memory is short.
void TreeWalk::StartGit() {
    std::call_once(gitStarted_, [this] { library_.emplace(); });
}

void TreeWalk::Work() {
    GitIgnoreAsker asker;
    for (;;) {
        WalkedFolder* folder = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty() || pending_ == 0 || error_; });
            if (queue_.empty() || error_) {
                break;
            }
            folder = queue_.back();
            queue_.pop_back();
        }
        std::vector<WalkedFolder*> found;
        try {
            Visit(*folder, asker, found);
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.insert(queue_.end(), found.rbegin(), found.rend());
            pending_ += found.size();
        } catch (...) {
            // Out of memory too: nothing may leave a worker thread.
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_) {
                error_ = std::current_exception();
            }
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --pending_;
        }
        changed_.notify_all();
    }
    changed_.notify_all();
}

// What git's rules make of an entry of folder. git never ignores a file it tracks, so a folder
// it ignores that holds tracked files is walked for those alone.
TreeWalk::GitView TreeWalk::Judge(const WalkedFolder& folder, const std::string& name,
                                  bool isFolder, GitIgnoreAsker& asker) const {
    if (folder.git == nullptr) {
        return GitView::kTaken;
    }
    const std::string path = folder.inTree + name;
    if (!folder.insideIgnored &&
        !(folder.hints->MayMatch(name, isFolder) && asker.IsIgnored(*folder.git, path, isFolder))) {
        return GitView::kTaken;
    }
    return folder.git->tracked->Tracks(path, isFolder) ? GitView::kTrackedOnly : GitView::kIgnored;
}

void TreeWalk::Visit(WalkedFolder& folder, GitIgnoreAsker& asker,
                     std::vector<WalkedFolder*>& found) {
    std::optional<ReadAhead> read;
    if (readAhead_) {
        read = readAhead_->Take(folder.openPath);
    }
    UniqueFd fd;
    if (!read) {
        const int noFollow = folder.followLink ? 0 : O_NOFOLLOW;
        fd = UniqueFd(
            ::open(folder.openPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0) {
            folder.unreadable = !folder.followLink;
            return;
        }
        read.emplace();
        read->id = {st.st_dev, st.st_ino};
        read->entries = ReadFolder(fd.get(), rules_, read->complete);
    }
    folder.opened = true;
    folder.id = read->id;
    for (const WalkedFolder* above = folder.parent; above != nullptr; above = above->parent) {
        if (above->id == folder.id) {
            return;  // a folder mounted inside itself
        }
    }
    const FolderEntries& entries = read->entries;
    folder.unreadable = !read->complete;

    if (rules_.gitIgnores && entries.hasGit && folder.parent != nullptr) {
        // A repository inside the walk has rules of its own; a broken one is walked by the
        // rules around it, as git itself leaves it alone.
        std::unique_ptr<GitTree> tree;
        try {
            StartGit();
            tree = FindGitTree(folder.openPath, false);
        } catch (const Failure&) {
        }
        if (tree != nullptr) {
            auto top = std::make_shared<HintChain>();
            top->hints = tree->everywhere;
            folder.hints = std::move(top);
            folder.git = tree.get();
            folder.inTree.clear();
            folder.insideIgnored = false;
            std::lock_guard<std::mutex> lock(mutex_);
            trees_.push_back(std::move(tree));
        }
    }
    if (folder.git != nullptr && entries.hasGitIgnore && folder.parent != nullptr) {
        folder.hints =
            fd ? WithIgnoreFile(std::move(folder.hints), fd.get(), ".gitignore")
               : WithIgnoreFile(std::move(folder.hints), AT_FDCWD, folder.prefix + ".gitignore");
    }

    for (const std::string& name : entries.files) {
        if (!globs_.Takes(folder.below + name)) {
            continue;
        }
        if (IsBackupName(name)) {
            folder.backupFiles.push_back(folder.prefix + name);
        } else if (IsTemporaryName(name)) {
            folder.temporaryFiles.push_back(folder.prefix + name);
        } else if (Judge(folder, name, false, asker) == GitView::kIgnored) {
            folder.ignoredFiles.push_back(folder.prefix + name);
        } else if (rules_.leaveOutBinary && StartsBinary(folder.prefix + name)) {
            folder.binaryFiles.push_back(folder.prefix + name);
        } else {
            folder.files.push_back(folder.prefix + name);
        }
    }
    for (const std::string& name : entries.folders) {
        if (globs_.LeavesOutFolder(folder.below + name)) {
            continue;
        }
        const GitView view = Judge(folder, name, true, asker);
        if (view == GitView::kIgnored) {
            folder.ignoredFolders.push_back(folder.prefix + name + "/");
            continue;
        }
        auto sub = std::make_unique<WalkedFolder>();
        sub->openPath = folder.prefix + name;
        sub->prefix = sub->openPath + "/";
        sub->below = folder.below + name + "/";
        sub->parent = &folder;
        sub->git = folder.git;
        sub->inTree = folder.inTree + name + "/";
        sub->hints = folder.hints;
        sub->insideIgnored = view == GitView::kTrackedOnly;
        found.push_back(sub.get());
        folder.folders.push_back(std::move(sub));
    }
}

}  // namespace br
