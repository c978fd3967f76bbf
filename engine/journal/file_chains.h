// Each file's chain of versions through the journals of the runs that changed it: what it holds
// now is the new version of the change that landed last, whose replaced version is the new
// version of the change before, and so on. Runs that went at the same time over the same files
// land in either order in each file; the chain, not the run numbers, says which came last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/content_hash.h"
#include "engine/journal/journal_format.h"

namespace br {

struct EntryRef {
    std::uint64_t run = 0;
    std::size_t index = 0;  // into that run's entries
    const JournalEntry* entry = nullptr;
};

// What the files hold now, each hashed once.
class FileHashes {
  public:
    const std::optional<HashedFile>& Of(const std::string& path);

  private:
    std::map<std::string, std::optional<HashedFile>> hashes_;
};

// The entries of a file whose changes it holds, from now back: each one's new version is what
// the one before it in the list replaced. now is what the file holds; among entries that wrote
// the same version, the newest run's newest entry counts.
std::vector<EntryRef> ChainOf(const std::optional<HashedFile>& now,
                              const std::vector<EntryRef>& entries);

// The entries of the given runs by file (target).
using EntriesByFile = std::map<std::string, std::vector<EntryRef>>;
void AddEntries(std::uint64_t run, const JournalText& journal, EntriesByFile& byFile);

}  // namespace br
