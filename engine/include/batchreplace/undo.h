// Undo of whole runs, from the journal every run keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "batchreplace/failure.h"
#include "batchreplace/run.h"

namespace br {

// Undo of whole runs. Every run that changes files keeps a journal: what it did and, for each
// file it replaced, the version it replaced and the older backup its backup replaced. The
// newest runs are kept, at most 20 of them and at most 1 GiB (whole runs, the oldest go first).

// Where the runs keep their journals: $XDG_STATE_HOME/batchreplace/runs, else
// ~/.local/state/batchreplace/runs.
std::string DefaultJournalFolder();

// A run as its journal keeps it.
struct RunInfo {
    std::uint64_t number = 0;  // grows from run to run
    std::int64_t time = 0;     // when it started, in seconds since 1970
    std::string findText;      // of its first pair
    std::string replaceText;
    std::size_t files = 0;  // the files it replaced (a run that was killed: began to replace)
    bool undone = false;
    Charset charset = Charset::Utf8;  // of its texts
    // The deepest folder that holds every file it replaced, as an absolute name; empty when it
    // replaced none.
    std::string folder;
    std::size_t morePairs = 0;  // pairs after the first
};

// The runs kept in journalFolder, newest first.
std::vector<RunInfo> ListRuns(const std::string& journalFolder);

struct UndoJob {
    std::string journalFolder;
    std::uint64_t run = 0;  // 0: the newest run not yet undone
    // Also put back files changed since the run (what changed them is lost), and undo the run
    // before newer runs over the same files are undone.
    bool force = false;
    // When requested before the first file is put back, the undo ends with UndoStopped and
    // nothing changed; once it puts files back it completes. Null: never.
    const StopRequest* stop = nullptr;
};

// Puts back every file the run replaced, and every backup it made, as it was before the run,
// the newest file first, each the way a run replaces a file, and reports it to events
// (UndoStarted, then Restored for each file). Older runs that went at the same time over the
// same files, whose changes landed on top of the run's in some file (each file's chain of
// versions says), are undone with it, each file along its chain: UndoStarted for each of them
// follows the run's own. Before it changes anything it checks that no newer run not undone
// changed the same files (else UndoRefused "Changed later by run M"), that each file still
// holds what the run wrote (else UndoRefused "Changed since run N"), and that it may replace
// the files (else "Cannot create file NAME"). It waits for runs going over the same journal
// folder, and runs started meanwhile wait for it. Throws Failure("No run to undo"), ("No run
// N") or ("Run N is already undone"). Returns the run, now undone.
RunInfo UndoRun(const UndoJob& job, RunEvents& events);

}  // namespace br
