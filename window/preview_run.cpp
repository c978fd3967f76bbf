#include "window/preview_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "window/background_run.h"

namespace br {
namespace {

// A run's events handed on to the log as they come: the runs of the preview add what they do
// besides.
class LoggedEvents : public RunEvents {
  public:
    explicit LoggedEvents(LogSink& log) : log_(log) {}

    void Started(const RunStart& run) override { log_.Started(run); }
    void FileCharset(std::string_view name, Charset charset) override {
        log_.FileCharset(name, charset);
    }
    void FileDone(std::string_view name, std::size_t count) override { log_.FileDone(name, count); }
    void FileFailed(std::string_view name, std::string_view message) override {
        log_.FileFailed(name, message);
    }
    void FileSkipped(std::string_view name, SkipReason reason) override {
        log_.FileSkipped(name, reason);
    }
    void Diff(std::string_view name, const FileDiff& diff) override { log_.Diff(name, diff); }
    void Stopped(const RunSummary& summary) override { log_.Stopped(summary); }

  private:
    LogSink& log_;
};

// The dry run's events as the log has them, and what they tell of a file to the recorder.
class RecordingEvents : public LoggedEvents {
  public:
    RecordingEvents(LogSink& log, PreviewRecorder& recorder)
        : LoggedEvents(log), recorder_(recorder) {}

    void FileCharset(std::string_view name, Charset charset) override {
        recorder_.FileCharset(name, charset);
        LoggedEvents::FileCharset(name, charset);
    }
    void Diff(std::string_view name, const FileDiff& diff) override {
        recorder_.Diff(name, diff);
        LoggedEvents::Diff(name, diff);
    }

  private:
    PreviewRecorder& recorder_;
};

// The run of Replace as the log has it. Every file it runs over had replacements chosen, so a
// file done without one held none of its occurrences any more, and one no longer there was
// removed: both are logged as changed, and the run goes on. The run keeps going for that; a
// failure of another file ends it here unless the job kept going.
class ReplaceEvents : public LoggedEvents {
  public:
    ReplaceEvents(LogSink& log, ChosenReplace& chooser, bool keepGoing)
        : LoggedEvents(log), chooser_(chooser), keepGoing_(keepGoing) {}

    void FileDone(std::string_view name, std::size_t count) override {
        if (count == 0) {
            chooser_.NoneFound(name);
            LoggedEvents::FileSkipped(name, SkipReason::ChangedSincePreview);
        } else {
            LoggedEvents::FileDone(name, count);
        }
    }
    void FileFailed(std::string_view name, std::string_view message) override {
        struct stat st {};
        if (::lstat(std::string(name).c_str(), &st) != 0 && errno == ENOENT) {
            ++gone;
            chooser_.NoneFound(name);
            LoggedEvents::FileSkipped(name, SkipReason::ChangedSincePreview);
        } else if (keepGoing_) {
            LoggedEvents::FileFailed(name, message);
        } else {
            throw FileFailure(std::string(message), std::string(name));
        }
    }

    std::size_t gone = 0;  // files no longer there, counted by the run as failed

  private:
    ChosenReplace& chooser_;
    const bool keepGoing_;
};

}  // namespace

Choice PreviewRecorder::Choose(const FileToChoose& file) {
    // Shown again after it changed during the dry run: what the preview shows is its new text.
    if (file.again && !files.empty() && files.back().index == file.index) {
        files.pop_back();
    }
    files.push_back(PreviewOf(file, charset_));
    Choice all;
    all.chosen.assign(file.occurrences.size(), true);
    return all;
}

PreviewFile* PreviewRecorder::Shown(std::string_view name) {
    return !files.empty() && files.back().name == name ? &files.back() : nullptr;
}

void PreviewRecorder::FileCharset(std::string_view name, Charset charset) {
    if (PreviewFile* file = Shown(name)) {
        file->charset = charset;
    }
}

void PreviewRecorder::Diff(std::string_view name, const FileDiff& diff) {
    if (PreviewFile* file = Shown(name)) {
        file->breaksChange = diff.oldBreaks != diff.newBreaks;
        file->breakAddedAtEnd = diff.breakAddedAtEnd;
    }
}

Choice ChosenReplace::Choose(const FileToChoose& file) {
    Choice choice;
    if (file.index < files_.size()) {
        choice = ChoiceFor(files_[file.index], file);
    } else {
        choice.leaveOut = true;
    }
    if (choice.leaveOut) {
        Leave(file.name);
    }
    return choice;
}

void ChosenReplace::NoneFound(std::string_view name) {
    Leave(name);
}

void ChosenReplace::Leave(std::string_view name) {
    if (std::find(leftOut_.begin(), leftOut_.end(), name) == leftOut_.end()) {
        leftOut_.emplace_back(name);
    }
}

std::unique_ptr<BackgroundRun> PreviewDryRun(ReplaceJob job,
                                             std::shared_ptr<PreviewRecorder> recorder) {
    job.dryRun = true;
    job.chooser = recorder.get();
    // No context: the diff tells only whether the line breaks change.
    job.diffContext = 0;
    const std::size_t files = job.files.size();
    const Charset charset = job.charset;
    return std::make_unique<BackgroundRun>(
        [job = std::move(job), recorder = std::move(recorder)](LogSink& log,
                                                               const StopRequest& stop) {
            RecordingEvents events(log, *recorder);
            const RunSummary summary = RunBatch(job, events, &stop);
            recorder->complete = !summary.stopped;
            return summary;
        },
        files, charset);
}

std::unique_ptr<BackgroundRun> ReplaceRun(ReplaceJob job, std::shared_ptr<ChosenReplace> chooser) {
    job.dryRun = false;
    job.diffContext.reset();
    job.skipBinary.clear();
    job.files.clear();
    for (const PreviewFile& file : chooser->Files()) {
        job.files.push_back(file.name);
    }
    job.chooser = chooser.get();
    const bool keepGoing = std::exchange(job.keepGoing, true);
    const std::size_t files = job.files.size();
    const Charset charset = job.charset;
    return std::make_unique<BackgroundRun>(
        [job = std::move(job), chooser = std::move(chooser), keepGoing](LogSink& log,
                                                                        const StopRequest& stop) {
            ReplaceEvents events(log, *chooser, keepGoing);
            RunSummary summary = RunBatch(job, events, &stop);
            summary.failed -= events.gone;
            summary.skipped += events.gone;
            return summary;
        },
        files, charset);
}

}  // namespace br
