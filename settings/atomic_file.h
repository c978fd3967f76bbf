// Replacing a whole file so that readers see either the old or the new contents, never a mix.
#pragma once

#include <filesystem>
#include <string_view>

namespace br {

// Writes bytes to a temporary file beside file, flushes it to disk and renames it over file,
// keeping the permission bits of an existing file. A symbolic link is followed and stays a link.
// Creates the folder when missing. Returns false on any failure; file is then untouched and no
// temporary file is left.
bool ReplaceFileAtomically(const std::filesystem::path& file, std::string_view bytes);

}  // namespace br
