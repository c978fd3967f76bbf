// Snapshots of folders, to see what a run changed.
#pragma once

#include <map>
#include <string>

namespace br::test {

// Every entry of a folder, recursively, with a file's bytes or "<folder>" or "<link to X>".
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const std::string& folder);
// The same with each entry's permission bits, owner, group, modification time (ns) and
// extended attributes after its bytes, to see a file come back as it was.
Snapshot TakeSnapshotWithMetadata(const std::string& folder);
// The names whose entries differ between two snapshots, for a short failure report.
std::string Changes(const Snapshot& want, const Snapshot& got);

}  // namespace br::test
