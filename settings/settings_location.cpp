#include "settings/settings_location.h"

#include "batchreplace/replace.h"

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
    return UserFolder("XDG_CONFIG_HOME", ".config");
}

}  // namespace br
