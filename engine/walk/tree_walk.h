// The walk itself: several threads read folders at once, by git's rules where a work tree holds
// them, and each folder keeps what it found, for the collection to put together in tree order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "batchreplace/walk.h"
#include "engine/walk/folder_entries.h"
#include "engine/walk/folder_read_ahead.h"
#include "engine/walk/git_ignores.h"
#include "engine/walk/path_globs.h"

namespace br {

struct HintChain;

// A folder of a walk: where it is, the rules that hold in it, and what the walk found there.
struct WalkedFolder {
    std::string openPath;  // the name to open it by
    std::string prefix;    // its entries' names start with this; ends with "/"
    std::string below;     // its path below the walked folder: "" or "a/b/"
    const WalkedFolder* parent = nullptr;
    bool followLink = false;  // a named folder may be a link to one
    // git's rules: none without a work tree.
    const GitTree* git = nullptr;
    std::string inTree;  // its path below the work tree's top: "" or "a/b/"
    std::shared_ptr<const HintChain> hints;
    // git ignores it, or a folder above it, but tracks files below it: walked for those alone.
    bool insideIgnored = false;

    // What the walk found.
    bool opened = false;
    FolderId id{};
    std::vector<std::string> files;
    std::vector<std::string> binaryFiles;
    std::vector<std::string> backupFiles;
    std::vector<std::string> temporaryFiles;
    std::vector<std::string> ignoredFiles;
    std::vector<std::string> ignoredFolders;
    std::vector<std::unique_ptr<WalkedFolder>> folders;
    bool unreadable = false;
};

class TreeWalk {
  public:
    explicit TreeWalk(const WalkRules& rules);
    ~TreeWalk();
    TreeWalk(const TreeWalk&) = delete;
    TreeWalk& operator=(const TreeWalk&) = delete;

    // Whether any of the named folders may lie in a git work tree, whose rules need libgit2.
    bool NeedsGit(const std::vector<std::string>& folders) const;

    // Starts libgit2 while the folders below the named ones are read ahead for the walk.
    void StartGitReadingAhead(const std::vector<std::string>& folders);

    // Sets up a named folder: opens it and finds the git work tree it lies in. Null when it
    // cannot be opened; ignored tells whether git ignores it.
    std::unique_ptr<WalkedFolder> Root(const std::string& name, bool& ignored);

    // Walks the folders, all at once. Throws what a worker met (Failure from git's rules).
    void Run(const std::vector<WalkedFolder*>& roots);

  private:
    bool SetUpGit(WalkedFolder& root, const std::string& name);
    void StartGit();
    void Work();
    enum class GitView { kTaken, kIgnored, kTrackedOnly };
    GitView Judge(const WalkedFolder& folder, const std::string& name, bool isFolder,
                  GitIgnoreAsker& asker) const;
    void Visit(WalkedFolder& folder, GitIgnoreAsker& asker, std::vector<WalkedFolder*>& found);

    const WalkRules& rules_;
    const PathGlobs globs_;
    std::once_flag gitStarted_;
    std::optional<GitLibrary> library_;
    std::optional<FolderReadAhead> readAhead_;
    GitIgnoreAsker asker_;  // for the named folders, on the caller's thread

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WalkedFolder*> queue_;  // taken from the back: deep first, so that it stays short
    std::size_t pending_ = 0;           // queued or being read
    std::exception_ptr error_;
    std::vector<std::unique_ptr<GitTree>> trees_;
};

}  // namespace br
