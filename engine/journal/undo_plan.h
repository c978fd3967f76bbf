// What an undo of a run is to do, found out and checked before it changes anything: which run,
// which files go back and which backups, and whether the files may be put back at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batchreplace/undo.h"
#include "engine/journal/journal_format.h"

namespace br {

// What the undo does with one entry.
struct UndoStep {
    std::size_t entry = 0;  // index into the journal's entries
    bool target = false;    // put the previous version back
    bool backup = false;    // put the old backup back, or remove the run's backup
};

struct UndoPlan {
    std::uint64_t run = 0;
    std::string runFolder;
    JournalText journal;
    RunInfo info;                 // as it was before the undo
    std::vector<UndoStep> steps;  // in the order they are to be done: the newest file first
};

// Whether the entry's run changed its file or its backup: known placed, or found by the hashes
// the entry holds.
bool ChangedFiles(const JournalEntry& entry, const std::string& runFolder);

// The run as RunInfo shows it, its files counted by ChangedFiles.
RunInfo InfoOf(std::uint64_t number, const JournalText& journal, const std::string& runFolder);

// Plans the undo that job asks for and checks it, with every refusal UndoRun names (undo.h).
UndoPlan PlanUndo(const UndoJob& job);

}  // namespace br
