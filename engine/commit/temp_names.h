// The hidden names a replacement works with beside a file, and the locks that tell a live run's
// temporary files from the ones a killed run left (stale_temporaries.h).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "engine/base/unique_fd.h"

namespace br {

// The temporary files beside a file being replaced are named ".NAME.batchreplace-XXXXXX": NAME
// is the file's name, cut to kTempNameKept bytes so that the whole fits the file system's limit
// of 255, and XXXXXX six random letters and digits. A run holds a lock (flock) on each one it
// needs for as long as it needs it, so that a later run can tell the ones a killed run left
// (stale_temporaries.h).
inline constexpr std::string_view kTempInfix = ".batchreplace-";
inline constexpr std::size_t kTempNameKept = 200;

// The NAME of a temporary file's name leaf, or empty when leaf is not named as one.
std::string_view TemporaryNameOwner(std::string_view leaf);

// A new temporary name beside path: ".NAME.batchreplace-XXXXXX".
std::string TempNameBeside(const std::string& path);

// A new file under a hidden name beside beside, made by make, which fails with EEXIST when the
// name is taken (or is to be given up for another). Returns the name, or "" with errno set.
std::string MakeHidden(const std::string& beside,
                       const std::function<bool(const std::string&)>& make);

// Creates a temporary file beside target, for writing, and takes its lock. An invalid
// descriptor when none could be made; name is then meaningless.
UniqueFd CreateHeldTemporary(const std::string& target, std::string& name);

// Holds the temporary name link, just made as a second name of a file: the lock is the file's.
// When someone else holds it already (another program may lock the user's file), the name is
// theirs to keep alive, and it stays unheld here.
UniqueFd HoldLink(const std::string& link);

// Swaps the names a and b. Returns 0, or the errno: EINVAL or ENOSYS where the file system
// cannot swap names, ENOENT where b does not exist.
int Exchange(const std::string& a, const std::string& b);

// The file system cannot swap names (Exchange's error).
bool CannotSwap(int error);

// A link is impossible here, not merely refused: a copy must do instead.
bool CannotLink(int error);

}  // namespace br
