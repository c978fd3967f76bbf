/*
 * Removes leftover temporary files by matching their names to the files they were made for and
 * unlinking those whose lock is free. The first RemoveFor call in a folder lists it with the mutex
 * released; later calls take their names from the stored result. Names are picked under the mutex,
 * but locking and unlinking come after it is released.
 */
#include "engine/commit/stale_temporaries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/base/folder_list.h"
#include "engine/base/path_names.h"
#include "engine/base/unique_fd.h"
#include "engine/commit/temp_names.h"

namespace br {
namespace {

std::multimap<std::string, std::string> TemporariesIn(const std::string& folder) {
    std::multimap<std::string, std::string> found;
    ListFolder(folder, [&found](const FolderEntry& entry) {
        const std::string_view owner = TemporaryNameOwner(entry.name);
        if (!owner.empty()) {
            found.emplace(owner, entry.name);
        }
    });
    return found;
}

}  // namespace

bool RemoveIfStale(const std::string& path) {
    // Opening a FIFO must not wait, and a link must not lead elsewhere.
    const UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat held {};
    // A lock held elsewhere makes flock fail at once instead of waiting. The lock taken here lasts
    // until fd closes on return, so it covers the unlink.
    if (!fd || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
        ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    // The name may have gone to another file since it was opened: only the file whose lock is
    // held here goes.
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev &&
           now.st_ino == held.st_ino && ::unlink(path.c_str()) == 0;
}

void StaleTemporaries::TakeFor(Folder& folder, const std::string& target, const std::string& backup,
                               std::vector<std::string>& names) {
    for (const std::string& owner : {BaseOf(target), BaseOf(backup)}) {
        // Keys hold at most kTempNameKept characters, so the full name must be cut the same way to
        // match. Long names with the same beginning share a key, and the first one asked for takes
        // all its entries.
        const auto [first, last] = folder.waiting.equal_range(owner.substr(0, kTempNameKept));
        for (auto it = first; it != last; ++it) {
            names.push_back(Beside(target, it->second));
        }
        folder.waiting.erase(first, last);
    }
}

void StaleTemporaries::RemoveFor(const std::string& target, const std::string& backup,
                                 std::string* cleanFolder) {
    const std::string folderName = FolderOf(target);
    if (cleanFolder != nullptr && *cleanFolder == folderName) {
        return;
    }
    std::vector<std::string> stale;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // This reference stays valid while the mutex is released: map insertions move no elements,
        // and no folder is erased.
        Folder& folder = folders_[folderName];
        if (!folder.listed) {
            if (folder.listing) {
                folder.left.emplace_back(target, backup);
                return;
            }
            folder.listing = true;
            lock.unlock();
            std::multimap<std::string, std::string> found;
            try {
                found = TemporariesIn(folderName);
            } catch (...) {
                // The next file of the folder lists it, for those left here as well.
                lock.lock();
                // Left true, this would make each later caller queue its file and return, with no
                // thread listing.
                folder.listing = false;
                throw;
            }
            lock.lock();
            folder.waiting = std::move(found);
            folder.listed = true;
            folder.listing = false;
            // Emptied under the same lock that sets listed, so no file can be queued after this
            // pass and forgotten.
            for (const auto& [leftTarget, leftBackup] : folder.left) {
                TakeFor(folder, leftTarget, leftBackup, stale);
            }
            folder.left.clear();
        }
        TakeFor(folder, target, backup, stale);
        // Listed once, its names only go: none comes back.
        if (cleanFolder != nullptr && folder.waiting.empty()) {
            *cleanFolder = folderName;
        }
    }
    // Each name is tried once, as it has already left waiting.
    for (const std::string& name : stale) {
        RemoveIfStale(name);
    }
}

}  // namespace br
