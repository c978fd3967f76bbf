// Putting a kept version of a file back in its place, and removing a file, durably: what an
// undo does to the user's files.
#pragma once

#include <cstdint>
#include <set>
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

// The folders that put-backs changed, to be flushed once for all of them, as a run flushes
// the folders of a batch.
class FolderFlushes {
  public:
    void Add(const std::string& folder) { folders_.insert(folder); }
    // Flushes them all. Throws Failure("Stream write error") when one could not be flushed.
    void Flush();

  private:
    std::set<std::string> folders_;
};

// Puts kept back in target's place the way a run replaces a file: the name holds either what it
// held or the kept version. Throws Failure("Cannot create file DISPLAY") or ("Cannot open file
// KEPT"); target is then as it was. The folder is flushed before it returns (throwing
// Failure("Stream write error") when that failed; kept is then in place), or with flushes when
// given.
void PutBack(const KeptFile& kept, const std::string& target, const std::string& displayName,
             FolderFlushes* flushes = nullptr);

// Removes the file at path; its folder is flushed before it returns, or with flushes when given.
// Throws Failure("Cannot delete file PATH"), or Failure("Stream write error") when it is gone but
// its folder could not be flushed.
void RemoveFile(const std::string& path, FolderFlushes* flushes = nullptr);

}  // namespace br
