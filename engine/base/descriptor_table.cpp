#include "engine/base/descriptor_table.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>

#include "engine/base/unique_fd.h"

namespace br {

void ReserveDescriptors(std::size_t count) {
    rlimit limit{};
    if (count == 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == 0) {
        return;
    }
    std::size_t most = std::min<std::size_t>(count, INT_MAX);
    if (limit.rlim_cur != RLIM_INFINITY) {
        most = std::min<std::size_t>(most, limit.rlim_cur);
    }
    // A copy of any descriptor at the highest number wanted grows the table in one step; it
    // goes again at once, the room stays.
    const UniqueFd any(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (any) {
        const UniqueFd high(::fcntl(any.get(), F_DUPFD_CLOEXEC, static_cast<int>(most - 1)));
    }
}

}  // namespace br
