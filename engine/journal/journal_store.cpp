#include "engine/journal/journal_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <system_error>

#include "batchreplace/replace.h"
#include "engine/base/folder_list.h"
#include "engine/base/path_names.h"
#include "engine/base/workers.h"
#include "engine/commit/put_back.h"

namespace br {
namespace {

// The disk space the run's files take, counting shared blocks once for each name.
std::uint64_t BytesOf(const std::string& runFolder) {
    std::uint64_t bytes = 0;
    for (const std::string& name : NamesIn(runFolder)) {
        struct stat st {};
        if (::lstat((runFolder + "/" + name).c_str(), &st) == 0) {
            bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
        }
    }
    return bytes;
}

// Where a run that ended keeps what BytesOf found for it, so that later runs read one number
// instead of looking at every file of every kept run.
constexpr std::string_view kSizeFile = "/size";

// The run's size as recorded when it ended, or as its files add up for a run without one (still
// going, or from an older version).
std::uint64_t KeptBytesOf(const std::string& runFolder) {
    char text[24];
    const UniqueFd fd(
        ::open((runFolder + std::string(kSizeFile)).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd) {
        const ssize_t got = ::read(fd.get(), text, sizeof text);
        std::uint64_t bytes = 0;
        if (got > 0) {
            const auto [end, error] = std::from_chars(text, text + got, bytes);
            if (error == std::errc() && end == text + got) {
                return bytes;
            }
        }
    }
    return BytesOf(runFolder);
}

// The prefix of a run's folder once it is moved out of the way.
constexpr std::string_view kExpired = ".expired-";
// Threads that remove an expired run's files.
constexpr std::size_t kRemovers = 8;

// The runs among a folder's names, oldest first.
std::vector<std::uint64_t> RunNumbersIn(const std::vector<std::string>& names) {
    std::vector<std::uint64_t> runs;
    for (const std::string& name : names) {
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
        if (error == std::errc() && end == name.data() + name.size() && name[0] != '0') {
            runs.push_back(number);
        }
    }
    std::sort(runs.begin(), runs.end());
    return runs;
}

}  // namespace

bool MakeFolders(const std::string& folder) {
    // Each folder made is flushed into the one it is in, and the last one made is flushed
    // itself, so that what goes in them later is not lost with them in a power cut. Only the
    // first run ever makes any.
    bool ok = true;
    std::string made;
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string path = folder.substr(0, slash);
        if (::mkdir(path.c_str(), 0700) == 0) {
            ok = FlushFolder(FolderOf(path)) && ok;
            made = path;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    if (!made.empty()) {
        ok = FlushFolder(made) && ok;
    }
    struct stat st {};
    return ok && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

UniqueFd LockRuns(const std::string& folder, bool alone, const StopRequest* stop) {
    const std::string path = folder + "/lock";
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        return fd;
    }
    const int how = alone ? LOCK_EX : LOCK_SH;
    if (stop == nullptr) {
        while (::flock(fd.get(), how) != 0) {
            if (errno != EINTR) {
                return UniqueFd();
            }
        }
        return fd;
    }
    // Asked every 20 ms whether to go on waiting.
    while (::flock(fd.get(), how | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || stop->Requested()) {
            return UniqueFd();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fd;
}

std::vector<std::uint64_t> RunNumbers(const std::string& folder) {
    return RunNumbersIn(NamesIn(folder));
}

std::string RunFolder(const std::string& folder, std::uint64_t run) {
    return folder + "/" + std::to_string(run);
}

std::string JournalFile(const std::string& runFolder) {
    return runFolder + "/journal";
}

std::string PreviousFile(const std::string& runFolder, std::size_t entry) {
    return runFolder + "/" + std::to_string(entry) + ".previous";
}

std::string OldBackupFile(const std::string& runFolder, std::size_t entry) {
    return runFolder + "/" + std::to_string(entry) + ".old-backup";
}

std::optional<JournalText> ReadJournal(const std::string& runFolder) {
    try {
        return ParseJournal(ReadWholeFile(JournalFile(runFolder)));
    } catch (const Failure&) {
        return std::nullopt;
    }
}

void RemoveRun(const std::string& runFolder) {
    ::unlink(JournalFile(runFolder).c_str());
    for (const std::string& name : NamesIn(runFolder)) {
        ::unlink((runFolder + "/" + name).c_str());
    }
    ::rmdir(runFolder.c_str());
}

void RecordRunSize(const std::string& runFolder) {
    RecordRunSize(runFolder, BytesOf(runFolder));
}

void RecordRunSize(const std::string& runFolder, std::uint64_t size) {
    const std::string bytes = std::to_string(size);
    const std::string path = runFolder + std::string(kSizeFile);
    const UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd && ::write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ::unlink(path.c_str());  // a size cut short: the files are counted again
    }
}

bool KeepNewestRuns(const std::string& folder, std::size_t runs, std::uint64_t bytes) {
    const std::vector<std::string> names = NamesIn(folder);
    const std::vector<std::uint64_t> numbers = RunNumbersIn(names);
    bool setAside = std::any_of(names.begin(), names.end(),
                                [](const std::string& name) { return name.starts_with(kExpired); });
    std::size_t kept = 0;
    std::uint64_t keptBytes = 0;
    for (auto run = numbers.rbegin(); run != numbers.rend(); ++run) {
        keptBytes += KeptBytesOf(RunFolder(folder, *run));
        if (kept > 0 && (kept == runs || keptBytes > bytes)) {
            // This one and every older one, but for runs still going: their folders are locked.
            for (auto old = run; old != numbers.rend(); ++old) {
                const std::string runFolder = RunFolder(folder, *old);
                const UniqueFd held(::open(runFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (held && ::flock(held.get(), LOCK_EX | LOCK_NB) != 0) {
                    continue;
                }
                const std::string expired =
                    folder + "/" + std::string(kExpired) + std::to_string(*old);
                if (::rename(runFolder.c_str(), expired.c_str()) == 0) {
                    setAside = true;
                } else {
                    RemoveRun(runFolder);
                }
            }
            return setAside;
        }
        ++kept;
    }
    return setAside;
}

void RemoveExpiredRuns(const std::string& folder) {
    Workers helpers(kRemovers - 1);
    for (const std::string& name : NamesIn(folder)) {
        if (!name.starts_with(kExpired)) {
            continue;
        }
        // Freeing a file's blocks happens outside the folder's lock, so several threads free
        // them side by side; without threads one does it all.
        const std::string expired = folder + "/" + name;
        const std::vector<std::string> files = NamesIn(expired);
        const auto removeEvery = [&](std::size_t first, std::size_t step) {
            for (std::size_t i = first; i < files.size(); i += step) {
                ::unlink((expired + "/" + files[i]).c_str());
            }
        };
        std::size_t handedOver = 0;
        try {
            for (std::size_t k = 1; k < kRemovers; ++k) {
                helpers.Post([&removeEvery, k] { removeEvery(k, kRemovers); });
                ++handedOver;
            }
        } catch (const std::system_error&) {
        }
        removeEvery(0, handedOver + 1 == kRemovers ? kRemovers : 1);
        helpers.Wait();
        ::rmdir(expired.c_str());
    }
}

}  // namespace br
