/*
 * Finds the git work tree a folder belongs to and answers which of its paths are ignored and which
 * are tracked. FindGitTree gathers what holds for the whole tree: its resolved path, hints from
 * the tree-wide ignore files, and a TrackedFiles that starts loading the index at once. The hints
 * only save questions: whenever a rule source can't be read, they are set to match everything, so
 * that libgit2 decides through GitIgnoreAsker. A GitLibrary must exist before any of this runs and
 * outlive it, the index thread included.
 */
#include "engine/walk/git_ignores.h"

#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

#include "batchreplace/replace.h"
#include "engine/base/unique_fd.h"

namespace br {
namespace {

// The largest ignore file read for hints; git's own tree-wide limit is 100 MiB.
constexpr off_t kIgnoreFileCap = off_t{16} << 20;

struct RepositoryFree {
    void operator()(git_repository* repository) const { git_repository_free(repository); }
};
struct ConfigFree {
    void operator()(git_config* config) const { git_config_free(config); }
};
using Repository = std::unique_ptr<git_repository, RepositoryFree>;
using Config = std::unique_ptr<git_config, ConfigFree>;

// Owns a git_buf that libgit2 fills, and disposes of it once; a copy would free the same memory
// twice.
class Buf {
  public:
    Buf() = default;
    ~Buf() { git_buf_dispose(&buf_); }
    Buf(const Buf&) = delete;
    Buf& operator=(const Buf&) = delete;
    git_buf* get() { return &buf_; }
    std::string str() const { return buf_.ptr == nullptr ? std::string() : std::string(buf_.ptr); }

