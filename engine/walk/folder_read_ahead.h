// Reads folders ahead of a walk, down from the named ones, while libgit2 starts (which takes as
// long as walking a tree of thousands of files): nothing here needs git's rules, so the walk
// that follows finds most folders read already. Folders that turn out ignored were read for
// nothing, but only for as long as the start takes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "batchreplace/walk.h"
#include "engine/base/workers.h"
#include "engine/walk/folder_entries.h"

namespace br {

// A folder as it was read ahead.
struct ReadAhead {
    FolderId id;
    FolderEntries entries;
    bool complete = false;
};

class FolderReadAhead {
  public:
    // Starts reading at the named folders, which may be symbolic links to folders; the folders
    // below them are read as the walk reads them, without following one.
    FolderReadAhead(const WalkRules& rules, const std::vector<std::string>& named);
    ~FolderReadAhead() { Stop(); }
    FolderReadAhead(const FolderReadAhead&) = delete;
    FolderReadAhead& operator=(const FolderReadAhead&) = delete;

    // Ends the reading: the folders read so far stay for Take.
    void Stop();

    // The folder of that path as read ahead, once; none when it was not.
    std::optional<ReadAhead> Take(const std::string& path);

  private:
    struct Queued {
        std::string path;
        bool named = false;  // may be a link
    };

    void Work();

    const WalkRules& rules_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Queued> queue_;  // taken from the back
    std::size_t busy_ = 0;
    bool stop_ = false;
    std::unordered_map<std::string, ReadAhead> read_;
    Workers workers_{WalkThreads()};
};

}  // namespace br
