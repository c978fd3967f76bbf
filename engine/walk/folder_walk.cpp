// Folder walks: several threads read folders at once, each folder keeps what it found, and the
// results are put together in tree order at the end, so the order never depends on timing.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/base/unique_fd.h"
#include "engine/walk/git_ignores.h"
#include "engine/walk/ignore_hints.h"
#include "engine/walk/path_globs.h"

namespace br {
namespace {

constexpr unsigned kMaxThreads = 8;

using FolderId = std::pair<dev_t, ino_t>;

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

struct Folder {
    std::string openPath;  // the name to open it by
    std::string prefix;    // its entries' names start with this; ends with "/"
    std::string below;     // its path below the walked folder: "" or "a/b/"
    const Folder* parent = nullptr;
    bool followLink = false;  // a named folder may be a link to one
    // git's rules: none without a work tree.
    const GitTree* git = nullptr;
    std::string inTree;  // its path below the work tree's top: "" or "a/b/"
    std::shared_ptr<const HintChain> hints;

    // What the walk found.
    bool opened = false;
    FolderId id{};
    std::vector<std::string> files;
    std::vector<std::string> ignoredFiles;
    std::vector<std::string> ignoredFolders;
    std::vector<std::unique_ptr<Folder>> folders;
    bool unreadable = false;
};

std::shared_ptr<const HintChain> WithIgnoreFile(std::shared_ptr<const HintChain> up, int folderFd,
                                                const std::string& path) {
    auto link = std::make_shared<HintChain>();
    link->up = std::move(up);
    AddIgnoreFile(link->hints, folderFd, path);
    return link;
}

struct Entries {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    bool hasGit = false;        // a ".git" folder or file: the top of a work tree
    bool hasGitIgnore = false;  // a ".gitignore"
};

// The regular files and folders directly in the folder open at fd, sorted; links and other
// kinds of file are left out, and so are hidden names unless rules say otherwise.
Entries ReadFolder(int fd, const WalkRules& rules, bool& complete) {
    Entries entries;
    DIR* dir = ::fdopendir(::dup(fd));
    complete = dir != nullptr;
    if (dir == nullptr) {
        return entries;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            complete = errno == 0;
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".git") == 0) {
            entries.hasGit = true;
            continue;
        }
        if (std::strcmp(name, ".gitignore") == 0) {
            entries.hasGitIgnore = true;
        }
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
            (!rules.hidden && name[0] == '.')) {
            continue;
        }
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (type == DT_REG) {
            entries.files.emplace_back(name);
        } else if (type == DT_DIR) {
            entries.folders.emplace_back(name);
        }
    }
    ::closedir(dir);
    std::sort(entries.files.begin(), entries.files.end());
    std::sort(entries.folders.begin(), entries.folders.end());
    return entries;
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

// A folder as it was read ahead.
struct ReadAhead {
    FolderId id;
    Entries entries;
    bool complete = false;
};

// Reads folders ahead, down from the named ones, while libgit2 starts (which takes as long as
// walking a tree of thousands of files): nothing here needs git's rules, so the walk that
// follows finds most folders read already. Folders that turn out ignored were read for
// nothing, but only for as long as the start takes.
class FolderReadAhead {
  public:
    FolderReadAhead(const WalkRules& rules, const std::vector<std::string>& roots)
        : rules_(rules), queue_(roots.rbegin(), roots.rend()) {
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
        for (unsigned i = 0; i < threads; ++i) {
            // Reading ahead only saves time: with fewer threads, or none, the walk reads more.
            try {
                workers_.emplace_back([this] { Work(); });
            } catch (...) {
                break;
            }
        }
    }
    ~FolderReadAhead() { Stop(); }
    FolderReadAhead(const FolderReadAhead&) = delete;
    FolderReadAhead& operator=(const FolderReadAhead&) = delete;

