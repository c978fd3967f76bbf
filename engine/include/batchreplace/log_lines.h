// The log's lines: what the events of a run and of an undo read as in the log, made in this one
// place for both front ends. A line holds its names and texts as they came, in the run's
// character set, without a line break.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "batchreplace/run.h"
#include "batchreplace/undo.h"

namespace br {

// "FIND->REPLACE": the first line of a run's log, for its first pair, with the modes that are
// not the default behind it: " (match case)", " (preserve case)", or
// " (match case, preserve case)".
std::string HeaderLine(const RunStart& run);
// The header of a run's log: HeaderLine, then the same for each further pair, in order.
std::vector<std::string> HeaderLines(const RunStart& run);
// The first line where a front end marks a dry run: "FIND->REPLACE (dry run)" for one,
// HeaderLine otherwise.
std::string MarkedHeaderLine(const RunStart& run);
// The header where a front end marks a dry run: MarkedHeaderLine, then HeaderLines' others.
std::vector<std::string> MarkedHeaderLines(const RunStart& run);
// "NAME - N replacement(s)": a file done.
std::string FileLine(std::string_view name, std::size_t count);
// "NAME - MESSAGE": a file that failed in a run that goes on.
std::string FailedLine(std::string_view name, std::string_view message);
// "NAME - changed since the preview": a file left out since it no longer is what the choice of
// its changes was made on (SkipReason::ChangedSincePreview).
std::string ChangedSincePreviewLine(std::string_view name);
// "N of M files", as every count of a run's files reads: in the stop's line, a progress, the
// failures of a run that went on.
std::string FilesOf(std::size_t count, std::size_t files);
// "Stopped after N of M files", N counting the files done, failed and skipped.
std::string StoppedLine(const RunSummary& summary);
// " and N more pairs" after a run's first pair, as its undo and the list of runs name a run of
// several; empty for one pair.
std::string MorePairsText(std::size_t morePairs);
// "Undo of run N: FIND->REPLACE" (and its more pairs): the first line of an undo's log.
std::string UndoHeaderLine(const RunInfo& run);
// "NAME - restored": a file an undo put back.
std::string RestoredLine(std::string_view name);
// "NAME - changed": a file in the way of an undo that was refused for it.
std::string ChangedLine(std::string_view name);

// The events written as the log's lines, each line handed to Append as its event comes: the
// header lines, a line per file done or failed, a file changed since the preview, the stop, and
// an undo's header and files. A file skipped as binary and a diff have no line. Append throws
// Failure("Unable to insert a line") when the log cannot take the line; the run ends there.
class LogSink : public RunEvents {
  public:
    virtual void Append(std::string_view line) = 0;

    void Started(const RunStart& run) override;
    void FileCharset(std::string_view name, Charset charset) override;
    void FileDone(std::string_view name, std::size_t count) override;
    void FileFailed(std::string_view name, std::string_view message) override;
    void FileSkipped(std::string_view name, SkipReason reason) override;
    void Stopped(const RunSummary& summary) override;
    void UndoStarted(const RunInfo& run) override;
    void Restored(std::string_view name) override;

    // With a set per file: a file's line ends with the set it was taken in,
    // "NAME - 2 replacement(s) [windows-1251]".
    bool namesCharsets = false;

  private:
    std::optional<Charset> charset_;  // of the file whose FileDone comes next
};

}  // namespace br
