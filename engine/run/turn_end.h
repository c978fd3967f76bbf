// How a file's turn that threw ends, and how a run that stops or fails at a file says so: the
// same for the pipeline and for the run that takes its files one by one.
#pragma once

#include <exception>
#include <string>

#include "batchreplace/replace.h"
#include "engine/run/file_turn.h"

namespace br {

// How a turn that threw ends; called in the catch block.
Outcome Ended(const FileTurn& turn, bool keepGoing);

// Throws the failure that ends the run at the file of that name: a file's own failure as a
// FileFailure that names it, anything else (the journal, memory, threads) as it is.
[[noreturn]] void EndAtFile(const std::exception_ptr& failure, const std::string& name);

// Reports the end of a file's turn to the events, in its turn, and counts it in the summary: a
// file left out, one in place (then Logged), or one that failed in a run that goes on; name is
// the file's as listed.
void ReportTurn(RunEvents& events, const std::string& name, FileTurn& turn, const Outcome& outcome,
                RunSummary& summary);

// Whether the run is to stop before its next file; keeps that in the summary.
bool Stopping(const StopRequest* stop, RunSummary& summary);

}  // namespace br
