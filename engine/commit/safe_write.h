// Replacing a file on disk so that it is never lost, half-written or silently damaged.
//
// The new bytes go to a temporary file beside the target (".NAME.batchreplace-XXXXXX"), are
// flushed to disk, get the target's permissions, owner and extended attributes, and then take
// the target's place by rename (an exchange of the two names where the file system has it, so
// that the previous version is still at hand right after). At every moment the target's name
// holds either the old or the new version. This is the only code that writes, renames or deletes
// the user's files.
#pragma once

#include "engine/commit/backup_swap.h"
#include "engine/commit/put_back.h"
#include "engine/commit/staged_file.h"
#include "engine/commit/temp_names.h"
#include "engine/commit/writable.h"