    // Ends the reading: the folders read so far stay for Take.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& worker : workers_) {
            worker.join();
        }
        workers_.clear();
    }

    // The folder of that path as read ahead, once; none when it was not.
    std::optional<ReadAhead> Take(const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = read_.find(path);
        if (it == read_.end()) {
            return std::nullopt;
        }
        std::optional<ReadAhead> folder(std::move(it->second));
        read_.erase(it);
        return folder;
    }

  private:
    void Work() {
        for (;;) {
            std::string path;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return stop_ || !queue_.empty() || busy_ == 0; });
                if (stop_ || queue_.empty()) {
                    return;
                }
                path = std::move(queue_.back());
                queue_.pop_back();
                ++busy_;
            }
            // The named folders may be links; the folders below them are read as the walk
            // reads them, without following one.
            const bool named = path.find('\0') != std::string::npos;
            if (named) {
                path.pop_back();
            }
            // Out of memory, reading ahead just ends: the walk reads the rest itself.
            bool failed = false;
            bool opened = false;
            ReadAhead folder;
            try {
                const UniqueFd fd(::open(
                    path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (named ? 0 : O_NOFOLLOW)));
                struct stat st {};
                opened = fd && ::fstat(fd.get(), &st) == 0;
                if (opened) {
                    folder.id = {st.st_dev, st.st_ino};
                    folder.entries = ReadFolder(fd.get(), rules_, folder.complete);
                }
            } catch (...) {
                failed = true;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                --busy_;
                try {
                    if (opened && !failed) {
                        const std::string prefix = path.ends_with('/') ? path : path + "/";
                        for (auto it = folder.entries.folders.rbegin();
                             it != folder.entries.folders.rend(); ++it) {
                            queue_.push_back(prefix + *it);
                        }
                        read_.emplace(std::move(path), std::move(folder));
                    }
                } catch (...) {
                    failed = true;
                }
                stop_ = stop_ || failed;
            }
            changed_.notify_all();
        }
    }

    const WalkRules& rules_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> queue_;  // a named folder's path ends with a NUL
    std::size_t busy_ = 0;
    bool stop_ = false;
    std::unordered_map<std::string, ReadAhead> read_;
    std::vector<std::thread> workers_;
};

class Walk {
  public:
    explicit Walk(const WalkRules& rules) : rules_(rules), globs_(rules.globs) {}

    // Whether any of the named folders may lie in a git work tree, whose rules need libgit2.
    bool NeedsGit(const std::vector<std::string>& folders) const {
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

    // Starts libgit2 while the folders below the named ones are read ahead for the walk.
    void StartGitReadingAhead(const std::vector<std::string>& folders) {
        std::vector<std::string> roots;
        for (const std::string& name : folders) {
            roots.push_back(name + '\0');
        }
        readAhead_.emplace(rules_, roots);
        StartGit();
        readAhead_->Stop();
    }

    // Sets up a named folder: opens it and finds the git work tree it lies in. Null when it
    // cannot be opened.
    std::unique_ptr<Folder> Root(const std::string& name, bool& ignored) {
        ignored = false;
        const UniqueFd fd(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat st {};
        if (!fd || ::fstat(fd.get(), &st) != 0) {
            return nullptr;
        }
        auto root = std::make_unique<Folder>();
        root->openPath = name;
        root->prefix = name.ends_with('/') ? name : name + "/";
        root->followLink = true;
        if (rules_.gitIgnores) {
            ignored = SetUpGit(*root, name);
        }
        return root;
    }

    // Walks the folders, all at once.
    void Run(const std::vector<Folder*>& roots) {
        if (roots.empty()) {
            return;
        }
        queue_ = roots;
        pending_ = roots.size();
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads);
        std::vector<std::thread> workers;
        for (unsigned i = 1; i < threads; ++i) {
            // More threads only walk sooner: where no more can start, those there do it all.
            try {
                workers.emplace_back([this] { Work(); });
            } catch (...) {
                break;
            }
        }
        Work();
        for (std::thread& worker : workers) {
            worker.join();
        }
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

  private:
    // Finds the work tree of a named folder and the rules of the folders above it. True when
    // git ignores the folder itself.
    bool SetUpGit(Folder& root, const std::string& name) {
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
        const bool ignored =
            !root.inTree.empty() &&
            asker_.IsIgnored(*tree, root.inTree.substr(0, root.inTree.size() - 1), true);
        trees_.push_back(std::move(tree));
        return ignored;
    }

    // libgit2 is started by the first walk that meets a repository, once: its start parses the
    // system's certificates, which a run outside a repository never needs, and recurses without
    // end when memory is short.
    void StartGit() {
        std::call_once(gitStarted_, [this] { library_.emplace(); });
    }

    void Work() {
        GitIgnoreAsker asker;
        for (;;) {
            Folder* folder = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return !queue_.empty() || pending_ == 0 || error_; });
                if (queue_.empty() || error_) {
                    break;
                }
                folder = queue_.back();
                queue_.pop_back();
            }
            std::vector<Folder*> found;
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

    bool Ignored(const Folder& folder, const std::string& name, bool isFolder,
                 GitIgnoreAsker& asker) const {
        return folder.git != nullptr && folder.hints->MayMatch(name, isFolder) &&
               asker.IsIgnored(*folder.git, folder.inTree + name, isFolder);
    }

    void Visit(Folder& folder, GitIgnoreAsker& asker, std::vector<Folder*>& found) {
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
        for (const Folder* above = folder.parent; above != nullptr; above = above->parent) {
            if (above->id == folder.id) {
                return;  // a folder mounted inside itself
            }
        }
        const Entries& entries = read->entries;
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
                std::lock_guard<std::mutex> lock(mutex_);
                trees_.push_back(std::move(tree));
            }
        }
        if (folder.git != nullptr && entries.hasGitIgnore && folder.parent != nullptr) {
            folder.hints = fd ? WithIgnoreFile(std::move(folder.hints), fd.get(), ".gitignore")
                              : WithIgnoreFile(std::move(folder.hints), AT_FDCWD,
                                               folder.prefix + ".gitignore");
        }

