#include "engine/commit/run_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "engine/base/path_names.h"
#include "engine/commit/writable.h"

namespace br {
namespace {

// Where the symbolic link name leads: the file it resolves to, or, when it leads nowhere yet,
// the name its text gives.
std::string LinkTarget(const std::string& name, CanonicalNames& canonical) {
    const std::string resolved = ResolveTarget(name);
    if (resolved != name) {
        return CanonicalName(resolved);
    }
    char text[PATH_MAX];
    const ssize_t n = ::readlink(name.c_str(), text, sizeof text - 1);
    if (n <= 0) {
        return canonical(name);
    }
    const std::string to(text, static_cast<std::size_t>(n));
    return canonical(to[0] == '/' ? to : Beside(name, to));
}

}  // namespace

RunNames::RunNames(const std::vector<std::string>& files, bool active) {
    if (!active) {
        return;
    }
    CanonicalNames canonical;
    for (const std::string& name : files) {
        names_.insert(canonical(name));
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            names_.insert(LinkTarget(name, canonical));
        }
    }
}

bool RunNames::Names(const std::string& name) const {
    return !names_.empty() && names_.count(CanonicalName(name)) != 0;
}

}  // namespace br
