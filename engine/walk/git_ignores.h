// git's ignore rules for a walk, asked through libgit2.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/walk/git_index.h"
#include "engine/walk/ignore_hints.h"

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

// The paths in a repository's index, read when first asked, once for all of a walk's threads:
// git never ignores a file it tracks.
class TrackedFiles {
  public:
    // Starts reading the index on a thread of its own, so that the walk need not wait for it
    // when it first meets an ignored name; where no thread can start, the first ask reads it.
    explicit TrackedFiles(std::string gitFolder);
    ~TrackedFiles();
    TrackedFiles(const TrackedFiles&) = delete;
    TrackedFiles& operator=(const TrackedFiles&) = delete;

    // Whether the file at path (below the work tree's top) is in the index, or with isFolder,
    // any file below the folder. An index that libgit2 cannot read tracks nothing, so that the
    // ignore rules alone decide. Safe to call from several threads.
    bool Tracks(const std::string& path, bool isFolder);

  private:
    void Read();

    std::string gitFolder_;
    std::once_flag read_;
    IndexPaths index_;
    std::thread reader_;
};

// A git work tree met by a walk, and the rules that hold everywhere in it.
struct GitTree {
    std::string workTree;   // absolute, without links, ending with "/"
    std::string gitFolder;  // its repository, which each thread opens for itself
    // info/exclude and the global excludes file (core.excludesFile, else git/ignore in
    // $XDG_CONFIG_HOME or ~/.config); with core.ignoreCase every name is a candidate.
    IgnoreHints everywhere;
    std::unique_ptr<TrackedFiles> tracked;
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

// Asks libgit2 whether git ignores a path. A libgit2 repository serves one thread only, so
// each thread of a walk has one of these.
class GitIgnoreAsker {
  public:
    GitIgnoreAsker() = default;
    ~GitIgnoreAsker();
    GitIgnoreAsker(const GitIgnoreAsker&) = delete;
    GitIgnoreAsker& operator=(const GitIgnoreAsker&) = delete;

    // path is below tree's top, with "/" between names; isFolder for a folder. Throws Failure
    // when libgit2 fails.
    bool IsIgnored(const GitTree& tree, const std::string& path, bool isFolder);

  private:
    std::map<const GitTree*, git_repository*> repositories_;
};

}  // namespace br
