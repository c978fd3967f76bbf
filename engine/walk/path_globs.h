// The -g/--glob patterns of a walk: which walked files a run takes in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace br {

class PathGlobs {
  public:
    // Each glob is an fnmatch(3) pattern; one starting with "!" excludes what the rest matches.
    explicit PathGlobs(const std::vector<std::string>& globs);

    // Whether a walked file is taken in: it matches one of the including globs (when there are
    // any) and none of the excluding ones. A glob matches the file's path below the walked
    // folder ("src/x.c"), where "*" and "?" also match "/"; a glob without "/" also matches
    // the file's name alone.
    bool Takes(std::string_view pathBelow, std::string_view name) const;
    bool empty() const { return including_.empty() && excluding_.empty(); }

  private:
    static bool AnyMatches(const std::vector<std::string>& globs, const std::string& path,
                           const std::string& name);

    std::vector<std::string> including_;
    std::vector<std::string> excluding_;
};

}  // namespace br
