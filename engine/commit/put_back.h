// Putting a kept version of a file back in its place, and removing a file, durably: what an
// undo does to the user's files.
#pragma once

#include <cstdint>
#include <string>

namespace br {

// Flushes the folder so that the names changed in it are durable. False on failure.
bool FlushFolder(const std::string& folder);

// A version of a file kept aside for an undo.
struct KeptFile {
    std::string path;
    // path is a second name of the very file (a hard link), whose metadata come back with it;
    // else it is a copy, and the file had these.
    bool sameFile = false;
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::int64_t mtimeNs = 0;
};

// Puts kept back in target's place the way a run replaces a file: the name holds either what it
// held or the kept version, durably. Throws Failure("Cannot create file DISPLAY") or ("Cannot
// open file KEPT"); target is then as it was. Throws Failure("Stream write error") when the
// folder could not be flushed after; kept is then in place.
void PutBack(const KeptFile& kept, const std::string& target, const std::string& displayName);

// Removes the file at path, durably. Throws Failure("Cannot delete file PATH"), or
// Failure("Stream write error") when it is gone but its folder could not be flushed.
void RemoveFile(const std::string& path);

}  // namespace br
