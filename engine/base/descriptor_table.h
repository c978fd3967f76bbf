// Room in the process's table of open descriptors, made before a run's threads open many at once.
#pragma once

#include <cstddef>

namespace br {

// Makes the process's table of descriptors hold at least count of them (fewer where the limit on
// open files is lower), so that it need not grow while the run's threads open files. Growing a
// table that several threads share waits for an RCU grace period, tens of milliseconds on a busy
// machine, and every thread that opens or closes a descriptor meanwhile waits with it; growing it
// while the process has one thread costs nothing of the kind. Leaves nothing open.
void ReserveDescriptors(std::size_t count);

}  // namespace br
