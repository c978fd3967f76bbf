/*
 * Puts the new contents in a temporary file and renames it over the target only after writing,
 * flushing and closing have all succeeded. ReplaceFileAtomically settles the path, folder and mode
 * first, then runs WriteAll before CommitAs. A failure at any step just returns false, leaving the
 * TemporaryFile destructor to remove what was not committed.
 */
#include "settings/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace br {
namespace {

// A temporary file that is removed unless it has been renamed into place.
class TemporaryFile {
  public:
    // The file shares the target's folder because rename cannot cross file systems. For
    // "conf/app.ini" the template is "conf/.app.ini.XXXXXX"; mkstemp fills in the X's within
    // path_, so later calls use the real name.
    explicit TemporaryFile(const std::filesystem::path& beside)
        : path_((beside.parent_path() / ("." + beside.filename().string() + ".XXXXXX")).string()) {
        fd_ = ::mkstemp(path_.data());
        created_ = fd_ >= 0;
    }
    ~TemporaryFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (created_ && !committed_) {
            ::unlink(path_.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }

    bool WriteAll(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                return false;
            }
            // A write may take fewer bytes than asked, so the loop goes on with the rest.
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    // Flushes, closes and renames the file to target.
    bool CommitAs(const std::filesystem::path& target) {
        // Without the flush before the rename, a crash could leave the target's name on incomplete
        // data.
        if (::fsync(fd_) != 0) {
            return false;
        }
        const int fd = fd_;
        // Cleared before closing, so that the destructor does not close the descriptor again, even
        // when close fails.
        fd_ = -1;
        if (::close(fd) != 0) {
            return false;
        }
        if (::rename(path_.c_str(), target.c_str()) != 0) {
            return false;
        }
        committed_ = true;
        return true;
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool created_ = false;
    bool committed_ = false;
};

}  // namespace

bool ReplaceFileAtomically(const std::filesystem::path& link, std::string_view bytes) {
    std::error_code error;
    // A settings file kept elsewhere and linked in stays linked: the file it points to is
    // replaced.
    std::filesystem::path file = link;
    if (std::filesystem::is_symlink(link, error)) {
        const std::filesystem::path resolved = std::filesystem::weakly_canonical(link, error);
        if (!error) {
            file = resolved;
        }
    }
    if (!file.parent_path().empty()) {
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) {
            return false;
        }
    }
    TemporaryFile temporary(file);
    if (!temporary.IsOpen()) {
        return false;
    }
    // mkstemp gives access to the owner alone, so an existing file's mode is copied; a new file
    // keeps the narrow one.
    struct stat existing {};
    if (::stat(file.c_str(), &existing) == 0 &&
        ::fchmod(temporary.Descriptor(), existing.st_mode & 07777) != 0) {
        return false;
    }
    return temporary.WriteAll(bytes) && temporary.CommitAs(file);
}

}  // namespace br
