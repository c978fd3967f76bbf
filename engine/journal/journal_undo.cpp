// Undo of a whole run from its journal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "batchreplace/replace.h"
#include "engine/base/content_hash.h"
#include "engine/base/unique_fd.h"
#include "engine/commit/safe_write.h"
#include "engine/journal/journal_format.h"
#include "engine/journal/journal_store.h"

namespace br {
namespace {

RunInfo InfoOf(std::uint64_t number, const JournalText& journal) {
    RunInfo info;
    info.number = number;
    info.time = journal.header.time;
    info.findText = journal.header.findText;
    info.replaceText = journal.header.replaceText;
    for (const JournalEntry& entry : journal.entries) {
        info.files += entry.placed ? 1 : 0;
    }
    info.undone = journal.undone;
    return info;
}

// What the undo does with one entry.
struct Step {
    const JournalEntry* entry = nullptr;
    bool target = false;  // put the previous version back
    bool backup = false;  // put the old backup back, or remove the run's backup
};

// What the files hold, as they are now and then as the steps planned so far leave them.
class FileStates {
  public:
    std::optional<HashedFile>& operator[](const std::string& path) {
        auto it = states_.find(path);
        if (it == states_.end()) {
            it = states_.emplace(path, HashOfFile(path)).first;
        }
        return it->second;
    }

  private:
    std::map<std::string, std::optional<HashedFile>> states_;
};

KeptFile KeptAt(const std::string& path, const KeptVersion& kept) {
    return {path,        kept.how == KeptVersion::How::Link, kept.mode, kept.owner, kept.group,
            kept.mtimeNs};
}

// The run that job names, or the newest run not yet undone that replaced any file.
std::uint64_t ChooseRun(const UndoJob& job, const std::vector<std::uint64_t>& runs) {
    if (job.run != 0) {
        return job.run;
    }
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        const std::optional<JournalText> journal = ReadJournal(RunFolder(job.journalFolder, *run));
        if (journal && !journal->undone && InfoOf(*run, *journal).files > 0) {
            return *run;
        }
    }
    throw Failure("No run to undo");
}

// The files of newer runs not yet undone that the run's files meet.
void CheckNoNewerRun(const UndoJob& job, std::uint64_t run, const JournalText& journal,
                     const std::vector<std::uint64_t>& runs) {
    std::set<std::string> paths;
    for (const JournalEntry& entry : journal.entries) {
        if (entry.placed) {
            paths.insert(entry.target);
            paths.insert(entry.backup);
        }
    }
    paths.erase("");
    std::vector<std::string> names;
    std::string blocking;
    for (auto newer = runs.rbegin(); newer != runs.rend() && *newer > run; ++newer) {
        const std::optional<JournalText> later = ReadJournal(RunFolder(job.journalFolder, *newer));
        if (!later || later->undone) {
            continue;
        }
        bool meets = false;
        for (const JournalEntry& entry : later->entries) {
            if (entry.placed && (paths.count(entry.target) || paths.count(entry.backup))) {
                names.push_back(entry.name);
                meets = true;
            }
        }
        if (meets) {
            blocking += (blocking.empty() ? "" : ", ") + std::to_string(*newer);
        }
    }
    if (!names.empty()) {
        const bool several = blocking.find(',') != std::string::npos;
        throw UndoRefused("Changed later by run" + std::string(several ? "s " : " ") + blocking,
                          std::move(names));
    }
}

}  // namespace

std::vector<RunInfo> ListRuns(const std::string& journalFolder) {
    std::vector<RunInfo> infos;
    const std::vector<std::uint64_t> runs = RunNumbers(journalFolder);
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (const auto journal = ReadJournal(RunFolder(journalFolder, *run))) {
            infos.push_back(InfoOf(*run, *journal));
        }
    }
    return infos;
}

