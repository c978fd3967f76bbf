#include "engine/commit/temp_names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "engine/base/path_names.h"

namespace br {
namespace {

constexpr std::string_view kSuffixChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kSuffixSize = 6;

std::string RandomSuffix() {
    thread_local std::mt19937_64 gen{std::random_device{}()};  // names are made on several threads
    std::string s(kSuffixSize, 'x');
    for (char& c : s) {
        c = kSuffixChars[gen() % kSuffixChars.size()];
    }
    return s;
}

// A temporary file beside target made without a name (O_TMPFILE), locked, and only then
// named: no other run ever sees it unlocked. Invalid where the file system cannot.
UniqueFd CreateLockedThenNamed(const std::string& target, std::string& name) {
    UniqueFd fd(::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!fd || ::flock(fd.get(), LOCK_EX) != 0) {
        return UniqueFd();
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    name = MakeHidden(target, [&](const std::string& hidden) {
        return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0;
    });
    return name.empty() ? UniqueFd() : std::move(fd);
}

}  // namespace

std::string_view TemporaryNameOwner(std::string_view leaf) {
    const std::size_t fixed = 1 + kTempInfix.size() + kSuffixSize;
    if (leaf.size() <= fixed || leaf[0] != '.') {
        return {};
    }
    const std::string_view suffix = leaf.substr(leaf.size() - kSuffixSize);
    const std::string_view infix = leaf.substr(leaf.size() - kSuffixSize - kTempInfix.size());
    if (infix.substr(0, kTempInfix.size()) != kTempInfix ||
        suffix.find_first_not_of(kSuffixChars) != std::string_view::npos) {
        return {};
    }
    return leaf.substr(1, leaf.size() - fixed);
}

std::string TempNameBeside(const std::string& path) {
    const std::string base = BaseOf(path).substr(0, kTempNameKept);
    return Beside(path, "." + base + std::string(kTempInfix) + RandomSuffix());
}

std::string MakeHidden(const std::string& beside,
                       const std::function<bool(const std::string&)>& make) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = TempNameBeside(beside);
        if (make(name)) {
            return name;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return {};
}

// Where the temporary file cannot be locked before it has a name, another run may take it for
// a stale one between the two steps and remove it: then its name is given up and another one
// made.
UniqueFd CreateHeldTemporary(const std::string& target, std::string& name) {
    if (UniqueFd fd = CreateLockedThenNamed(target, name)) {
        return fd;
    }
    UniqueFd held;
    name = MakeHidden(target, [&](const std::string& hidden) {
        UniqueFd fd(::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) {
            return false;
        }
        // Where the file system has no locks, no other run removes the file either.
        int locked = 0;
        while ((locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat st {};
        if (locked != 0 || (::fstat(fd.get(), &st) == 0 && st.st_nlink > 0)) {
            held = std::move(fd);
            return true;
        }
        errno = EEXIST;  // removed as stale before it was held: another name
        return false;
    });
    return name.empty() ? UniqueFd() : std::move(held);
}

UniqueFd HoldLink(const std::string& link) {
    UniqueFd fd(::open(link.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        fd.Reset();
    }
    return fd;
}

int Exchange(const std::string& a, const std::string& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

bool CannotSwap(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

bool CannotLink(int error) {
    return error == EPERM || error == ENOTSUP || error == EMLINK || error == ENOSYS;
}

}  // namespace br
