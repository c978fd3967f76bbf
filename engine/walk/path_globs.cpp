#include "engine/walk/path_globs.h"

#include <fnmatch.h>

namespace br {

PathGlobs::PathGlobs(const std::vector<std::string>& globs) {
    for (const std::string& glob : globs) {
        if (glob.starts_with('!')) {
            excluding_.push_back(glob.substr(1));
        } else {
            including_.push_back(glob);
        }
    }
}

bool PathGlobs::AnyMatches(const std::vector<std::string>& globs, const std::string& path,
                           const std::string& name) {
    for (const std::string& glob : globs) {
        if (::fnmatch(glob.c_str(), path.c_str(), 0) == 0 ||
            (glob.find('/') == std::string::npos &&
             ::fnmatch(glob.c_str(), name.c_str(), 0) == 0)) {
            return true;
        }
    }
    return false;
}

bool PathGlobs::Takes(std::string_view pathBelow, std::string_view name) const {
    if (empty()) {
        return true;
    }
    const std::string path(pathBelow);
    const std::string leaf(name);
    return (including_.empty() || AnyMatches(including_, path, leaf)) &&
           !AnyMatches(excluding_, path, leaf);
}

}  // namespace br