  private:
    git_buf buf_ = GIT_BUF_INIT;
};

// libgit2 keeps its last error per thread, so this must be called on the thread of the failed
// call, before another libgit2 call replaces the message.
std::string LastGitError() {
    const git_error* error = git_error_last();
    return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

}  // namespace

void AddIgnoreFile(IgnoreHints& hints, int folderFd, const std::string& path) {
    // A link is not followed (git refuses a linked .gitignore too): it may lead to /dev/zero.
    const UniqueFd fd(::openat(folderFd, path.c_str(),
                               O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (!fd) {
        // A file that isn't there adds no rules. Any other failure, such as a link refused by
        // O_NOFOLLOW or a missing permission, may hide rules, so the hints can no longer rule a
        // name out.
        if (errno != ENOENT && errno != ENOTDIR) {
            hints.MatchEverything();
        }
        return;
    }
    // Hints from anything but a regular file of a sensible size are not worth the memory: every
    // name is then asked of libgit2.
    struct stat st {};
    // Checks the open descriptor, not the path, so the file tested is the one read. O_NONBLOCK
    // above keeps the open of a FIFO from waiting before it is refused here.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kIgnoreFileCap) {
        hints.MatchEverything();
        return;
    }
    std::string text;
    try {
        text = ReadWholeStream(fd.get(), path);
    } catch (const Failure&) {
        hints.MatchEverything();
        return;
    }
    hints.Add(text);
}

namespace {

// The rules that hold in the whole work tree, as libgit2 finds them.
void AddTreeWideRules(IgnoreHints& hints, git_repository* repository) {
    git_config* rawConfig = nullptr;
    if (git_repository_config_snapshot(&rawConfig, repository) != 0) {
        hints.MatchEverything();
        return;
    }
    const Config config(rawConfig);
    int ignoreCase = 0;
    const int caseResult = git_config_get_bool(&ignoreCase, config.get(), "core.ignorecase");
    // An unset core.ignorecase counts as false; a true or unreadable value gives the hints up.
    if ((caseResult == 0 && ignoreCase != 0) || (caseResult != 0 && caseResult != GIT_ENOTFOUND)) {
        hints.MatchEverything();
    }

    Buf info;
    if (git_repository_item_path(info.get(), repository, GIT_REPOSITORY_ITEM_INFO) == 0) {
        AddIgnoreFile(hints, AT_FDCWD, info.str() + "exclude");
    }

    Buf excludes;
    const int excludesResult =
        git_config_get_path(excludes.get(), config.get(), "core.excludesfile");
    if (excludesResult == 0) {
        AddIgnoreFile(hints, AT_FDCWD, excludes.str());
    } else if (excludesResult != GIT_ENOTFOUND) {
        hints.MatchEverything();
    } else {
        // Without the setting libgit2 takes "ignore" from its XDG folders.
        Buf folders;
        // The answer is a list of folders in one string, split below.
        if (git_libgit2_opts(GIT_OPT_GET_SEARCH_PATH, GIT_CONFIG_LEVEL_XDG, folders.get()) != 0) {
            hints.MatchEverything();
            return;
        }
        std::string_view list = folders.get()->ptr == nullptr ? "" : folders.get()->ptr;
        while (!list.empty()) {
            // With ":" as separator, "/a:/b" gives "/a" and leaves "/b"; then find returns npos,
            // which min turns into the size, and the list ends empty. An empty entry is skipped,
            // as it would name "/ignore" in the root folder.
            const std::size_t end = std::min(list.find(GIT_PATH_LIST_SEPARATOR), list.size());
            if (end > 0) {
                AddIgnoreFile(hints, AT_FDCWD, std::string(list.substr(0, end)) + "/ignore");
            }
            list.remove_prefix(std::min(end + 1, list.size()));
        }
    }
}

// Returns null with notFound set when there is no repository, and throws on any other error, so
// that a damaged repository is not taken for a missing one.
Repository Open(const std::string& folder, unsigned flags, bool& notFound) {
    git_repository* raw = nullptr;
    const int result = git_repository_open_ext(&raw, folder.c_str(), flags, nullptr);
    notFound = result == GIT_ENOTFOUND;
    if (result != 0 && !notFound) {
        throw Failure("Cannot read the git repository of " + folder + ": " + LastGitError());
    }
    return Repository(raw);
}

}  // namespace

GitLibrary::GitLibrary() {
    git_libgit2_init();
    // Only ignore rules are read, so a work tree of another user is as good as one's own.
    git_libgit2_opts(GIT_OPT_SET_OWNER_VALIDATION, 0);
}

GitLibrary::~GitLibrary() {
    git_libgit2_shutdown();
}

std::unique_ptr<GitTree> FindGitTree(const std::string& folder, bool searchUp) {
    bool notFound = false;
    const Repository repository =
        Open(folder, searchUp ? 0u : unsigned{GIT_REPOSITORY_OPEN_NO_SEARCH}, notFound);
    // notFound has to be tested first: the repository is null then. A bare repository has no work
    // tree to walk.
    if (notFound || git_repository_is_bare(repository.get()) ||
        git_repository_workdir(repository.get()) == nullptr) {
        return nullptr;
    }
    auto tree = std::make_unique<GitTree>();
    char resolved[PATH_MAX];
    if (::realpath(git_repository_workdir(repository.get()), resolved) == nullptr) {
        return nullptr;
    }
    tree->workTree = resolved;
    tree->gitFolder = git_repository_path(repository.get());
    tree->tracked = std::make_unique<TrackedFiles>(tree->gitFolder);
    // realpath leaves no slash at the end except for the root folder, and paths are appended to
    // workTree directly.
    if (!tree->workTree.ends_with('/')) {
        tree->workTree += '/';
    }
    AddTreeWideRules(tree->everywhere, repository.get());
    return tree;
}

GitIgnoreAsker::~GitIgnoreAsker() {
    // An entry stays null when Open threw in IsIgnored; git_repository_free does nothing for null.
    for (const auto& [tree, repository] : repositories_) {
        git_repository_free(repository);
    }
}

bool GitIgnoreAsker::IsIgnored(const GitTree& tree, const std::string& path, bool isFolder) {
    // The repository is opened at the first question about a tree and kept for later ones. The key
    // is the tree's address, so a tree must stay in place while it is asked about.
    git_repository*& repository = repositories_[&tree];
    if (repository == nullptr) {
        bool notFound = false;
        repository = Open(tree.gitFolder, GIT_REPOSITORY_OPEN_NO_SEARCH, notFound).release();
        if (repository == nullptr) {
            repositories_.erase(&tree);
            throw Failure("Cannot read the git repository of " + tree.workTree);
        }
    }
    int ignored = 0;
    // The slash tells libgit2 that the path is a folder, so that a rule like "build/" matches it.
    const std::string asked = isFolder ? path + "/" : path;
    if (git_ignore_path_is_ignored(&ignored, repository, asked.c_str()) != 0) {
        throw Failure("Cannot read the ignore rules for " + tree.workTree + path + ": " +
                      LastGitError());
    }
    return ignored != 0;
}

// Starts the reading in the background. If no thread can start, the first call of Tracks reads the
// index itself through the same once flag. The thread holds this, so the object must not move.
TrackedFiles::TrackedFiles(std::string gitFolder) : gitFolder_(std::move(gitFolder)) {
    try {
        reader_ = std::thread([this] { std::call_once(read_, [this] { Read(); }); });
    } catch (...) {
    }
}

TrackedFiles::~TrackedFiles() {
    // Destroying a thread that is still joinable would end the program.
    if (reader_.joinable()) {
        reader_.join();
    }
}

// Read once for all of a walk's threads: each thread reading the index for itself costs more
// than the rest of the walk. The file is read straight where it is in a form whose reading by
// libgit2 gives the same paths, else through libgit2 as a whole index.
void TrackedFiles::Read() {
    try {
        // This way skips the sort below, so the paths must arrive sorted for the searches in
        // Tracks.
        if (std::optional<IndexPaths> read = ReadIndexPaths(gitFolder_ + "index")) {
            index_ = std::move(*read);
            return;
        }
        bool notFound = false;
        const Repository repository = Open(gitFolder_, GIT_REPOSITORY_OPEN_NO_SEARCH, notFound);
        git_index* raw = nullptr;
        if (repository == nullptr || git_repository_index(&raw, repository.get()) != 0) {
            return;
        }
        const std::unique_ptr<git_index, void (*)(git_index*)> index(raw, git_index_free);
        const std::size_t count = git_index_entrycount(index.get());
        // The views are made only once the text is complete, since its growth may move the bytes
        // they point to. For "a.c" and "src/b.c" the ends are 3 and 10.
        std::vector<std::size_t> ends;
        ends.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view path = git_index_get_byindex(index.get(), i)->path;
            index_.text.insert(index_.text.end(), path.begin(), path.end());
            ends.push_back(index_.text.size());
        }
        index_.paths.reserve(count);
        std::size_t start = 0;
        for (const std::size_t end : ends) {
            index_.paths.emplace_back(index_.text.data() + start, end - start);
            start = end;
        }
        // The index may be in another order, for instance one that ignores case; Tracks needs
        // plain byte order.
        std::sort(index_.paths.begin(), index_.paths.end());
    } catch (...) {
        // Out of memory too: what was not read tracks nothing.
        index_.paths.clear();
    }
}

bool TrackedFiles::Tracks(const std::string& path, bool isFolder) {
    // Waits while the background thread is reading. Afterwards index_ no longer changes, so
    // threads can search it without a lock.
    std::call_once(read_, [this] { Read(); });
    const std::vector<std::string_view>& paths = index_.paths;
    if (!isFolder) {
        return std::binary_search(paths.begin(), paths.end(), std::string_view(path));
    }
    // A folder is tracked when a path below it is. Paths starting with "src/" stand together from
    // the lower bound on; without the slash, "src" could land on "src.txt", which sorts before
    // "src/a.c".
    const std::string folder = path + "/";
    const auto below = std::lower_bound(paths.begin(), paths.end(), std::string_view(folder));
    return below != paths.end() && below->starts_with(folder);
}

}  // namespace br
