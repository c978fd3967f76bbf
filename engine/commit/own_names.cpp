/*
 * Recognises a run's own files by the form of their names; a name without a dot is no backup.
 */
#include "engine/commit/own_names.h"

#include "engine/commit/temp_names.h"

namespace br {

bool IsBackupName(std::string_view leaf) {
    const std::size_t dot = leaf.rfind('.');
    return dot != std::string_view::npos && leaf.substr(dot + 1).starts_with('~');
}

bool IsTemporaryName(std::string_view leaf) {
    return !TemporaryNameOwner(leaf).empty();
}

}  // namespace br
