#include <algorithm>

#include "engine/replace.h"

namespace br {

std::string BackupNameFor(std::string_view fileName) {
    // The extension starts at the last "." after the last folder separator ("/", and "\" and
    // ":" of Windows-style names).
    const std::size_t stop = fileName.find_last_of("./\\:");
    std::string_view stem = fileName;
    std::string_view extension;
    if (stop != std::string_view::npos && fileName[stop] == '.') {
        stem = fileName.substr(0, stop);
        extension = fileName.substr(stop);
    }
    std::string backup(stem);
    backup += ".~";
    backup += extension.substr(std::min<std::size_t>(1, extension.size()), 2);
    return backup;
}

}  // namespace br
