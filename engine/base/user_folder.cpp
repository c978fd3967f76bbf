/*
 * Finds a per-user folder from the environment, with a path under the home folder as the fallback,
 * and builds the journal's default place on it.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "batchreplace/replace.h"

namespace br {

std::string UserFolder(const char* variable, std::string_view underHome) {
    const char* set = std::getenv(variable);
    // An empty or relative value counts as unset, as it would depend on the working directory.
    if (set != nullptr && set[0] == '/') {
        return set;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : "/";
    }
    std::string folder = home;
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder + std::string(underHome);
}

std::string DefaultJournalFolder() {
    return UserFolder("XDG_STATE_HOME", ".local/state") + "/batchreplace/runs";
}

}  // namespace br
