#include "engine/journal/undo_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "batchreplace/replace.h"
#include "engine/base/content_hash.h"
#include "engine/commit/writable.h"
#include "engine/journal/journal_store.h"

namespace br {
namespace {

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

// The run that job names, or the newest run not yet undone that replaced any file.
std::uint64_t ChooseRun(const UndoJob& job, const std::vector<std::uint64_t>& runs) {
    if (job.run != 0) {
        return job.run;
    }
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        const std::optional<JournalText> journal = ReadJournal(RunFolder(job.journalFolder, *run));
        if (journal && !journal->undone &&
            InfoOf(*run, *journal, RunFolder(job.journalFolder, *run)).files > 0) {
            return *run;
        }
    }
    throw Failure("No run to undo");
}

// The files of newer runs not yet undone that the run's files meet.
void CheckNoNewerRun(const UndoJob& job, std::uint64_t run, const JournalText& journal,
                     const std::vector<std::uint64_t>& runs) {
    std::set<std::string> paths;
    const std::string runFolder = RunFolder(job.journalFolder, run);
    for (const JournalEntry& entry : journal.entries) {
        if (ChangedFiles(entry, runFolder)) {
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
        const std::string laterFolder = RunFolder(job.journalFolder, *newer);
        for (const JournalEntry& entry : later->entries) {
            if ((paths.count(entry.target) || paths.count(entry.backup)) &&
                ChangedFiles(entry, laterFolder)) {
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

// Whether the entry's backup goes back, given what the file's state says; the backup's state
// follows. Names a backup changed since the run in changed.
bool PlanBackup(const JournalEntry& entry, const std::string& runFolder, bool placed,
                FileStates& states, std::vector<std::string>& changed) {
    std::optional<HashedFile> oldBackup;
    if (entry.oldBackup.how != KeptVersion::How::None) {
        const std::string oldBackupFile = OldBackupFile(runFolder, entry.number);
        oldBackup = HashOfFile(oldBackupFile);
        if (!oldBackup) {
            throw Failure("Cannot open file " + oldBackupFile);
        }
    }
    std::optional<HashedFile>& backup = states[entry.backup];
    if (backup == oldBackup || (!placed && backup != entry.replaced)) {
        return false;
    }
    if (backup != entry.replaced) {
        changed.push_back(entry.backup);
    }
    backup = oldBackup;
    return true;
}

// What the undo does with entry, the file's state followed from the steps planned before it.
UndoStep PlanEntry(const JournalEntry& entry, const std::string& runFolder, FileStates& states,
                   std::vector<std::string>& changed) {
    std::optional<HashedFile>& target = states[entry.target];
    // An entry not known to be placed was kept ahead of a file that the run did not get to
    // replace (or replaced right before it was killed): its file is undone only when it
    // holds what the run would have written, and its backup only when the run made it.
    const bool placed = entry.placed || target == entry.written;
    // The kept version is the replaced file itself where it is a link, and so is the run's
    // backup: a backup changed in place changes it too, which its hash shows.
    const std::optional<HashedFile> previous = entry.replaced;
    UndoStep step;
    if (placed && target != previous) {
        if (target != entry.written) {
            changed.push_back(entry.name);
        }
        step.target = true;
        target = previous;
    }
    step.backup = !entry.backup.empty() && PlanBackup(entry, runFolder, placed, states, changed);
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
    return step;
}

// A backup changed in place is seen twice: as the backup, and through the version kept.
std::vector<std::string> Once(std::vector<std::string> names) {
    std::vector<std::string> once;
    for (std::string& name : names) {
        if (std::find(once.begin(), once.end(), name) == once.end()) {
            once.push_back(std::move(name));
        }
    }
    return once;
}

}  // namespace

bool ChangedFiles(const JournalEntry& entry, const std::string& runFolder) {
    if (entry.placed || HashOfFile(entry.target) == entry.written) {
        return true;
    }
    // Killed between the backup and the swap: the backup's name holds the version read, and an
    // older backup is kept in the journal alone.
    if (entry.backup.empty() || HashOfFile(entry.backup) != entry.replaced) {
        return false;
    }
    return entry.oldBackup.how == KeptVersion::How::None ||
           HashOfFile(OldBackupFile(runFolder, entry.number)) != entry.replaced;
}

RunInfo InfoOf(std::uint64_t number, const JournalText& journal, const std::string& runFolder) {
    RunInfo info;
    info.number = number;
    info.time = journal.header.time;
    info.findText = journal.header.findText;
    info.replaceText = journal.header.replaceText;
    std::set<std::string> counted;
    for (const JournalEntry& entry : journal.entries) {
        // A placed line may be lost with the run that wrote it: the files tell.
        if (entry.placed || (!journal.undone && counted.count(entry.target) == 0 &&
                             ChangedFiles(entry, runFolder))) {
            ++info.files;
            counted.insert(entry.target);
        }
    }
    info.undone = journal.undone;
    return info;
}

std::vector<RunInfo> ListRuns(const std::string& journalFolder) {
    std::vector<RunInfo> infos;
    const std::vector<std::uint64_t> runs = RunNumbers(journalFolder);
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (const auto journal = ReadJournal(RunFolder(journalFolder, *run))) {
            infos.push_back(InfoOf(*run, *journal, RunFolder(journalFolder, *run)));
        }
    }
    return infos;
}

UndoPlan PlanUndo(const UndoJob& job) {
    const std::vector<std::uint64_t> runs = RunNumbers(job.journalFolder);
    UndoPlan plan;
    plan.run = ChooseRun(job, runs);
    plan.runFolder = RunFolder(job.journalFolder, plan.run);
    std::optional<JournalText> journal = ReadJournal(plan.runFolder);
    if (!journal) {
        throw Failure("No run " + std::to_string(plan.run));
    }
    if (journal->undone) {
        throw Failure("Run " + std::to_string(plan.run) + " is already undone");
    }
    plan.journal = std::move(*journal);
    plan.info = InfoOf(plan.run, plan.journal, plan.runFolder);
    if (!job.force) {
        CheckNoNewerRun(job, plan.run, plan.journal, runs);
    }
    // Newest file first, each file's state followed through the steps before it: a file listed
    // twice was replaced twice.
    FileStates states;
    std::vector<std::string> changed;
    const std::vector<JournalEntry>& entries = plan.journal.entries;
    for (std::size_t i = entries.size(); i-- > 0;) {
        UndoStep step = PlanEntry(entries[i], plan.runFolder, states, changed);
        if (step.target || step.backup) {
            step.entry = i;
            plan.steps.push_back(step);
        }
    }
    changed = Once(std::move(changed));
    if (!changed.empty() && !job.force) {
        throw UndoRefused("Changed since run " + std::to_string(plan.run), std::move(changed));
    }
    for (const UndoStep& step : plan.steps) {
        const JournalEntry& entry = entries[step.entry];
        struct stat st {};
        if (::stat(entry.target.c_str(), &st) == 0) {
            CheckWritable(entry.target, entry.name);
        }
    }
    return plan;
}

}  // namespace br
