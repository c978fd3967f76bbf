// The folder of run journals: one folder per run, named by its number, which grows from run to
// run. Each holds the file "journal" (see journal_format.h) and the kept versions "N.previous"
// and "N.old-backup" of its entry N.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batchreplace/run.h"
#include "engine/base/unique_fd.h"
#include "engine/journal/journal_format.h"

namespace br {

inline constexpr std::size_t kKeptRuns = 20;
inline constexpr std::uint64_t kKeptBytes = std::uint64_t{1} << 30;

// Makes folder and the folders above it that are missing, for the user alone, durably: each
// flushed into the folder it is in. False when it is not a folder afterwards, or a folder made
// could not be flushed.
bool MakeFolders(const std::string& folder);

// Runs and undos over one folder of journals exclude each other: a run holds the folder's lock
// shared from before it reads its first file until its journal is complete, an undo holds it
// alone from before it plans until it is done. So an undo never puts back a file under a run
// that is replacing it, and a run never reads a file an undo is about to put back. Waits for the
// lock, until stop (when not null) is requested; an invalid descriptor then, or where the folder
// cannot be locked (no lock file can be made there: then nothing else can be written there
// either).
UniqueFd LockRuns(const std::string& folder, bool alone, const StopRequest* stop = nullptr);

// The runs in folder, oldest first; a folder whose name is no number is no run.
std::vector<std::uint64_t> RunNumbers(const std::string& folder);

std::string RunFolder(const std::string& folder, std::uint64_t run);
std::string JournalFile(const std::string& runFolder);
std::string PreviousFile(const std::string& runFolder, std::size_t entry);
std::string OldBackupFile(const std::string& runFolder, std::size_t entry);

// The run's journal as read; nullopt when it has none that can be read.
std::optional<JournalText> ReadJournal(const std::string& runFolder);

// Removes the run's folder with all it holds, the journal first, so that a removal cut short
// leaves no run that seems whole.
void RemoveRun(const std::string& runFolder);

// Records the size of the run that ends, for KeepNewestRuns (which counts a run without one by
// its files): bytes, as the run counted what it kept, or else as its files add up now. Not
// flushed: a size lost in a power cut is counted again.
void RecordRunSize(const std::string& runFolder, std::uint64_t bytes);
void RecordRunSize(const std::string& runFolder);

// Keeps the newest runs, at most kKeptRuns and kKeptBytes of them (the newest run always): the
// others, whole runs, but for runs still going (a run holds its folder's lock), are moved out of
// the way at once (their folders renamed), for RemoveExpiredRuns to remove. Removing them frees
// the blocks of the versions they kept, which takes a while. True when the folder holds runs
// moved out of the way (now, or by a run whose removal was cut short).
bool KeepNewestRuns(const std::string& folder, std::size_t runs = kKeptRuns,
                    std::uint64_t bytes = kKeptBytes);

// Removes the runs that KeepNewestRuns moved out of the way.
void RemoveExpiredRuns(const std::string& folder);

}  // namespace br
