// The run's files one at a time, in list order, all on the caller's thread: each file is read
// in its turn, once every file before it is in place and logged, and nothing is read ahead. A
// run whose occurrences are chosen (ReplaceJob::chooser) goes this way, so that its chooser is
// asked about each file as it is then, in order, from the thread that called the run.
//
// The rules of the pipeline (pipeline.h) hold here as they are: a file is logged only once it is
// in place; a failure is reported for its file and ends the run unless it keeps going; a stop
// ends the run after the file being put in place; a file that another program changed while
// its chooser was asked, or right before the rename (then it gets that change back), is done
// again (its chooser asked again). The folders a file changed are flushed before the next file
// is read.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/commit/commit_observer.h"
#include "engine/run/file_job.h"
#include "engine/run/file_turn.h"

namespace br {

class SerialRun {
  public:
    SerialRun(const std::vector<std::string>& names, FileJob& job, RunEvents& events,
              CommitObserver* observer = nullptr);

    // Runs every file to the end, to the first failure, which it throws unless keepGoing, or
    // until stop is requested or the chooser asks to stop.
    RunSummary Run(const StopRequest* stop, bool keepGoing);

  private:
    // The file at index, read and, with a new version, staged and durable.
    FileTurn Staged(std::size_t index);
    // The whole turn of the file at index, up to Placed, Skipped or Failed.
    Outcome TakeTurn(std::size_t index, FileTurn& turn, bool keepGoing);
    // Flushes the folders the files so far changed; false when one of them failed.
    bool FlushFolders();

    const std::vector<std::string>& names_;
    FileJob& job_;
    RunEvents& events_;
    CommitObserver* const observer_;
    std::set<std::string> touchedFolders_;
};

}  // namespace br
