// Splitting a path into its folder and its last name, as the engine's file steps need it.
#pragma once

#include <string>

namespace br {

// The folder that holds path: "." for a bare name, "/" for a name right under the root.
inline std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The last name of path.
inline std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name leaf in the folder that holds path.
inline std::string Beside(const std::string& path, const std::string& leaf) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? leaf : path.substr(0, slash + 1) + leaf;
}

}  // namespace br
