#include <sys/stat.h>

#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "batchreplace/replace.h"
#include "engine/base/content_hash.h"
#include "engine/commit/commit_observer.h"
#include "engine/commit/run_names.h"
#include "engine/commit/safe_write.h"
#include "engine/commit/stale_temporaries.h"
#include "engine/journal/journal.h"
#include "engine/match/file_rewrite.h"
#include "engine/run/pipeline.h"
#include "engine/text/binary_probe.h"
#include "engine/text/text_file.h"

namespace br {
namespace {

// What the file read holds, from its bytes at hand; a tail left in the file is read again.
HashedFile HashOfRead(const TextBytes& text, const std::string& target, const std::string& name) {
    if (text.fileTail.size == 0) {
        Hasher hasher;
        hasher.Update(text.text);
        hasher.Update(text.tail);
        return {hasher.Digest(), text.text.size() + text.tail.size()};
    }
    const std::optional<HashedFile> read = HashOfFile(target);
    if (!read) {
        throw Failure("Cannot read file " + name);
    }
    return *read;
}

// What the run does with one file, up to its new version in a temporary file.
class FileStepper : public FileWork {
  public:
    FileStepper(const ReplaceJob& job, RunJournal* journal)
        : job_(job),
          journal_(journal),
          upperFind_(UpperCase(job.findText, job.charset)),
          rules_(upperFind_, job.wholeWords, job.charset),
          names_(job.files, job.makeBackup) {}

    FinishedFile Step(std::size_t index, const std::string& name) override {
        if (!job_.dryRun) {
            const std::string target = ResolveTarget(name);
            stale_.RemoveFor(target, BackupNameFor(target));
        }
        TextBytes text;
        if (!ReadText(index, name, text)) {
            return Binary(name);
        }
        return StepText(name, text, reader_.LastStamp());
    }

    FinishedFile StepAgain(std::size_t index, const std::string& name) override {
        if (!job_.dryRun) {
            return Step(index, name);
        }
        // The real run would read the new version that the earlier files wrote.
        TextBytes text;
        if (!ReadText(index, name, text)) {
            return Binary(name);
        }
        const FileStamp read = reader_.LastStamp();
        std::string bytes;
        for (int times = TimesRewritten(name, read.id); times > 0; --times) {
            StringSink sink;
            FileText(text, rules_).WriteRewritten(job_.replaceText, job_.lineEnds, sink);
            bytes = std::move(sink.text);
            text = CheckText(bytes);
        }
        return StepText(name, text, read);
    }

    bool NeedsAgain(const FinishedFile& file) const override {
        return job_.dryRun && TimesRewritten(file.name, file.read.id) > 0;
    }

    void Admit(const FinishedFile& file) override {
        if (!file.backup.empty() && backups_.count(CanonicalName(file.backup)) != 0) {
            throw Failure("Cannot create backup " + file.backup);
        }
    }

    void Done(const FinishedFile& file) override {
        if (file.count == 0) {
            return;
        }
        if (!file.backup.empty()) {
            backups_.insert(CanonicalName(file.backup));
        }
        if (job_.dryRun) {
            rewrittenFiles_.insert(file.read.id);
            ++rewrites_[CanonicalName(file.targetName)];
        }
    }

  private:
    // Reads the file as text. False for a file that the job leaves out when it is binary and
    // that is: every file with a NUL byte fails to read as text, so only those are probed.
    bool ReadText(std::size_t index, const std::string& name, TextBytes& text) {
        try {
            text = reader_.Read(name, name);
            return true;
        } catch (const Failure&) {
            if (index < job_.skipBinary.size() && job_.skipBinary[index] && StartsBinary(name)) {
                return false;
            }
            throw;
        }
    }

    static FinishedFile Binary(const std::string& name) {
        FinishedFile done;
        done.name = name;
        done.binary = true;
        return done;
    }

    FinishedFile StepText(const std::string& name, const TextBytes& text, const FileStamp& read) {
        const FileText file(text, rules_);
        FinishedFile done;
        done.name = name;
        done.read = read;
        done.target = read.id;
        if (!file.HasReplacement()) {
            return done;
        }
        const std::string target = ResolveTarget(name);
        const std::string backup = job_.makeBackup ? BackupNameFor(target) : std::string();
        CheckWritable(target, name, &folders_);
        // A name ending in ".~~~" is its own backup name: the backup would keep nothing. A
        // backup over another file of the run would lose that file's text.
        if (job_.makeBackup && (backup == target || names_.Names(backup))) {
            throw Failure("Cannot create backup " + backup);
        }
        done.targetName = target;
        done.backup = backup;
        if (job_.diffContext) {
            done.diff = file.Diff(job_.replaceText, *job_.diffContext, job_.lineEnds);
        }
        if (job_.dryRun) {
            done.count = file.CountReplacements();
            return done;
        }
        done.staged = std::make_unique<StagedFile>(target, name, [&](ByteSink& out) {
            HashingSink hashed(out);
            done.count = file.WriteRewritten(job_.replaceText, job_.lineEnds, hashed);
            done.written = {hashed.Digest(), hashed.Size()};
        });
        if (journal_ != nullptr) {
            // For the journal, which keeps the file as it is now in the batch's flush.
            done.replaced = HashOfRead(text, target, name);
        }
        struct stat st {};
        if (!backup.empty() && ::stat(backup.c_str(), &st) == 0) {
            done.oldBackup = {static_cast<std::uint64_t>(st.st_dev),
                              static_cast<std::uint64_t>(st.st_ino)};
            done.hasOldBackup = true;
        }
        return done;
    }

    // How often the files before this one rewrote the file name leads to (a dry run only):
    // the same file listed twice, or once more through a symbolic link. A second hard link
    // is another name: the real run's rename leaves it on the previous version.
    int TimesRewritten(const std::string& name, FileId id) const {
        if (rewrittenFiles_.count(id) == 0) {
            return 0;
        }
        const auto it = rewrites_.find(CanonicalName(ResolveTarget(name)));
        return it == rewrites_.end() ? 0 : it->second;
    }

    struct FileIdHash {
        std::size_t operator()(const FileId& id) const { return id.inode * 31 + id.device; }
    };

    const ReplaceJob& job_;
    RunJournal* journal_;
    const std::string upperFind_;
    const SearchRules rules_;
    const RunNames names_;
    FileReader reader_;
    FolderChecks folders_;  // on the thread that stages files
    StaleTemporaries stale_;
    // Only on the thread that puts files in place.
    std::set<std::string> backups_;  // made by the files done, canonical
    std::unordered_set<FileId, FileIdHash> rewrittenFiles_;
    std::unordered_map<std::string, int> rewrites_;  // canonical target: times rewritten
};

}  // namespace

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
        FileStepper stepper(job, journal ? &*journal : nullptr);
        Pipeline pipeline(job.files, stepper, log, journal ? &*journal : nullptr, observer);
        return pipeline.Run(stop, job.keepGoing);
    } catch (const std::bad_alloc&) {
        throw Failure("Out of memory");
    } catch (const std::system_error& error) {
        // A thread that could not start: the system's reason.
        throw Failure(error.code().message());
    }
}

}  // namespace br
