// Copying a whole file's bytes from one descriptor to another without passing them through
// user space.
#pragma once

namespace br {

// Copies all of from (from its start) to to: shares the blocks where the file system can (a
// reflink), else copies in the kernel. False on failure; to may then hold part of it.
bool CopyContents(int from, int to);

}  // namespace br
