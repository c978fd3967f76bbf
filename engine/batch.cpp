#include <sys/stat.h>

#include <map>

#include "engine/file_rewrite.h"
#include "engine/pipeline.h"
#include "engine/replace.h"
#include "engine/safe_write.h"
#include "engine/text_file.h"

namespace br {
namespace {

// The names the files of a run use, so that a backup never lands on an earlier file of the
// same run or on the backup of one. Each name keeps the first file that used it: files can be
// done again, and files after one may have been done before it.
class UsedNames {
  public:
    explicit UsedNames(bool active) : active_(active) {}
    void Add(const std::string& name, std::size_t file) {
        if (active_ && !name.empty()) {
            auto [it, added] = names_.emplace(CanonicalName(name), file);
            if (!added && file < it->second) {
                it->second = file;
            }
        }
    }
    // Whether a file before this one used name.
    bool UsedBefore(const std::string& name, std::size_t file) const {
        if (!active_) {
            return false;
        }
        const auto it = names_.find(CanonicalName(name));
        return it != names_.end() && it->second < file;
    }

  private:
    bool active_;
    std::map<std::string, std::size_t> names_;
};

// What the run does with one file, up to its new version in a temporary file.
class FileStepper {
  public:
    explicit FileStepper(const ReplaceJob& job)
        : job_(job),
          upperFind_(UpperCase(job.findText, job.charset)),
          rules_(upperFind_, job.wholeWords, job.charset),
          used_(job.makeBackup) {}

    FinishedFile Step(std::size_t index, const std::string& name) {
        const FileText file(reader_.Read(name, name), rules_);
        const FileId read = reader_.LastFile();

        FinishedFile done;
        done.name = name;
        if (!file.HasReplacement()) {
            if (job_.makeBackup) {
                used_.Add(ResolveTarget(name), index);
            }
            return done;
        }
        const std::string target = ResolveTarget(name);
        const std::string backup = job_.makeBackup ? BackupNameFor(target) : std::string();
        CheckWritable(target, name);
        // A name ending in ".~~~" is its own backup name: the backup would keep nothing.
        if (job_.makeBackup && (backup == target || used_.UsedBefore(backup, index))) {
            throw Failure("Cannot create backup " + backup);
        }
        if (job_.dryRun) {
            done.count = file.CountReplacements();
        } else {
            done.staged = std::make_unique<StagedFile>(target, name, [&](ByteSink& out) {
                done.count = file.WriteRewritten(job_.replaceText, job_.lineEnds, out);
            });
            done.backup = backup;
            done.target = read;
            done.read = reader_.LastStamp();
            struct stat st {};
            if (!backup.empty() && ::stat(backup.c_str(), &st) == 0) {
                done.oldBackup = {static_cast<std::uint64_t>(st.st_dev),
                                  static_cast<std::uint64_t>(st.st_ino)};
                done.hasOldBackup = true;
            }
        }
        used_.Add(target, index);
        used_.Add(backup, index);
        return done;
    }

  private:
    const ReplaceJob& job_;
    const std::string upperFind_;
    const SearchRules rules_;
    UsedNames used_;
    FileReader reader_;
};

}  // namespace

void LogSink::Failed(std::string_view name, std::string_view message) {
    Append(std::string(name) + " - " + std::string(message));
}

std::string StoppedLine(const RunSummary& summary) {
    return "Stopped after " + std::to_string(summary.done + summary.failed) + " of " +
           std::to_string(summary.files) + " files";
}

RunSummary RunBatch(const ReplaceJob& job, LogSink& log, const StopRequest* stop) {
    FileStepper stepper(job);
    log.Append(job.findText + "->" + job.replaceText);
    Pipeline pipeline(
        job.files,
        [&](std::size_t index, const std::string& name) { return stepper.Step(index, name); }, log);
    return pipeline.Run(stop, job.keepGoing);
}

}  // namespace br