RunInfo UndoRun(const UndoJob& job, LogSink& log) {
    const std::vector<std::uint64_t> runs = RunNumbers(job.journalFolder);
    const std::uint64_t run = ChooseRun(job, runs);
    const std::string runFolder = RunFolder(job.journalFolder, run);
    const std::optional<JournalText> journal = ReadJournal(runFolder);
    if (!journal) {
        throw Failure("No run " + std::to_string(run));
    }
    if (journal->undone) {
        throw Failure("Run " + std::to_string(run) + " is already undone");
    }
    if (!job.force) {
        CheckNoNewerRun(job, run, *journal, runs);
    }

    // The plan, newest file first, each file's state followed through the steps before it:
    // a file listed twice was replaced twice.
    FileStates states;
    std::vector<Step> steps;
    std::vector<std::string> changed;
    for (auto it = journal->entries.rbegin(); it != journal->entries.rend(); ++it) {
        const JournalEntry& entry = *it;
        std::optional<HashedFile>& target = states[entry.target];
        // An entry not known to be placed was kept ahead of a file that the run did not get to
        // replace (or replaced right before it was killed): its file is undone only when it
        // holds what the run would have written, and its backup only when the run made it.
        const bool placed = entry.placed || target == entry.written;
        // The kept version is the replaced file itself where it is a link, and so is the run's
        // backup: a backup changed in place changes it too, which its hash shows.
        const std::optional<HashedFile> previous = entry.replaced;
        Step step{&entry};
        if (placed && target != previous) {
            if (target != entry.written) {
                changed.push_back(entry.name);
            }
            step.target = true;
            target = previous;
        }
        if (!entry.backup.empty()) {
            std::optional<HashedFile> oldBackup;
            if (entry.oldBackup.how != KeptVersion::How::None) {
                const std::string oldBackupFile = OldBackupFile(runFolder, entry.number);
                oldBackup = HashOfFile(oldBackupFile);
                if (!oldBackup) {
                    throw Failure("Cannot open file " + oldBackupFile);
                }
            }
            std::optional<HashedFile>& backup = states[entry.backup];
            if (backup != oldBackup && (placed || backup == previous)) {
                if (backup != previous) {
                    changed.push_back(entry.backup);
                }
                step.backup = true;
                backup = oldBackup;
            }
        }
        if (step.target) {
            const std::string previousFile = PreviousFile(runFolder, entry.number);
            const std::optional<HashedFile> kept = HashOfFile(previousFile);
            if (!kept) {
                throw Failure("Cannot open file " + previousFile);
            }
            if (kept != previous) {
                changed.push_back(entry.backup.empty() ? entry.name : entry.backup);
            }
        }
        if (step.target || step.backup) {
            steps.push_back(step);
        }
    }
    // A backup changed in place is seen twice: as the backup, and through the version kept.
    std::vector<std::string> once;
    for (std::string& name : changed) {
        if (std::find(once.begin(), once.end(), name) == once.end()) {
            once.push_back(std::move(name));
        }
    }
    changed = std::move(once);
    if (!changed.empty() && !job.force) {
        throw UndoRefused("Changed since run " + std::to_string(run), std::move(changed));
    }
    for (const Step& step : steps) {
        struct stat st {};
        if (::stat(step.entry->target.c_str(), &st) == 0) {
            CheckWritable(step.entry->target, step.entry->name);
        }
    }

    log.Append("Undo of run " + std::to_string(run) + ": " + journal->header.findText + "->" +
               journal->header.replaceText);
    for (const Step& step : steps) {
        const JournalEntry& entry = *step.entry;
        if (step.target) {
            PutBack(KeptAt(PreviousFile(runFolder, entry.number), entry.previous), entry.target,
                    entry.name);
        }
        if (step.backup && entry.oldBackup.how != KeptVersion::How::None) {
            PutBack(KeptAt(OldBackupFile(runFolder, entry.number), entry.oldBackup), entry.backup,
                    entry.backup);
        } else if (step.backup) {
            RemoveFile(entry.backup);
        }
        log.Append(entry.name + " - restored");
    }

    // Marked undone durably before the kept versions go: they are of no more use.
    {
        const std::string journalFile = JournalFile(runFolder);
        const UniqueFd fd(::open(journalFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        const std::string line = FormatUndone(static_cast<std::int64_t>(std::time(nullptr)));
        if (!fd ||
            ::write(fd.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
            ::fdatasync(fd.get()) != 0) {
            throw Failure("Cannot create file " + journalFile);
        }
    }
    for (const JournalEntry& entry : journal->entries) {
        ::unlink(PreviousFile(runFolder, entry.number).c_str());
        ::unlink(OldBackupFile(runFolder, entry.number).c_str());
    }
    RunInfo info = InfoOf(run, *journal);
    info.undone = true;
    return info;
}

}  // namespace br
