// What an undo of a run is to do, found out and checked before it changes anything: which runs,
// which files go back and which backups, in which order, and whether the files may be put back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batchreplace/undo.h"
#include "engine/journal/journal_format.h"

namespace br {

struct PlannedRun {
    std::uint64_t number = 0;
    std::string folder;
    JournalText journal;
};

// What the undo does with one entry.
struct UndoStep {
    std::size_t run = 0;    // index into the plan's runs
    std::size_t entry = 0;  // index into that run's entries
    bool target = false;    // put the previous version back
    bool backup = false;    // put the old backup back, or remove the run's backup
};

struct UndoPlan {
    // The run asked for first, then older runs that went at the same time and whose changes
    // landed on top of its changes in some file: those are undone with it.
    std::vector<PlannedRun> runs;
    RunInfo info;                 // the run asked for, as it was before the undo
    std::vector<UndoStep> steps;  // in the order they are to be done: each file's newest first
};

// Whether the entry's run changed its file or its backup: known placed, or found by the hashes
// the entry holds.
bool ChangedFiles(const JournalEntry& entry, const std::string& runFolder);

// The run as RunInfo shows it, its files counted by ChangedFiles.
RunInfo InfoOf(std::uint64_t number, const JournalText& journal, const std::string& runFolder);

// Plans the undo that job asks for and checks it, with every refusal UndoRun names (undo.h).
UndoPlan PlanUndo(const UndoJob& job);

}  // namespace br
