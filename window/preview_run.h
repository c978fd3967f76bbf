// The two runs of "Preview changes": the dry run that records what each file would become, and
// the run of Replace that makes the chosen replacements in the files that still hold what the
// preview saw. Both go through BackgroundRun, with its log lines and progress.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batchreplace/replace.h"
#include "window/preview_model.h"

namespace br {

class BackgroundRun;

// The chooser of the preview's dry run: it chooses every occurrence and keeps each file as it
// was shown. Written on the run's thread; read once the run has ended.
class PreviewRecorder : public OccurrenceChooser {
  public:
    // The texts are in charset unless the run says a file's own.
    explicit PreviewRecorder(Charset charset) : charset_(charset) {}

    Choice Choose(const FileToChoose& file) override;
    // The events of the run that tell more of the file just shown.
    void FileCharset(std::string_view name, Charset charset);
    void Diff(std::string_view name, const FileDiff& diff);

    // The run went over all its files: it was neither stopped nor ended by a failure.
    bool complete = false;
    std::vector<PreviewFile> files;

  private:
    PreviewFile* Shown(std::string_view name);
    const Charset charset_;
};

// The chooser of Replace, over the files of the preview that were chosen, in their order: a
// file that still holds what the preview saw gets its checked lines' replacements, one that
// changed is left out.
class ChosenReplace : public OccurrenceChooser {
  public:
    explicit ChosenReplace(std::vector<PreviewFile> files) : files_(std::move(files)) {}

    Choice Choose(const FileToChoose& file) override;
    // The run found none of the file's occurrences, so was not asked about it: it changed too.
    void NoneFound(std::string_view name);
    // Files left out so far because they changed since the preview.
    std::size_t LeftOut() const { return leftOut_.size(); }
    const std::vector<PreviewFile>& Files() const { return files_; }

  private:
    void Leave(std::string_view name);

    const std::vector<PreviewFile> files_;
    std::vector<std::string> leftOut_;  // names, each once
};

// The dry run of job for the preview, recording into recorder.
std::unique_ptr<BackgroundRun> PreviewDryRun(ReplaceJob job,
                                             std::shared_ptr<PreviewRecorder> recorder);

// The run of Replace: job as previewed, now for real, over chooser's files.
std::unique_ptr<BackgroundRun> ReplaceRun(ReplaceJob job, std::shared_ptr<ChosenReplace> chooser);

}  // namespace br
