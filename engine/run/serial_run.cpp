#include "engine/run/serial_run.h"

#include <unistd.h>

#include <exception>

#include "engine/commit/put_back.h"
#include "engine/run/turn_end.h"

namespace br {

SerialRun::SerialRun(const std::vector<std::string>& names, FileJob& job, RunEvents& events,
                     CommitObserver* observer)
    : names_(names), job_(job), events_(events), observer_(observer) {}

RunSummary SerialRun::Run(const StopRequest* stop, bool keepGoing) {
    RunSummary summary;
    summary.files = names_.size();
    try {
        for (std::size_t index = 0; index < names_.size() && !Stopping(stop, summary); ++index) {
            FileTurn turn;
            Outcome outcome = TakeTurn(index, turn, keepGoing);
            if (outcome.stage == Stage::Failed && outcome.endsRun) {
                EndAtFile(outcome.endsRun, names_[index]);
            }
            ReportTurn(events_, names_[index], turn, outcome, summary);
            if (outcome.endsRun) {
                std::rethrow_exception(outcome.endsRun);
            }
            if (!FlushFolders()) {
                throw Failure("Stream write error");
            }
            events_.FilesReported();
            // Asked to stop at the last file too: the user did not answer everything.
            summary.stopped = summary.stopped || turn.stopAfter;
        }
    } catch (const ChooserFailure& chooser) {
        (void)FlushFolders();
        std::rethrow_exception(chooser.failure);
    } catch (...) {
        // What is in place and logged so far gets to disk all the same.
        (void)FlushFolders();
        throw;
    }
    return summary;
}

FileTurn SerialRun::Staged(std::size_t index) {
    // Every file before this one is done: read in its turn (a dry run sees what they would
    // have made of it).
    FileTurn turn = job_.ReadAgain(index, names_[index]);
    // The chooser may have taken minutes: a change meanwhile that kept the file's size and time
    // of modification (cp -p, tar, touch -d) shows only in its time of change, which the
    // journal's link and the rename change too, so it is looked for now.
    while (turn.staged && !StillAsRead(turn.name, turn.read)) {
        turn = job_.ReadAgain(index, names_[index]);
    }
    if (turn.staged) {
        job_.Keep(turn);  // durable before the rename: Commit checks
        if (turn.staged->Flush()) {
            turn.stage = Stage::Durable;
        }
    }
    return turn;
}

Outcome SerialRun::TakeTurn(std::size_t index, FileTurn& turn, bool keepGoing) {
    try {
        turn = Staged(index);
        job_.Admit(turn);
        // Another program may change the file after it was read, while its chooser was asked
        // or right before the rename: then the file is done again from what it holds now.
        while (turn.staged && turn.stage != Stage::Placed) {
            for (const std::string& leftover : job_.Commit(turn, touchedFolders_)) {
                ::unlink(leftover.c_str());
            }
            if (turn.stage != Stage::Placed) {
                turn = Staged(index);
                job_.Admit(turn);
            }
        }
        job_.Remember(turn);
        if (turn.stage == Stage::Skipped) {
            return {Stage::Skipped, {}, nullptr};
        }
        turn.stage = Stage::Placed;  // also a file without a new version: its turn came
        return {Stage::Placed, {}, nullptr};
    } catch (...) {
        return Ended(turn, keepGoing);
    }
}

bool SerialRun::FlushFolders() {
    bool ok = true;
    for (const std::string& folder : touchedFolders_) {
        ok = Allowed(observer_, CommitStep::FolderFlush) && FlushFolder(folder) && ok;
    }
    touchedFolders_.clear();
    return job_.SyncPlaced() && ok;
}

}  // namespace br
