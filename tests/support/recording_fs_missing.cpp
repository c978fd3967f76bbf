// Built without libfuse3: the tests that need a recording file system skip.
#include <stdexcept>

#include "tests/support/recording_fs.h"

namespace br::test {

struct RecordingFs::Impl {};

std::string RecordingFs::Unavailable() {
    return "built without libfuse3 (tools/bootstrap installs libfuse3-dev)";
}

RecordingFs::RecordingFs(const std::string& /*backing*/, const std::string& /*mountPoint*/) {
    throw std::runtime_error(Unavailable());
}

RecordingFs::~RecordingFs() = default;

void RecordingFs::SyncAll() {}

std::size_t RecordingFs::Count() const {
    return 0;
}

FsLog RecordingFs::Finish() {
    return {};
}

void RecordingFs::Unmount() {}

std::size_t RecordingFs::Misses() const {
    return 0;
}

}  // namespace br::test
