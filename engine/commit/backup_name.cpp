/*
 * Derives a backup's name from the text of a file's name alone, without looking at the disk.
 */
#include <algorithm>

#include "batchreplace/replace.h"

namespace br {

std::string BackupNameFor(std::string_view fileName) {
    // The extension starts at the last "." after the last folder separator.
    std::size_t stop = fileName.size();
    while (stop > 0 && fileName[stop - 1] != '.' && !IsFolderSeparator(fileName[stop - 1])) {
        --stop;
    }
    std::string_view stem = fileName;
    std::string_view extension;
    if (stop > 0 && fileName[stop - 1] == '.') {
        stem = fileName.substr(0, stop - 1);
        extension = fileName.substr(stop - 1);
    }
    std::string backup(stem);
    backup += ".~";
    // Skips the dot and keeps two characters at most: "unit1.pas" gives "unit1.~pa". With no
    // extension the start is 0, since substr(1) would throw.
    backup += extension.substr(std::min<std::size_t>(1, extension.size()), 2);
    return backup;
}

}  // namespace br
