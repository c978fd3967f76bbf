#include "settings/settings_location.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/replace.h"

namespace br {

std::string SettingsFileName(std::string_view executablePath) {
    // "\" and ":" separate as well, so that names in the old notation give the same result.
    std::size_t nameStart = executablePath.size();
    while (nameStart > 0 && !IsFolderSeparator(executablePath[nameStart - 1])) {
        --nameStart;
    }
    std::string_view name = executablePath.substr(nameStart);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos) {
        name = name.substr(0, dot);
    }
    return std::string(name) + ".INI";
}

std::filesystem::path SettingsFolder() {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && std::filesystem::path(configHome).is_absolute()) {
        return configHome;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : "/";
    }
    return std::filesystem::path(home) / ".config";
}

}  // namespace br
