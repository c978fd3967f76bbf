#include "engine/journal/undo_plan.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "batchreplace/replace.h"
#include "engine/base/content_hash.h"
#include "engine/base/path_names.h"
#include "engine/commit/writable.h"
#include "engine/journal/file_chains.h"
#include "engine/journal/journal_store.h"

namespace br {
namespace {

// What the files hold, as they are now and then as the steps planned so far leave them.
class FileStates {
  public:
    explicit FileStates(FileHashes& now) : now_(now) {}
    std::optional<HashedFile>& operator[](const std::string& path) {
        auto it = states_.find(path);
        if (it == states_.end()) {
            it = states_.emplace(path, now_.Of(path)).first;
        }
        return it->second;
    }

  private:
    FileHashes& now_;
    std::map<std::string, std::optional<HashedFile>> states_;
};

// Refuses a run whose journal is damaged before its end: what follows the damage is unknown.
void CheckWhole(const PlannedRun& run) {
    if (run.journal.damagedLine != 0) {
        throw Failure("Cannot read file " + JournalFile(run.folder) + ": line " +
                      std::to_string(run.journal.damagedLine) + " is damaged");
    }
}

// Every run whose journal can be read, by number.
std::map<std::uint64_t, PlannedRun> ReadRuns(const std::string& folder,
                                             const std::vector<std::uint64_t>& numbers) {
    std::map<std::uint64_t, PlannedRun> runs;
    for (const std::uint64_t number : numbers) {
        const std::string runFolder = RunFolder(folder, number);
        if (std::optional<JournalText> journal = ReadJournal(runFolder)) {
            runs.emplace(number, PlannedRun{number, runFolder, std::move(*journal)});
        }
    }
    return runs;
}

// The run that job names, or the newest run not yet undone that replaced any file.
std::uint64_t ChooseRun(const UndoJob& job, const std::map<std::uint64_t, PlannedRun>& runs) {
    if (job.run != 0) {
        return job.run;
    }
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        const PlannedRun& r = run->second;
        if (!r.journal.undone && InfoOf(r.number, r.journal, r.folder).files > 0) {
            return r.number;
        }
    }
    throw Failure("No run to undo");
}

// The asked run, then the older runs not undone whose changes landed on top of its changes (or
// of those of a run found so) in any file: they went at the same time, and neither can be
// undone without the other.
std::vector<std::uint64_t> RunsTogether(std::uint64_t asked,
                                        const std::map<std::uint64_t, PlannedRun>& runs,
                                        FileHashes& hashes) {
    EntriesByFile live;
    for (const auto& [number, run] : runs) {
        if (!run.journal.undone) {
            AddEntries(number, run.journal, live);
        }
    }
    std::vector<std::uint64_t> together{asked};
    for (std::size_t k = 0; k < together.size(); ++k) {
        const PlannedRun& run = runs.at(together[k]);
        for (const JournalEntry& entry : run.journal.entries) {
            const std::vector<EntryRef> chain =
                ChainOf(hashes.Of(entry.target), live[entry.target]);
            // Only changes above the run's own in the chain are on top of it.
            auto own = std::find_if(chain.begin(), chain.end(),
                                    [&](const EntryRef& ref) { return ref.entry == &entry; });
            for (auto ref = chain.begin(); own != chain.end() && ref != own; ++ref) {
                if (ref->run < asked &&
                    std::find(together.begin(), together.end(), ref->run) == together.end()) {
                    together.push_back(ref->run);
                }
            }
        }
    }
    return together;
}

// Refuses when a newer run not undone changed any file the planned runs changed.
void CheckNoNewerRun(const UndoPlan& plan, const std::map<std::uint64_t, PlannedRun>& runs) {
    std::set<std::string> paths;
    for (const PlannedRun& run : plan.runs) {
        for (const JournalEntry& entry : run.journal.entries) {
            if (ChangedFiles(entry, run.folder)) {
                paths.insert(entry.target);
                paths.insert(entry.backup);
            }
        }
    }
    paths.erase("");
    std::vector<std::string> names;
    std::string blocking;
    for (auto newer = runs.rbegin(); newer != runs.rend() && newer->first > plan.info.number;
         ++newer) {
        const PlannedRun& later = newer->second;
        if (!later.journal.undone) {
            CheckWhole(later);  // a change it made to the same files may be lost in the damage
        }
        bool meets = false;
        for (const JournalEntry& entry : later.journal.entries) {
            if (!later.journal.undone && (paths.count(entry.target) || paths.count(entry.backup)) &&
                ChangedFiles(entry, later.folder)) {
                names.push_back(entry.name);
                meets = true;
            }
        }
        if (meets) {
            blocking += (blocking.empty() ? "" : ", ") + std::to_string(later.number);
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
        // Missing for an entry never placed: its line got to the disk before the name of the
        // version it keeps, so its batch was never durable and its backup never made.
        if (!oldBackup && !placed) {
            return false;
        }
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

// The planned runs' entries in the order they are undone: each file's from the change that
// landed last back along its chain, then those the file's chain does not hold, the newest first.
std::vector<EntryRef> UndoOrder(const UndoPlan& plan, FileHashes& hashes) {
    EntriesByFile byFile;
    for (const PlannedRun& run : plan.runs) {
        AddEntries(run.number, run.journal, byFile);
    }
    std::vector<std::pair<std::size_t, EntryRef>> ranked;
    for (const auto& [target, refs] : byFile) {
        const std::vector<EntryRef> chain = ChainOf(hashes.Of(target), refs);
        for (const EntryRef& ref : refs) {
            std::size_t rank = 0;
            while (rank < chain.size() && chain[rank].entry != ref.entry) {
                ++rank;
            }
            ranked.emplace_back(rank, ref);
        }
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        return a.second.run != b.second.run ? a.second.run > b.second.run
                                            : a.second.index > b.second.index;
    });
    std::vector<EntryRef> order;
    for (const auto& [rank, ref] : ranked) {
        order.push_back(ref);
    }
    return order;
}

// Each file's state followed through the steps before it: a file listed twice was replaced
// twice.
std::vector<UndoStep> PlanSteps(const UndoPlan& plan, FileHashes& hashes,
                                std::vector<std::string>& changed) {
    FileStates states(hashes);
    std::vector<UndoStep> steps;
    for (const EntryRef& ref : UndoOrder(plan, hashes)) {
        std::size_t run = 0;
        while (plan.runs[run].number != ref.run) {
            ++run;
        }
        UndoStep step = PlanEntry(*ref.entry, plan.runs[run].folder, states, changed);
        if (step.target || step.backup) {
            step.run = run;
            step.entry = ref.index;
            steps.push_back(step);
        }
    }
    return steps;
}

// Throws unless the file at path can be put back (displayName names it): missing in a folder
// where it can be made, or a file the user may replace. A folder in its place is never replaced.
void CheckPutBack(const std::string& path, const std::string& displayName, FolderChecks& folders) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (!folders.Of(FolderOf(path)).usable) {
            throw Failure("Cannot create file " + displayName);
        }
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        throw Failure("Cannot create file " + displayName);
    }
    CheckWritable(path, displayName, &folders);
}

// Every file and backup the steps put back or remove may be, so that nothing fails half-way.
void CheckPutBacks(const UndoPlan& plan) {
    FolderChecks folders;
    for (const UndoStep& step : plan.steps) {
        const JournalEntry& entry = plan.runs[step.run].journal.entries[step.entry];
        if (step.target) {
            CheckPutBack(entry.target, entry.name, folders);
        }
        if (step.backup && entry.oldBackup.how != KeptVersion::How::None) {
            CheckPutBack(entry.backup, entry.backup, folders);
        } else if (step.backup) {
            struct stat st {};
            if (::lstat(entry.backup.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                throw Failure("Cannot delete file " + entry.backup);
            }
        }
    }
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
    if (entry.oldBackup.how == KeptVersion::How::None) {
        return true;
    }
    // A missing older backup was never durable: nor was the backup made after it (PlanBackup).
    const std::optional<HashedFile> oldBackup = HashOfFile(OldBackupFile(runFolder, entry.number));
    return oldBackup && oldBackup != entry.replaced;
}

// The deepest folder that holds every one of the absolute names.
std::string CommonFolder(const std::set<std::string>& names) {
    std::string folder;
    for (const std::string& name : names) {
        if (folder.empty()) {
            folder = name.substr(0, std::max<std::size_t>(name.rfind('/'), 1));
            continue;
        }
        while (folder != "/" && !(name.starts_with(folder) && name.size() > folder.size() &&
                                  name[folder.size()] == '/')) {
            folder.resize(std::max<std::size_t>(folder.rfind('/'), 1));
        }
    }
    return folder;
}

RunInfo InfoOf(std::uint64_t number, const JournalText& journal, const std::string& runFolder) {
    RunInfo info;
    info.number = number;
    info.time = journal.header.time;
    info.findText = journal.header.findText;
    info.replaceText = journal.header.replaceText;
    info.morePairs = journal.header.morePairs.size();
    // Placed entries first: a file kept and then done again in its turn has an entry never
    // placed before its placed one, whose versions may be the same.
    std::set<std::string> counted;
    for (const JournalEntry& entry : journal.entries) {
        if (entry.placed) {
            ++info.files;
            counted.insert(entry.target);
        }
    }
    for (const JournalEntry& entry : journal.entries) {
        // A placed line may be lost with the run that wrote it: the files tell.
        if (!entry.placed && !journal.undone && counted.count(entry.target) == 0 &&
            ChangedFiles(entry, runFolder)) {
            ++info.files;
            counted.insert(entry.target);
        }
    }
    info.undone = journal.undone;
    info.charset = journal.header.charset;
    info.folder = CommonFolder(counted);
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
    const std::map<std::uint64_t, PlannedRun> runs =
        ReadRuns(job.journalFolder, RunNumbers(job.journalFolder));
    const std::uint64_t asked = ChooseRun(job, runs);
    const auto found = runs.find(asked);
    if (found == runs.end()) {
        throw Failure("No run " + std::to_string(asked));
    }
    if (found->second.journal.undone) {
        throw Failure("Run " + std::to_string(asked) + " is already undone");
    }
    CheckWhole(found->second);
    UndoPlan plan;
    FileHashes hashes;
    for (const std::uint64_t number : RunsTogether(asked, runs, hashes)) {
        plan.runs.push_back(runs.at(number));
        CheckWhole(plan.runs.back());
    }
    const PlannedRun& run = plan.runs.front();
    plan.info = InfoOf(run.number, run.journal, run.folder);
    if (!job.force) {
        CheckNoNewerRun(plan, runs);
    }
    std::vector<std::string> changed;
    plan.steps = PlanSteps(plan, hashes, changed);
    changed = Once(std::move(changed));
    if (!changed.empty() && !job.force) {
        throw UndoRefused("Changed since run " + std::to_string(asked), std::move(changed));
    }
    CheckPutBacks(plan);
    return plan;
}

}  // namespace br
