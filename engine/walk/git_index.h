// The paths of a git index, read from the index file itself: a walk needs only them, and
// libgit2 builds a whole index for them (every entry allocated, a hash map, a second sort),
// which made a walk of a large tracked tree half as slow again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace br {

// The paths in byte order, as git sorts them; a path in conflict stands once per stage.
struct IndexPaths {
    IndexPaths() = default;
    IndexPaths(const IndexPaths&) = delete;
    IndexPaths& operator=(const IndexPaths&) = delete;
    IndexPaths(IndexPaths&&) = default;
    IndexPaths& operator=(IndexPaths&&) = default;

    // Every path, one after the other: a vector, whose bytes stay where they are when it moves.
    std::vector<char> text;
    std::vector<std::string_view> paths;  // into text
};

// The index file's paths, when the file is in a form whose reading by libgit2 gives the same
// paths: its checksum holds; version 2, 3 or 4; no extension but those libgit2 passes over and a
// well-formed cached tree; and no path that libgit2 could refuse (".", "..", ".git" in any of
// its disguises). Else, and when the file cannot be read, none: libgit2 is asked, as before.
std::optional<IndexPaths> ReadIndexPaths(const std::string& indexFile);

// The same for the bytes of an index file.
std::optional<IndexPaths> IndexPathsOf(std::string_view bytes);

}  // namespace br
