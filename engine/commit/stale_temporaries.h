// Temporary files that a killed run left beside the files it listed. A live run holds the lock
// of every temporary file it needs (temp_names.h), so one whose lock can be taken is no run's,
// and goes.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace br {

class StaleTemporaries {
  public:
    // Removes the stale temporary files beside target (a name as ResolveTarget gives it) that are
    // named after it or after backup, its backup name. Each folder is looked through once, at
    // its first file: what a killed run left is there from the start. Any thread: the staging
    // threads share one, so that a folder is listed once in a run; the threads that come to a
    // folder while another one lists it leave their files to that one and go on, so that a new
    // folder holds up one thread, not all of them. With cleanFolder (one for each thread): a
    // folder found with nothing left to remove is kept there, and the files after it in the
    // same folder pass without the lock.
    void RemoveFor(const std::string& target, const std::string& backup,
                   std::string* cleanFolder = nullptr);

  private:
    struct Folder {
        bool listed = false;
        bool listing = false;
        // The names of the temporary files in it that are still to be tried, by the name of the
        // file they were made for (as it is kept in them).
        std::multimap<std::string, std::string> waiting;
        // Files (target and backup) left to the thread that lists it.
        std::vector<std::pair<std::string, std::string>> left;
    };

    // With mutex_ held: the names of the temporary files in folder for target and backup, taken
    // off those waiting.
    static void TakeFor(Folder& folder, const std::string& target, const std::string& backup,
                        std::vector<std::string>& names);

    std::mutex mutex_;
    std::map<std::string, Folder> folders_;
};

// Removes path when it is a regular file whose lock can be taken. True when it went.
bool RemoveIfStale(const std::string& path);

}  // namespace br
