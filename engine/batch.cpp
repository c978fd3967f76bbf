#include <set>

#include "engine/file_rewrite.h"
#include "engine/replace.h"
#include "engine/safe_write.h"
#include "engine/text_file.h"

namespace br {
namespace {

std::string LogLine(const std::string& name, std::size_t count) {
    return name + " - " + std::to_string(count) + " replacement(s)";
}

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

}  // namespace

void RunBatch(const ReplaceJob& job, LogSink& log) {
    const std::string upperFind = UpperCase(job.findText, job.charset);
    const SearchRules rules{upperFind, job.wholeWords, job.charset};
    log.Append(job.findText + "->" + job.replaceText);

    UsedNames used(job.makeBackup);
    FileReader reader;
    for (const std::string& name : job.files) {
        const std::string_view bytes = reader.Read(name, name);
        const FileText file(CheckText(bytes), rules);

        std::size_t count = 0;
        if (file.HasReplacement()) {
            const std::string target = ResolveTarget(name);
            const std::string backup = job.makeBackup ? BackupNameFor(target) : std::string();
            CheckWritable(target, name);
            if (job.makeBackup && used.Contains(backup)) {
                throw Failure("Cannot create backup " + backup);
            }
            if (job.dryRun) {
                count = file.CountReplacements();
            } else {
                ReplaceFile(target, name, backup, [&](ByteSink& out) {
                    count = file.WriteRewritten(job.replaceText, out);
                });
            }
            used.Add(target);
            used.Add(backup);
        } else if (job.makeBackup) {
            used.Add(ResolveTarget(name));
        }
        log.Append(LogLine(name, count));
    }
}

}  // namespace br