        for (const std::string& name : entries.files) {
            if (!globs_.Takes(folder.below + name, name)) {
                continue;
            }
            if (Ignored(folder, name, false, asker)) {
                folder.ignoredFiles.push_back(folder.prefix + name);
            } else {
                folder.files.push_back(folder.prefix + name);
            }
        }
        for (const std::string& name : entries.folders) {
            if (Ignored(folder, name, true, asker)) {
                folder.ignoredFolders.push_back(folder.prefix + name + "/");
                continue;
            }
            auto sub = std::make_unique<Folder>();
            sub->openPath = folder.prefix + name;
            sub->prefix = sub->openPath + "/";
            sub->below = folder.below + name + "/";
            sub->parent = &folder;
            sub->git = folder.git;
            sub->inTree = folder.inTree + name + "/";
            sub->hints = folder.hints;
            found.push_back(sub.get());
            folder.folders.push_back(std::move(sub));
        }
    }

    const WalkRules& rules_;
    const PathGlobs globs_;
    std::once_flag gitStarted_;
    std::optional<GitLibrary> library_;
    std::optional<FolderReadAhead> readAhead_;
    GitIgnoreAsker asker_;  // for the named folders, on the caller's thread

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Folder*> queue_;  // taken from the back: deep first, so that it stays short
    std::size_t pending_ = 0;     // queued or being read
    std::exception_ptr error_;
    std::vector<std::unique_ptr<GitTree>> trees_;
};

void Append(std::vector<std::string>& to, std::vector<std::string>& from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Puts a walked folder's findings into the result in tree order, each folder once.
void Collect(Folder& folder, std::set<FolderId>& seen, WalkedNames& out) {
    if (folder.unreadable) {
        out.unreadableFolders.push_back(folder.prefix);
    }
    if (!folder.opened || !seen.insert(folder.id).second) {
        return;
    }
    out.walked.resize(out.walked.size() + folder.files.size(), true);
    Append(out.files, folder.files);
    Append(out.ignoredFiles, folder.ignoredFiles);
    Append(out.ignoredFolders, folder.ignoredFolders);
    for (const std::unique_ptr<Folder>& sub : folder.folders) {
        Collect(*sub, seen, out);
    }
}

WalkedNames WalkNames(const std::vector<std::string>& names, const WalkRules& rules,
                      bool keepOtherNames) {
    Walk walk(rules);
    // Each name's folder, or null for a name that stays as it is.
    std::vector<std::unique_ptr<Folder>> roots(names.size());
    std::vector<bool> ignored(names.size());
    std::vector<Folder*> toWalk;
    std::set<FolderId> named;
    std::vector<bool> isFolder(names.size());
    std::vector<std::string> folders;
    std::vector<struct stat> stats(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        isFolder[i] = ::stat(names[i].c_str(), &stats[i]) == 0 && S_ISDIR(stats[i].st_mode);
        if (isFolder[i]) {
            folders.push_back(names[i]);
        }
    }
    if (walk.NeedsGit(folders)) {
        walk.StartGitReadingAhead(folders);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const struct stat& st = stats[i];
        if (!isFolder[i]) {
            continue;
        }
        bool isIgnored = false;
        roots[i] = walk.Root(names[i], isIgnored);
        ignored[i] = isIgnored;
        if (roots[i] != nullptr && !isIgnored && named.insert({st.st_dev, st.st_ino}).second) {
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
