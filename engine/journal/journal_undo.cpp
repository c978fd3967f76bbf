// Undo of a whole run from its journal: the plan (undo_plan.h) carried out, then the run
// marked undone.
#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include "batchreplace/replace.h"
#include "engine/base/unique_fd.h"
#include "engine/commit/put_back.h"
#include "engine/journal/journal_format.h"
#include "engine/journal/journal_store.h"
#include "engine/journal/undo_plan.h"

namespace br {
namespace {

KeptFile KeptAt(const std::string& path, const KeptVersion& kept) {
    return {path,        kept.how == KeptVersion::How::Link, kept.mode, kept.owner, kept.group,
            kept.mtimeNs};
}

// Puts back what step says, the way a run replaces a file; the folders to flush go to flushes.
void Apply(const UndoPlan& plan, const UndoStep& step, FolderFlushes& flushes) {
    const PlannedRun& run = plan.runs[step.run];
    const JournalEntry& entry = run.journal.entries[step.entry];
    if (step.target) {
        PutBack(KeptAt(PreviousFile(run.folder, entry.number), entry.previous), entry.target,
                entry.name, &flushes);
    }
    if (step.backup && entry.oldBackup.how != KeptVersion::How::None) {
        PutBack(KeptAt(OldBackupFile(run.folder, entry.number), entry.oldBackup), entry.backup,
                entry.backup, &flushes);
    } else if (step.backup) {
        RemoveFile(entry.backup, &flushes);
    }
}

// Puts back the plan's files in order; the folders changed are flushed once at the end, as a
// run flushes a batch's, also when a put-back fails part-way.
void ApplyAll(const UndoPlan& plan, RunEvents& events) {
    FolderFlushes flushes;
    for (const UndoStep& step : plan.steps) {
        try {
            Apply(plan, step, flushes);
        } catch (...) {
            try {
                flushes.Flush();  // what is put back so far gets to disk all the same
            } catch (const Failure&) {
            }
            throw;
        }
        events.Restored(plan.runs[step.run].journal.entries[step.entry].name);
    }
    flushes.Flush();
}

// Marks the run undone durably; the kept versions are of no more use after.
void MarkUndone(const PlannedRun& run) {
    const std::string journalFile = JournalFile(run.folder);
    const UniqueFd fd(::open(journalFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    const std::string line = WithSum(FormatUndone(static_cast<std::int64_t>(std::time(nullptr))));
    if (!fd || ::write(fd.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
        ::fdatasync(fd.get()) != 0) {
        throw Failure("Cannot create file " + journalFile);
    }
}

void RemoveKeptVersions(const PlannedRun& run) {
    for (const JournalEntry& entry : run.journal.entries) {
        ::unlink(PreviousFile(run.folder, entry.number).c_str());
        ::unlink(OldBackupFile(run.folder, entry.number).c_str());
    }
}

}  // namespace

RunInfo UndoRun(const UndoJob& job, RunEvents& events) {
    // Planned and done with no run going over the same journal (LockRuns).
    const UniqueFd alone = LockRuns(job.journalFolder, true, job.stop);
    const auto stopped = [&] { return job.stop != nullptr && job.stop->Requested(); };
    if (stopped()) {
        throw UndoStopped();
    }
    const UndoPlan plan = PlanUndo(job);  // says first when there is no run to undo
    if (!alone) {
        throw Failure("Cannot create file " + job.journalFolder + "/lock");
    }
    if (stopped()) {
        throw UndoStopped();  // the last moment at which nothing has changed
    }
    events.UndoStarted(plan.info);
    for (std::size_t k = 1; k < plan.runs.size(); ++k) {
        const PlannedRun& run = plan.runs[k];
        events.UndoStarted(InfoOf(run.number, run.journal, run.folder));
    }
    ApplyAll(plan, events);
    // Marked undone only once every file is on disk: after a cut the undo is done again, from
    // where the files are then.
    for (const PlannedRun& run : plan.runs) {
        MarkUndone(run);
    }
    for (const PlannedRun& run : plan.runs) {
        RemoveKeptVersions(run);
    }
    RunInfo info = plan.info;
    info.undone = true;
    return info;
}

}  // namespace br
