// The names a run gives the files it leaves beside the ones it rewrites: a walk leaves them out,
// so that no later run takes a backup or a temporary file for a source.
#pragma once

#include <string_view>

namespace br {

// Whether leaf, a name without its folder, has the form of a backup (BackupNameFor): its
// extension, from the last ".", starts with "~" ("unit1.~pa", "Makefile.~").
bool IsBackupName(std::string_view leaf);

// Whether leaf is named as a run's temporary file (".NAME.batchreplace-XXXXXX").
bool IsTemporaryName(std::string_view leaf);

}  // namespace br
