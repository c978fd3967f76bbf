// Mounts and inode flags for tests that break things for real, each undone when it goes.
#pragma once

#include <string>

namespace br::test {

// Gives this process mounts of its own, so the tests' mounts are seen by no one else and go
// away with it. False when that is not allowed (not root).
bool PrivateMounts();

// A mount over a folder, undone when it goes.
class Mount {
  public:
    // A tmpfs with the given options ("size=1m", "nr_inodes=8").
    static Mount Tmpfs(const std::string& folder, const std::string& options);
    // The folder from mounted over the folder at.
    static Mount Bind(const std::string& from, const std::string& at);
    // The folder mounted over itself, read-only.
    static Mount ReadOnlyBind(const std::string& folder);
    // The file system in the image file (of type "vfat", ...) through a loop device, which goes
    // with the mount.
    static Mount Image(const std::string& image, const std::string& folder,
                       const std::string& type);
    Mount(Mount&& other) noexcept;
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    Mount& operator=(Mount&&) = delete;
    ~Mount();

  private:
    explicit Mount(std::string folder) : folder_(std::move(folder)) {}
    std::string folder_;
};

// An inode flag such as FS_IMMUTABLE_FL (chattr +i) or FS_APPEND_FL (chattr +a) on a file or
// folder, taken off when it goes. Not every file system has them.
class InodeFlag {
  public:
    InodeFlag(const std::string& path, int flag);
    InodeFlag(const InodeFlag&) = delete;
    InodeFlag& operator=(const InodeFlag&) = delete;
    ~InodeFlag();
    bool active() const { return active_; }

  private:
    bool Set(bool on);
    std::string path_;
    int flag_;
    bool active_ = false;
};

}  // namespace br::test
