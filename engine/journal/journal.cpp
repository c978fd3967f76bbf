#include "engine/journal/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "engine/commit/file_copy.h"
#include "engine/commit/put_back.h"
#include "engine/commit/writable.h"
#include "engine/journal/expired_removal.h"
#include "engine/journal/journal_store.h"

namespace br {

RunJournal::RunJournal(const std::string& folder, const ReplaceJob& job) : folder_(folder) {
    // Made durably, before anything the run changes depends on them.
    const bool foldersMade = MakeFolders(folder);
    // The number after the newest run; another run that takes it first makes this one try the
    // next.
    const std::vector<std::uint64_t> runs = RunNumbers(folder);
    std::uint64_t number = runs.empty() ? 1 : runs.back() + 1;
    if (!foldersMade) {
        throw JournalFailure("Cannot create file " + JournalFile(RunFolder(folder, number)));
    }
    for (int attempt = 0; attempt < 100; ++attempt, ++number) {
        runFolder_ = RunFolder(folder, number);
        if (::mkdir(runFolder_.c_str(), 0700) == 0 || errno != EEXIST) {
            break;
        }
    }
    journalPath_ = JournalFile(runFolder_);
    runFolderFd_ = UniqueFd(::open(runFolder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Held while the run goes: retention leaves a folder alone whose lock it cannot take.
    if (runFolderFd_ && ::flock(runFolderFd_.get(), LOCK_EX) == 0) {
        journal_ = UniqueFd(
            ::open(journalPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600));
    }
    const auto fail = [&] { return JournalFailure("Cannot create file " + journalPath_); };
    if (!journal_) {
        ::rmdir(runFolder_.c_str());
        throw fail();
    }
    JournalHeader header;
    header.time = static_cast<std::int64_t>(std::time(nullptr));
    header.findText = job.findText;
    header.replaceText = job.replaceText;
    header.morePairs = job.morePairs;
    header.wholeWords = job.wholeWords;
    header.caseSensitive = job.caseSensitive;
    header.preserveCase = job.preserveCase;
    header.regex = job.regex;
    header.makeBackup = job.makeBackup;
    // The set the texts are in, by which an undo shows them.
    header.charset = job.charset == Charset::Auto || job.charset == Charset::Utf16 ? job.textCharset
                                                                                   : job.charset;
    header.lineEnds = job.lineEnds;
    try {
        const std::lock_guard<std::mutex> lock(mutex_);
        Append(FormatHeader(header));
        // Before the first file is read: no undo goes while this run does.
        runsLock_ = LockRuns(folder, false);
        if (!runsLock_) {
            throw JournalFailure("Cannot create file " + folder + "/lock");
        }
    } catch (const JournalFailure&) {
        RemoveRun(runFolder_);
        throw;
    }
}

RunJournal::~RunJournal() {
    if (placed_ == 0) {
        RemoveRun(runFolder_);
    } else {
        (void)::fdatasync(journal_.get());  // the last placed lines
        struct stat st {};
        const std::uint64_t journalBytes =
            ::fstat(journal_.get(), &st) == 0 ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0;
        RecordRunSize(runFolder_, keptBytes_ + journalBytes);
        // Every file of the run is durable by now: the blocks the set-aside runs free are freed
        // after it, not beside its flushes, and the run does not wait for them.
        if (KeepNewestRuns(folder_)) {
            journal_.Reset();
            runFolderFd_.Reset();
            runsLock_.Reset();
            RemoveExpiredRunsDetached(folder_);
        }
    }
}

void RunJournal::Append(const std::string& line) {
    // One write for each line and its sum, so that only the last can be cut.
    const std::string summed = WithSum(line);
    if (::write(journal_.get(), summed.data(), summed.size()) !=
        static_cast<ssize_t>(summed.size())) {
        throw JournalFailure("Cannot create file " + journalPath_);
    }
}

KeptVersion RunJournal::KeepVersion(const std::string& path, const std::string& into,
                                    std::uint64_t& bytes, std::vector<UniqueFd>& copies) {
    struct stat st {};
    KeptVersion kept;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return kept;
    }
    kept.mode = st.st_mode & 07777;
    kept.owner = st.st_uid;
    kept.group = st.st_gid;
    kept.mtimeNs = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    // A link takes the blocks the file has; a copy about as many.
    bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
    if (::link(path.c_str(), into.c_str()) == 0) {
        kept.how = KeptVersion::How::Link;
        return kept;
    }
    // Another file system, or a file the user may not link (protected hard links). The copy
    // has the file's metadata, as far as the user may give them.
    const auto fail = [&] { return JournalFailure("Cannot create file " + into); };
    const UniqueFd from(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    UniqueFd to(::open(into.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!from || !to) {
        throw fail();
    }
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    if (!CopyContents(from.get(), to.get()) || ::futimens(to.get(), times) != 0) {
        to.Reset();
        ::unlink(into.c_str());
        throw fail();
    }
    CopyMetadata(path, st, to.get());
    copies.push_back(std::move(to));
    kept.how = KeptVersion::How::Copy;
    return kept;
}

std::size_t RunJournal::Keep(const std::string& name, const std::string& target,
                             const std::string& backup, const HashedFile& replaced,
                             const HashedFile& written) {
    // The versions are kept outside mutex_, so that the lines of files put in place meanwhile
    // do not wait for them; only the entries' numbers wait, which follow one another.
    const std::lock_guard<std::mutex> one(keepMutex_);
    JournalEntry entry;
    entry.number = entries_ + 1;
    entry.name = name;
    entry.target = canonical_(target);
    entry.replaced = replaced;
    entry.written = written;
    const std::string previousFile = PreviousFile(runFolder_, entry.number);
    std::uint64_t bytes = 0;
    std::vector<UniqueFd> copies;
    try {
        entry.previous = KeepVersion(target, previousFile, bytes, copies);
        if (entry.previous.how == KeptVersion::How::None) {
            throw JournalFailure("Cannot create file " + previousFile);
        }
        if (!backup.empty()) {
            entry.backup = canonical_(backup);
            entry.oldBackup =
                KeepVersion(backup, OldBackupFile(runFolder_, entry.number), bytes, copies);
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        for (UniqueFd& copy : copies) {
            unsyncedCopies_.push_back(std::move(copy));
        }
        Append(FormatEntry(entry));
        entries_ = entry.number;
        keptBytes_ += bytes;
    } catch (...) {
        if (entry.previous.how != KeptVersion::How::None) {
            ::unlink(previousFile.c_str());
        }
        ::unlink(OldBackupFile(runFolder_, entry.number).c_str());
        throw;
    }
    return entry.number;
}

bool RunJournal::Sync(std::size_t entry) {
    {
        // Without waiting for a flush going on for entries kept later.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (synced_ >= entry) {
            return true;
        }
    }
    const std::lock_guard<std::mutex> one(syncMutex_);
    std::size_t upTo = 0;
    std::vector<UniqueFd> copies;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (synced_ >= entry) {
            return true;
        }
        if (syncFailed_) {
            return false;
        }
        upTo = entries_;
        copies.swap(unsyncedCopies_);
    }
    bool ok = true;
    for (const UniqueFd& copy : copies) {
        ok = ok && ::fsync(copy.get()) == 0;
    }
    // The names of the kept versions before the lines that name them, so that no cut leaves a
    // line naming one that is not there (but for entries kept meanwhile, which are not durable
    // yet and so never placed: the undo leaves those alone); the first time also the run's own
    // folder in the folder of runs.
    ok = ok && ::fsync(runFolderFd_.get()) == 0 && ::fdatasync(journal_.get()) == 0;
    if (ok && !folderSynced_) {
        ok = FlushFolder(folder_);
        folderSynced_ = ok;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (ok) {
        synced_ = upTo;
    } else {
        syncFailed_ = true;
    }
    return ok;
}

bool RunJournal::SyncFolder() {
    const std::lock_guard<std::mutex> one(syncMutex_);
    if (!folderSynced_) {
        folderSynced_ = FlushFolder(folder_);
    }
    return folderSynced_;
}

void RunJournal::CheckDurable(std::size_t entry) {
    if (entry == 0 || !Sync(entry)) {
        const std::lock_guard<std::mutex> lock(mutex_);
        throw JournalFailure(failure_.empty() ? "Cannot create file " + journalPath_ : failure_);
    }
}

void RunJournal::Fail(const std::string& message) {
    const std::lock_guard<std::mutex> lock(mutex_);
    failure_ = message;
}

bool RunJournal::SyncPlaced() {
    return ::fdatasync(journal_.get()) == 0;
}

void RunJournal::Placed(std::size_t entry, std::int64_t modifiedNs) {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++placed_;
    try {
        Append(FormatPlaced(entry, modifiedNs));
    } catch (const JournalFailure&) {
        // The entry's new version is known by its hash as well.
    }
}

}  // namespace br
