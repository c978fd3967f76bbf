#include "engine/run/file_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "engine/base/content_hash.h"
#include "engine/base/path_names.h"
#include "engine/text/binary_probe.h"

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

FileTurn Binary(std::size_t index, const std::string& name) {
    FileTurn turn;
    turn.index = index;
    turn.name = name;
    turn.stage = Stage::Skipped;
    return turn;
}

}  // namespace

FileJob::FileJob(const ReplaceJob& job, RunJournal* journal, CommitObserver* observer)
    : job_(job),
      journal_(journal),
      observer_(observer),
      matcher_(RulesOf(job)),
      names_(job.files, job.makeBackup),
      staging_{.reader = FileReader(job.noLimits), .folders = {}, .stale = {}} {}

FileTurn FileJob::Read(std::size_t index, const std::string& name) {
    if (!job_.dryRun) {
        const std::string target = ResolveTarget(name);
        staging_.stale.RemoveFor(target, BackupNameFor(target));
    }
    TextBytes text;
    if (!ReadText(index, name, text)) {
        return Binary(index, name);
    }
    return Searched(index, name, text, staging_.reader.LastStamp());
}

FileTurn FileJob::ReadAgain(std::size_t index, const std::string& name) {
    if (!job_.dryRun) {
        return Read(index, name);
    }
    // The real run would read the new version that the earlier files wrote.
    TextBytes text;
    if (!ReadText(index, name, text)) {
        return Binary(index, name);
    }
    const FileStamp read = staging_.reader.LastStamp();
    std::string bytes;
    for (int times = TimesRewritten(name, read.id); times > 0; --times) {
        StringSink sink;
        FileText(text, matcher_).WriteRewritten(job_.lineEnds, sink);
        bytes = std::move(sink.text);
        text = CheckText(bytes, kReadPiece, job_.noLimits);
    }
    return Searched(index, name, text, read);
}

bool FileJob::NeedsAgain(const FileTurn& turn) const {
    if (turn.stage == Stage::Failed) {
        return true;
    }
    if (turn.staged) {
        return !StillAsRead(turn.name, turn.read);
    }
    return job_.dryRun && TimesRewritten(turn.name, turn.read.id) > 0;
}

void FileJob::Keep(FileTurn& turn) {
    if (journal_ == nullptr || turn.journalEntry) {
        return;
    }
    turn.journalEntry =
        journal_->Keep(turn.name, turn.targetName, turn.BackupName(), turn.replaced, turn.written);
    // The link that keeps it changed the file's status time, not what it holds: the file is
    // still as read.
    struct stat now {};
    if (::stat(turn.targetName.c_str(), &now) == 0 && SameVersion(StampOf(now), turn.read)) {
        turn.read = StampOf(now);
    }
}

void FileJob::KeepAll(const std::vector<FileTurn*>& turns) {
    if (journal_ == nullptr) {
        return;
    }
    std::size_t last = 0;
    try {
        for (FileTurn* turn : turns) {
            Keep(*turn);
            last = std::max(last, turn->journalEntry.value_or(0));
        }
    } catch (const JournalFailure& failure) {
        journal_->Fail(failure.what());
    }
    (void)journal_->Sync(last);
}

void FileJob::Admit(const FileTurn& turn) {
    if (turn.backup && backups_.count(CanonicalName(turn.backup->name)) != 0) {
        throw Failure("Cannot create backup " + turn.backup->name);
    }
}

std::vector<std::string> FileJob::Commit(FileTurn& turn, std::set<std::string>& folders) {
    if (turn.stage != Stage::Durable) {
        throw Failure("Stream write error");
    }
    if (journal_ != nullptr) {
        journal_->CheckDurable(turn.journalEntry.value_or(0));  // none kept: that fails
    }
    turn.stage = Stage::Journaled;
    StagedFile::Placed result = turn.staged->Commit(turn.BackupName(), turn.read, observer_);
    if (!result.changedMeanwhile) {
        turn.stage = Stage::Placed;
    }
    // From here on the file is logged whatever fails.
    const std::string* const changed[] = {&turn.targetName, &turn.BackupName()};
    for (const std::string* name : changed) {
        if (name->empty()) {
            continue;
        }
        try {
            folders.insert(FolderOf(*name));
        } catch (...) {
            (void)FlushFolder(FolderOf(*name));  // now, then, instead of with the batch
        }
    }
    if (journal_ != nullptr && turn.stage == Stage::Placed) {
        journal_->Placed(*turn.journalEntry, turn.targetName);
    }
    return std::move(result.leftovers);
}

void FileJob::Remember(const FileTurn& turn) {
    if (turn.count == 0) {
        return;
    }
    if (turn.backup) {
        backups_.insert(CanonicalName(turn.backup->name));
    }
    if (job_.dryRun) {
        rewrittenFiles_.insert(turn.read.id);
        ++rewrites_[CanonicalName(turn.targetName)];
    }
}

// A binary file may fail to read as text, or read as text up to an end-of-file mark.
bool FileJob::ReadText(std::size_t index, const std::string& name, TextBytes& text) {
    const bool skipBinary = index < job_.skipBinary.size() && job_.skipBinary[index];
    try {
        text = staging_.reader.Read(name, name);
    } catch (const Failure&) {
        if (skipBinary && StartsBinary(name)) {
            return false;
        }
        throw;
    }
    return !(skipBinary && StartsBinary(text));
}

FileTurn FileJob::Searched(std::size_t index, const std::string& name, const TextBytes& text,
                           const FileStamp& read) {
    const FileText file(text, matcher_);
    FileTurn turn;
    turn.index = index;
    turn.name = name;
    turn.read = read;
    if (!file.HasReplacement()) {
        return turn;
    }
    const std::string target = ResolveTarget(name);
    const std::string backup = job_.makeBackup ? BackupNameFor(target) : std::string();
    CheckWritable(target, name, &staging_.folders);
    // A name ending in ".~~~" is its own backup name: the backup would keep nothing. A backup
    // over another file of the run would lose that file's text.
    if (job_.makeBackup && (backup == target || names_.Names(backup))) {
        throw Failure("Cannot create backup " + backup);
    }
    turn.targetName = target;
    if (job_.makeBackup) {
        turn.backup = BackupPlan{backup, std::nullopt};
    }
    if (job_.diffContext) {
        turn.diff = file.Diff(*job_.diffContext, job_.lineEnds);
    }
    if (job_.dryRun) {
        turn.count = file.CountReplacements();
        return turn;
    }
    turn.staged = std::make_unique<StagedFile>(target, name, [&](ByteSink& out) {
        HashingSink hashed(out);
        turn.count = file.WriteRewritten(job_.lineEnds, hashed);
        turn.written = {hashed.Digest(), hashed.Size()};
    });
    turn.stage = Stage::Staged;
    if (journal_ != nullptr) {
        // For the journal, which keeps the file as it is now in the batch's flush.
        turn.replaced = HashOfRead(text, target, name);
    }
    struct stat st {};
    if (turn.backup && ::stat(backup.c_str(), &st) == 0) {
        turn.backup->older =
            FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }
    return turn;
}

// How often the files before this one rewrote the file name leads to (a dry run only): the same
// file listed twice, or once more through a symbolic link. A second hard link is another name:
// the real run's rename leaves it on the previous version.
int FileJob::TimesRewritten(const std::string& name, FileId id) const {
    if (rewrittenFiles_.count(id) == 0) {
        return 0;
    }
    const auto it = rewrites_.find(CanonicalName(ResolveTarget(name)));
    return it == rewrites_.end() ? 0 : it->second;
}

}  // namespace br
