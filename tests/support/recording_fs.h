// A FUSE file system for tests that passes everything through to a backing folder and records
// every change and every flush in an FsLog, so that a test can rebuild what a power cut at any
// point would have left (see fs_log.h). It runs on a thread of the test program, in the test's
// own mount namespace (PrivateMounts first).
#pragma once

#include <memory>
#include <string>

#include "tests/support/fs_log.h"
#include "tests/support/mounts.h"

namespace br::test {

class RecordingFs {
  public:
    // Why FUSE cannot be used here ("/dev/fuse is missing", ...); empty when it can.
    static std::string Unavailable();
    // Why a test cannot mount one here, in a mount namespace of its own that this enters
    // (PrivateMounts), or FUSE being unavailable; empty when it can.
    static std::string CannotMountHere() {
        if (!PrivateMounts()) {
            return "needs mounts of its own (root)";
        }
        const std::string why = Unavailable();
        return why.empty() ? why : "FUSE is unavailable: " + why;
    }

    // Mounts at mountPoint (an empty folder) the tree in backing; what backing holds now is
    // taken as durable. Throws std::runtime_error when that fails.
    RecordingFs(const std::string& backing, const std::string& mountPoint);
    // Unmounts, when not done yet.
    ~RecordingFs();
    RecordingFs(const RecordingFs&) = delete;
    RecordingFs& operator=(const RecordingFs&) = delete;

    // Marks everything durable from here, as sync(1) would: the kernel hands FUSE no syncfs.
    void SyncAll();
    // The changes so far.
    std::size_t Count() const;
    // Unmounts (once every program using the mount has ended) and returns the log.
    FsLog Finish();
    // Changes met that the recorder could not follow (a node it did not know): 0 unless the
    // recorder itself is wrong.
    std::size_t Misses() const;

    struct Impl;

  private:
    void Unmount();

    std::unique_ptr<Impl> impl_;
};

}  // namespace br::test
