// The names the files of a run go by, so that a backup never lands on one of them. A backup that
// replaced a file listed later would lose that file's text before it is read; one that replaced
// a file done before would lose the new version just written.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace br {

class RunNames {
  public:
    // Every listed name and, for a symbolic link, the name it leads to (even where that does not
    // exist yet), in the form CanonicalName gives. Empty unless active (runs with backups).
    RunNames(const std::vector<std::string>& files, bool active);

    // True when name, made canonical, is one of them.
    bool Names(const std::string& name) const;

  private:
    std::unordered_set<std::string> names_;
};

}  // namespace br
