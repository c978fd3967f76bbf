// Removing the runs that retention set aside, after the run that set them aside: freeing the
// blocks of the versions they kept takes longer than the run itself on some disks, and nothing
// waits for it.
#pragma once

#include <string>

namespace br {

// Removes every run KeepNewestRuns moved out of the way in folder, in a process of its own at
// the lowest CPU and disk priority, which outlives this one (as `git gc --auto` does). It holds
// nothing of this process: no descriptor, so no lock and no output; it takes no lock either,
// since no run and no undo looks at a run set aside. Where no such process can start, they are
// removed here, before this returns.
void RemoveExpiredRunsDetached(const std::string& folder);

}  // namespace br
