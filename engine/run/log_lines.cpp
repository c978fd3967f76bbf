/*
 * Builds the text of the log's lines and, in LogSink, appends them as a run or an undo reports its
 * events. The free functions only compose strings and keep no state, so other callers can use the
 * same wording. LogSink holds one thing between calls: the set FileCharset was given, which the
 * next FileDone consumes, so FileCharset has to come first for a file.
 */
#include "batchreplace/log_lines.h"

#include <utility>

namespace br {

namespace {

// The leading space lets a caller append the result directly; with no mode on it is empty. Match
// case and regex on give " (match case, regular expression)".
std::string Modes(const RunStart& run) {
    std::string modes;
    for (const auto& [on, name] :
         {std::pair{run.caseSensitive, "match case"}, std::pair{run.preserveCase, "preserve case"},
          std::pair{run.regex, "regular expression"}}) {
        if (on) {
            modes += (modes.empty() ? "" : ", ") + std::string(name);
        }
    }
    return modes.empty() ? "" : " (" + modes + ")";
}

}  // namespace

std::string HeaderLine(const RunStart& run) {
    return std::string(run.findText) + "->" + std::string(run.replaceText) + Modes(run);
}

std::vector<std::string> HeaderLines(const RunStart& run) {
    // The run's first pair always makes a line, so the result is never empty; MarkedHeaderLines
    // relies on that for front().
    std::vector<std::string> lines{HeaderLine(run)};
    for (const TextPair& pair : run.morePairs) {
        lines.push_back(pair.find + "->" + pair.replace + Modes(run));
    }
    return lines;
}

std::string MarkedHeaderLine(const RunStart& run) {
    // Nothing of a dry run is written: its header says so.
    return run.dryRun ? HeaderLine(run) + " (dry run)" : HeaderLine(run);
}

std::vector<std::string> MarkedHeaderLines(const RunStart& run) {
    std::vector<std::string> lines = HeaderLines(run);
    // Only the first line carries the dry run mark, however many pairs follow.
    lines.front() = MarkedHeaderLine(run);
    return lines;
}

std::string FileLine(std::string_view name, std::size_t count) {
    return std::string(name) + " - " + std::to_string(count) + " replacement(s)";
}

std::string FailedLine(std::string_view name, std::string_view message) {
    return std::string(name) + " - " + std::string(message);
}

std::string ChangedSincePreviewLine(std::string_view name) {
    return std::string(name) + " - changed since the preview";
}

std::string FilesOf(std::size_t count, std::size_t files) {
    return std::to_string(count) + " of " + std::to_string(files) + " files";
}

std::string StoppedLine(const RunSummary& summary) {
    // Failed and skipped files count as passed too: 3 done, 1 failed and 1 skipped of 10 give
    // "Stopped after 5 of 10 files".
    return "Stopped after " +
           FilesOf(summary.done + summary.failed + summary.skipped, summary.files);
}

std::string MorePairsText(std::size_t morePairs) {
    if (morePairs == 0) {
        return "";
    }
    return " and " + std::to_string(morePairs) + (morePairs == 1 ? " more pair" : " more pairs");
}

std::string UndoHeaderLine(const RunInfo& run) {
    // Further pairs are only counted here, not listed: "Undo of run 7: a->b and 2 more pairs".
    return "Undo of run " + std::to_string(run.number) + ": " + run.findText + "->" +
           run.replaceText + MorePairsText(run.morePairs);
}

std::string RestoredLine(std::string_view name) {
    return std::string(name) + " - restored";
}

std::string ChangedLine(std::string_view name) {
    return std::string(name) + " - changed";
}

void LogSink::Started(const RunStart& run) {
    for (const std::string& line : HeaderLines(run)) {
        Append(line);
    }
}

void LogSink::FileCharset(std::string_view, Charset charset) {
    charset_ = charset;
}

void LogSink::FileDone(std::string_view name, std::size_t count) {
    std::string line = FileLine(name, count);
    if (namesCharsets && charset_) {
        line += " [" + std::string(charset_->Name()) + "]";
    }
    // Cleared even when the set is not printed, so that a later file reported without one does not
    // show this file's.
    charset_.reset();
    Append(line);
}

void LogSink::FileFailed(std::string_view name, std::string_view message) {
    Append(FailedLine(name, message));
}

void LogSink::FileSkipped(std::string_view name, SkipReason reason) {
    // A file skipped for another reason, such as being binary, leaves no line.
    if (reason == SkipReason::ChangedSincePreview) {
        Append(ChangedSincePreviewLine(name));
    }
}

void LogSink::Stopped(const RunSummary& summary) {
    Append(StoppedLine(summary));
}

void LogSink::UndoStarted(const RunInfo& run) {
    Append(UndoHeaderLine(run));
}

void LogSink::Restored(std::string_view name) {
    Append(RestoredLine(name));
}

}  // namespace br
