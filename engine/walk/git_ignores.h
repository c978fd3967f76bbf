// git's ignore rules for a walk, asked through libgit2.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/walk/ignore_hints.h"

struct git_index;
struct git_repository;

namespace br {

// libgit2 is ready while one of these lives.
class GitLibrary {
  public:
    GitLibrary();
    ~GitLibrary();
    GitLibrary(const GitLibrary&) = delete;
    GitLibrary& operator=(const GitLibrary&) = delete;
};

// A git work tree met by a walk, and the rules that hold everywhere in it.
struct GitTree {
    std::string workTree;   // absolute, without links, ending with "/"
    std::string gitFolder;  // its repository, which each thread opens for itself
    // info/exclude and the global excludes file (core.excludesFile, else git/ignore in
    // $XDG_CONFIG_HOME or ~/.config); with core.ignoreCase every name is a candidate.
    IgnoreHints everywhere;
};

// The work tree that folder lies in: found by searching upward from it when searchUp, else only
// when folder is the top of one. Null outside a work tree (and in a bare repository). Throws
// Failure when a repository is there but libgit2 cannot read it.
std::unique_ptr<GitTree> FindGitTree(const std::string& folder, bool searchUp);

// Adds the patterns of the ignore file at path (relative to the folder open at folderFd). A
// missing file adds nothing, as for libgit2; one that cannot be read, a link, anything but a
// regular file and one over 16 MiB make every name a candidate, so that libgit2 is asked (and
// reports an error).
void AddIgnoreFile(IgnoreHints& hints, int folderFd, const std::string& path);

// Asks libgit2 whether git ignores a path, and whether git tracks it. A libgit2 repository
// serves one thread only, so each thread of a walk has one of these.
class GitIgnoreAsker {
  public:
    GitIgnoreAsker() = default;
    ~GitIgnoreAsker();
    GitIgnoreAsker(const GitIgnoreAsker&) = delete;
    GitIgnoreAsker& operator=(const GitIgnoreAsker&) = delete;

    // path is below tree's top, with "/" between names; isFolder for a folder. Throws Failure
    // when libgit2 fails.
    bool IsIgnored(const GitTree& tree, const std::string& path, bool isFolder);

    // Whether the file at path is in git's index, or with isFolder, any file below the folder:
    // git never ignores a file it tracks. The index is read when first asked; one that libgit2
    // cannot read tracks nothing, so the ignore rules alone decide.
    bool IsTracked(const GitTree& tree, const std::string& path, bool isFolder);

  private:
    struct Opened {
        git_repository* repository = nullptr;
        git_index* index = nullptr;
        bool indexRead = false;
    };
    Opened& OpenedFor(const GitTree& tree);

    std::map<const GitTree*, Opened> repositories_;
};

}  // namespace br
