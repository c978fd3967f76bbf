/*
 * Carries out one job from start to summary: it announces the run, opens a journal if one is due,
 * and hands the files to a serial runner or to a pipeline, both working through the same FileJob.
 * Memory and system errors leave as Failure; a Failure thrown inside matches neither handler and
 * passes unchanged.
 */
#include <new>
#include <optional>
#include <system_error>

#include "batchreplace/replace.h"
#include "engine/commit/commit_observer.h"
#include "engine/journal/journal.h"
#include "engine/run/file_job.h"
#include "engine/run/pipeline.h"
#include "engine/run/serial_run.h"

namespace br {

// Empty defaults: an event that a sink does not override is dropped.
void RunEvents::Started(const RunStart&) {}
void RunEvents::FileCharset(std::string_view, Charset) {}
void RunEvents::FileDone(std::string_view, std::size_t) {}
void RunEvents::FileFailed(std::string_view, std::string_view) {}
void RunEvents::FileSkipped(std::string_view, SkipReason) {}
void RunEvents::Diff(std::string_view, const FileDiff&) {}
void RunEvents::FilesReported() {}
void RunEvents::Stopped(const RunSummary&) {}
void RunEvents::UndoStarted(const RunInfo&) {}
void RunEvents::Restored(std::string_view) {}

RunSummary RunBatch(const ReplaceJob& job, RunEvents& events, const StopRequest* stop) {
    return RunBatch(job, events, stop, nullptr);
}

RunSummary RunBatch(const ReplaceJob& job, RunEvents& events, const StopRequest* stop,
                    CommitObserver* observer) {
    try {
        events.Started({job.findText, job.replaceText, job.dryRun, job.files.size(), job.morePairs,
                        job.caseSensitive, job.preserveCase, job.regex});
        std::optional<RunJournal> journal;
        // Without a journal FileJob gets null, and its Keep and KeepAll return at once.
        if (!job.dryRun && !job.journalFolder.empty()) {
            journal.emplace(job.journalFolder, job);
        }
        // Holds a bare pointer into journal, so journal must be declared first and destroyed last.
        FileJob fileJob(job, journal ? &*journal : nullptr, observer);
        RunSummary summary;
        // FileJob::Choose updates shown_, a vector<bool>, without a lock, so files that ask must
        // take turns.
        if (job.chooser != nullptr) {
            summary = SerialRun(job.files, fileJob, events, observer).Run(stop, job.keepGoing);
        } else {
            Pipeline pipeline(job.files, fileJob, events, observer);
            summary = pipeline.Run(stop, job.keepGoing);
        }
        // Not reached when the run ends by an exception.
        if (summary.stopped) {
            events.Stopped(summary);
        }
        return summary;
    } catch (const std::bad_alloc&) {
        throw Failure("Out of memory");
    } catch (const std::system_error& error) {
        // A thread that could not start: the system's reason.
        throw Failure(error.code().message());
    }
}

}  // namespace br
