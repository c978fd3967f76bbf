#include <new>
#include <optional>
#include <system_error>

#include "batchreplace/replace.h"
#include "engine/commit/commit_observer.h"
#include "engine/journal/journal.h"
#include "engine/run/file_job.h"
#include "engine/run/pipeline.h"

namespace br {

void LogSink::Failed(std::string_view name, std::string_view message) {
    Append(std::string(name) + " - " + std::string(message));
}

void LogSink::Diff(std::string_view, const FileDiff&) {}

void LogSink::SkippedBinary(std::string_view) {}

std::string StoppedLine(const RunSummary& summary) {
    return "Stopped after " + std::to_string(summary.done + summary.failed + summary.skipped) +
           " of " + std::to_string(summary.files) + " files";
}

RunSummary RunBatch(const ReplaceJob& job, LogSink& log, const StopRequest* stop) {
    return RunBatch(job, log, stop, nullptr);
}

RunSummary RunBatch(const ReplaceJob& job, LogSink& log, const StopRequest* stop,
                    CommitObserver* observer) {
    try {
        log.Append(job.findText + "->" + job.replaceText);
        std::optional<RunJournal> journal;
        if (!job.dryRun && !job.journalFolder.empty()) {
            journal.emplace(job.journalFolder, job);
        }
        FileJob fileJob(job, journal ? &*journal : nullptr, observer);
        Pipeline pipeline(job.files, fileJob, log, observer);
        return pipeline.Run(stop, job.keepGoing);
    } catch (const std::bad_alloc&) {
        throw Failure("Out of memory");
    } catch (const std::system_error& error) {
        // A thread that could not start: the system's reason.
        throw Failure(error.code().message());
    }
}

}  // namespace br
