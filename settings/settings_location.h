// Where the settings file lives and what it is called.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace br {

// The settings file's name from the executable's path: the extension (from the last "." after
// the last separator) replaced by ".INI", or ".INI" appended, and the folder dropped.
// "/usr/bin/batchreplace" gives "batchreplace.INI".
std::string SettingsFileName(std::string_view executablePath);

// The per-user configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else
// ~/.config. It may not exist yet.
std::filesystem::path SettingsFolder();

}  // namespace br
