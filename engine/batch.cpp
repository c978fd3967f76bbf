#include <sys/stat.h>

#include <set>

#include "engine/file_rewrite.h"
#include "engine/pipeline.h"
#include "engine/replace.h"
#include "engine/safe_write.h"
#include "engine/text_file.h"

namespace br {
namespace {

// The names a run has used so far, so that a backup never lands on a file of the same run or
// on the backup of an earlier file.
class UsedNames {
  public:
    explicit UsedNames(bool active) : active_(active) {}
    void Add(const std::string& name) {
        if (active_ && !name.empty()) {
            names_.insert(CanonicalName(name));
        }
    }
    bool Contains(const std::string& name) const {
        return active_ && names_.count(CanonicalName(name)) != 0;
    }

  private:
    bool active_;
    std::set<std::string> names_;
};

// What the run does with one file, up to its new version in a temporary file.
class FileStepper {
  public:
    explicit FileStepper(const ReplaceJob& job)
        : job_(job),
          upperFind_(UpperCase(job.findText, job.charset)),
          rules_(upperFind_, job.wholeWords, job.charset),
          used_(job.makeBackup) {}

    FinishedFile Step(const std::string& name) {
        const std::string_view bytes = reader_.Read(name, name);
        const FileId read = reader_.LastFile();
        const FileText file(CheckText(bytes), rules_);

        FinishedFile done;
        done.name = name;
        if (!file.HasReplacement()) {
            if (job_.makeBackup) {
                used_.Add(ResolveTarget(name));
            }
            return done;
        }
        const std::string target = ResolveTarget(name);
        const std::string backup = job_.makeBackup ? BackupNameFor(target) : std::string();
        CheckWritable(target, name);
        // A name ending in ".~~~" is its own backup name: the backup would keep nothing.
        if (job_.makeBackup && (backup == target || used_.Contains(backup))) {
            throw Failure("Cannot create backup " + backup);
        }
        if (job_.dryRun) {
            done.count = file.CountReplacements();
        } else {
            done.staged = std::make_unique<StagedFile>(target, name, [&](ByteSink& out) {
                done.count = file.WriteRewritten(job_.replaceText, out);
            });
            done.backup = backup;
            done.target = read;
            struct stat st {};
            if (!backup.empty() && ::stat(backup.c_str(), &st) == 0) {
                done.oldBackup = {static_cast<std::uint64_t>(st.st_dev),
                                  static_cast<std::uint64_t>(st.st_ino)};
                done.hasOldBackup = true;
            }
        }
        used_.Add(target);
        used_.Add(backup);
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

void RunBatch(const ReplaceJob& job, LogSink& log) {
    FileStepper stepper(job);
    log.Append(job.findText + "->" + job.replaceText);
    Pipeline pipeline(
        job.files, [&](const std::string& name) { return stepper.Step(name); }, log);
    pipeline.Run();
}

}  // namespace br
