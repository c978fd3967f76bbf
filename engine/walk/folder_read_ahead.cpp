/*
 * Worker threads share one stack of folder paths and fill a map from path to listing, from which
 * the walk takes entries. A worker pops a path, reads the folder without holding the lock, then
 * locks again to push the subfolders and store the listing. One mutex guards the stack, the busy
 * count, the stop flag and the map.
 */
#include "engine/walk/folder_read_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "engine/base/unique_fd.h"

namespace br {

FolderReadAhead::FolderReadAhead(const WalkRules& rules, const std::vector<std::string>& named)
    : rules_(rules) {
    // Pushed backwards because workers take from the back: the first name is read first.
    for (auto it = named.rbegin(); it != named.rend(); ++it) {
        queue_.push_back({*it, true});
    }
    const unsigned threads = WalkThreads();
    for (unsigned i = 0; i < threads; ++i) {
        // Reading ahead only saves time: with fewer threads, or none, the walk reads more.
        try {
            workers_.Post([this] { Work(); });
        } catch (...) {
            break;
        }
    }
}

void FolderReadAhead::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so that no worker can miss it between testing its condition and
        // going to sleep.
        stop_ = true;
    }
    changed_.notify_all();
    workers_.Wait();
}

std::optional<ReadAhead> FolderReadAhead::Take(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = read_.find(path);
    if (it == read_.end()) {
        return std::nullopt;
    }
    std::optional<ReadAhead> folder(std::move(it->second));
    read_.erase(it);
    return folder;
}

void FolderReadAhead::Work() {
    for (;;) {
        Queued next;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // An empty queue alone is not the end, since a busy worker may still push subfolders;
            // it is the end once nobody is busy.
            changed_.wait(lock, [this] { return stop_ || !queue_.empty() || busy_ == 0; });
            if (stop_ || queue_.empty()) {
                return;
            }
            next = std::move(queue_.back());
            queue_.pop_back();
            ++busy_;
        }
        // Out of memory, reading ahead just ends: the walk reads the rest itself.
        bool failed = false;
        bool opened = false;
        ReadAhead folder;
        try {
            const UniqueFd fd(::open(next.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC |
                                                            (next.named ? 0 : O_NOFOLLOW)));
            struct stat st {};
            opened = fd && ::fstat(fd.get(), &st) == 0;
            if (opened) {
                folder.id = {st.st_dev, st.st_ino};
                folder.entries = ReadFolder(fd.get(), rules_, folder.complete);
            }
        } catch (...) {
            failed = true;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Lowered under the same lock that guards the pushes below, so no worker sees an empty
            // queue with nobody busy too early.
            --busy_;
            try {
                if (opened && !failed) {
                    const std::string prefix =
                        next.path.ends_with('/') ? next.path : next.path + "/";
                    for (auto it = folder.entries.folders.rbegin();
                         it != folder.entries.folders.rend(); ++it) {
                        queue_.push_back({prefix + *it, false});
                    }
                    read_.emplace(std::move(next.path), std::move(folder));
                }
            } catch (...) {
                failed = true;
            }
            stop_ = stop_ || failed;
        }
        // Needed even when nothing was pushed: the last busy worker must wake the others so that
        // they can return.
        changed_.notify_all();
    }
}

}  // namespace br
