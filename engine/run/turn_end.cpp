#include "engine/run/turn_end.h"

#include "engine/journal/journal.h"

namespace br {

Outcome Ended(const FileTurn& turn, bool keepGoing) {
    // Once the file is in place it is logged, whatever fails after: the failure ends the run
    // after its line.
    const bool placed = turn.stage == Stage::Placed;
    Outcome outcome{placed ? Stage::Placed : Stage::Failed, {}, std::current_exception()};
    try {
        throw;
    } catch (const JournalFailure&) {
        // Nothing after it could be undone.
    } catch (const Failure& failure) {
        if (!placed && keepGoing) {
            outcome.failure = failure.what();
            outcome.endsRun = nullptr;
        }
    } catch (...) {
        // Out of memory or threads: the run ends here, also when it keeps going.
    }
    return outcome;
}

void EndAtFile(const std::exception_ptr& failure, const std::string& name) {
    try {
        std::rethrow_exception(failure);
    } catch (const JournalFailure&) {
        throw;
    } catch (const FileFailure&) {
        throw;
    } catch (const Failure& fileFailure) {
        throw FileFailure(fileFailure.what(), name);
    }
}

void ReportTurn(RunEvents& events, const std::string& name, FileTurn& turn, const Outcome& outcome,
                RunSummary& summary) {
    if (outcome.stage == Stage::Skipped) {
        events.FileSkipped(turn.name, turn.skipped);
        ++summary.skipped;
    } else if (outcome.stage == Stage::Placed) {
        if (turn.charset) {
            events.FileCharset(turn.name, *turn.charset);
        }
        events.FileDone(turn.name, turn.count);
        if (turn.diff) {
            events.Diff(turn.name, *turn.diff);
        }
        ++summary.done;
        turn.stage = Stage::Logged;
    } else {
        events.FileFailed(name, outcome.failure);
        ++summary.failed;
    }
}

bool Stopping(const StopRequest* stop, RunSummary& summary) {
    summary.stopped = summary.stopped || (stop != nullptr && stop->Requested());
    return summary.stopped;
}

}  // namespace br
