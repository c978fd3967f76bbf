/*
 * Picks the run that can be undone, words the question about it and carries out the undo. The
 * RunInfo found first feeds both later steps: its number selects what UndoRun takes back, its
 * charset decodes the question's texts.
 */
#include "window/undo_last_run.h"

#include "window/text_codec.h"

namespace br {

std::optional<RunInfo> LastRunToUndo(const std::string& journalFolder) {
    // The first match is returned, so the result is the newest such run only as long as ListRuns
    // lists newest first.
    for (const RunInfo& run : ListRuns(journalFolder)) {
        if (!run.undone && run.files > 0) {
            return run;
        }
    }
    return std::nullopt;
}

QString UndoQuestion(const RunInfo& run) {
    const QString texts = DecodeText(run.findText, run.charset) + QStringLiteral("->") +
                          DecodeText(run.replaceText, run.charset) +
                          QString::fromStdString(MorePairsText(run.morePairs));
    return QStringLiteral(
               "Undo run %1 (%2) over %3 %4?\n\nEach file and its backup are put "
               "back as they were before the run.")
        .arg(run.number)
        .arg(texts)
        .arg(run.files)
        .arg(run.files == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

RunSummary UndoLastRun(const std::string& journalFolder, const RunInfo& run, LogSink& log,
                       const StopRequest& stop) {
    try {
        UndoRun({journalFolder, run.number, false, &stop}, log);
    } catch (const UndoStopped&) {
        // Before it put back any file: nothing changed, and the run is still to undo.
        RunSummary summary;
        summary.files = run.files;
        summary.stopped = true;
        log.Stopped(summary);
    } catch (const UndoRefused& refused) {
        // Logged before the rethrow, so the names are in the log when the caller handles the
        // refusal.
        for (const std::string& name : refused.Names()) {
            log.Append(ChangedLine(name));
        }
        throw;
    }
    // Its failed count is 0, so RunController::End raises no failure box.
    return {};
}

}  // namespace br
