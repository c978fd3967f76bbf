// "Undo last run" on the log's menu: the newest run kept in the journal that is not undone yet,
// the question before it is undone, and the undo itself with its log lines.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "batchreplace/replace.h"

namespace br {

// The run the command takes back; none when no kept run is left to undo.
std::optional<RunInfo> LastRunToUndo(const std::string& journalFolder);

// "Undo run 12 (unit->module and 2 more pairs) over 3 files? ...": the run named as
// batchreplace-cli --runs names it, its texts decoded from the run's own character set.
QString UndoQuestion(const RunInfo& run);

// Undoes run, logging its lines. Asked to stop before it puts back the first file, it changes
// nothing and logs "Stopped after 0 of N files"; once it puts files back it completes. A failure
// is thrown after the lines logged before it; a refused undo also logs each file in its way, as
// "NAME - changed". Nothing in the summary counts: the lines say it all.
RunSummary UndoLastRun(const std::string& journalFolder, const RunInfo& run, LogSink& log,
                       const StopRequest& stop);

}  // namespace br
