#include "engine/commit/run_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <unordered_map>

#include "engine/base/path_names.h"
#include "engine/commit/writable.h"

namespace br {
namespace {

// CanonicalName with one folder lookup per folder: long lists hold many files of each folder.
class Canonical {
  public:
    std::string operator()(const std::string& name) {
        const std::string folder = FolderOf(name);
        auto it = folders_.find(folder);
        if (it == folders_.end()) {
            char resolved[PATH_MAX];
            std::string value;
            if (::realpath(folder.c_str(), resolved) != nullptr) {
                value = resolved;
                if (value.back() != '/') {
                    value += '/';
                }
            }
            it = folders_.emplace(folder, std::move(value)).first;
        }
        return it->second.empty() ? name : it->second + BaseOf(name);
    }

  private:
    std::unordered_map<std::string, std::string> folders_;
};

// Where the symbolic link name leads: the file it resolves to, or, when it leads nowhere yet,
// the name its text gives.
std::string LinkTarget(const std::string& name, Canonical& canonical) {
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
    Canonical canonical;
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
