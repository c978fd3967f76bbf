// Temporary files that a killed run left beside the files it listed. A live run holds the lock
// of every temporary file it needs (temp_names.h), so one whose lock can be taken is no run's,
// and goes.
#pragma once

#include <map>
#include <string>

namespace br {

class StaleTemporaries {
  public:
    // Removes the stale temporary files beside target (a name as ResolveTarget gives it) that are
    // named after it or after backup, its backup name. Each folder is looked through once, at
    // its first file: what a killed run left is there from the start.
    void RemoveFor(const std::string& target, const std::string& backup);

  private:
    // Per folder: the names of the temporary files in it that are still to be tried, by the
    // name of the file they were made for (as it is kept in them).
    std::map<std::string, std::multimap<std::string, std::string>> folders_;
};

// Removes path when it is a regular file whose lock can be taken. True when it went.
bool RemoveIfStale(const std::string& path);

}  // namespace br
