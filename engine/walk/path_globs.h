// The -g/--glob patterns of a walk: which walked files a run takes in.
//
// Globs are written as ripgrep's -g and .gitignore write them: "*" and "?" match within one
// name and never "/", "[...]" is a class ("[!...]" or "[^...]" its complement), "\" takes the
// next character as it is, "{a,b}" stands for either alternative (also nested), and "**" as a
// whole name matches any number of folders ("**/x", "a/**/x"; none too) or, at the end, all
// that lies below ("a/**"). A glob with a "/" before its end matches the path below the walked
// folder from its start (a "/" in front only says so); one without matches a name at any
// depth. A glob ending with "/" matches folders only. No library Debian ships matches these:
// fnmatch(3) knows neither "**" nor "{a,b}", and libgit2's pathspecs let "*" match "/".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace br {

class PathGlobs {
  public:
    // One starting with "!" leaves out what the rest matches. Throws Failure for a glob whose
    // alternatives are too many to try.
    explicit PathGlobs(const std::vector<std::string>& globs);

    // Whether a walked file whose path below the walked folder is path ("src/x.c") is taken
    // in: the last glob that matches it decides; one that no glob matches is taken only when
    // every glob starts with "!".
    bool Takes(std::string_view path) const;
    // Whether a walked folder is left out as a whole: the last glob that matches it starts with
    // "!". Any other is walked, whatever its files' names.
    bool LeavesOutFolder(std::string_view path) const;
    bool empty() const { return globs_.empty(); }

  private:
    enum class Verdict { kNone, kTake, kLeaveOut };
    Verdict Judge(std::string_view path, bool isFolder) const;

    struct Glob {
        // Each alternative as its names between "/"; an unanchored glob starts with "**".
        std::vector<std::vector<std::string>> alternatives;
        bool leaveOut = false;
        bool foldersOnly = false;
    };

    std::vector<Glob> globs_;
    bool anyTaking_ = false;
};

}  // namespace br
