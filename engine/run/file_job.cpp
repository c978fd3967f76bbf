#include "engine/run/file_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "engine/base/content_hash.h"
#include "engine/base/open_to_read.h"
#include "engine/base/path_names.h"
#include "engine/base/read_to_end.h"
#include "engine/base/unique_fd.h"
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
      matchers_(job),
      names_(job.files, job.makeBackup),
      staging_(NewStaging()) {
    if (job.chooser != nullptr) {
        shown_.resize(job.files.size());
    }
}

FileJob::Staging FileJob::NewStaging() const {
    return {.reader = FileReader(job_.noLimits), .folders = {}};
}

FileTurn FileJob::Read(Staging& staging, std::size_t index, const std::string& name) {
    if (!job_.dryRun) {
        const std::string target = ResolveTarget(name);
        stale_.RemoveFor(target, BackupNameFor(target), &staging.staleFreeFolder);
    }
    TextBytes text;
    if (!ReadText(staging, index, name, text)) {
        return Binary(index, name);
    }
    return Searched(staging, index, name, text, LastStamp(staging));
}

FileStamp FileJob::LastStamp(const Staging& staging) {
    return staging.utf16 ? staging.utf16Stamp : staging.reader.LastStamp();
}

FileTurn FileJob::ReadAgain(std::size_t index, const std::string& name) {
    if (!job_.dryRun) {
        return Read(index, name);
    }
    // The real run would read the new version that the earlier files wrote.
    TextBytes text;
    if (!ReadText(staging_, index, name, text)) {
        return Binary(index, name);
    }
    const FileStamp read = LastStamp(staging_);
    std::string bytes;
    if (const std::vector<Rewrite>* rewrites = RewritesOf(name, read.id)) {
        for (const Rewrite& chosen : *rewrites) {
            // Each rewrite as the real run makes it: the file's set found in the text it reads,
            // only the occurrences chosen replaced.
            const Charset set = staging_.utf16 ? Charset::Utf16 : matchers_.SetOf(text.text);
            const FileText file(text, matchers_.For(set));
            StringSink sink;
            if (chosen) {
                file.WriteRewritten(job_.lineEnds, sink, *chosen);
            } else {
                file.WriteRewritten(job_.lineEnds, sink);
            }
            bytes = std::move(sink.text);
            text = CheckText(bytes, kReadPiece, job_.noLimits);
        }
    }
    return Searched(staging_, index, name, text, read);
}

bool FileJob::NeedsAgain(const FileTurn& turn) const {
    if (turn.stage == Stage::Failed) {
        return true;
    }
    if (turn.staged) {
        return !StillAsRead(turn.name, turn.read);
    }
    return job_.dryRun && RewritesOf(turn.name, turn.read.id) != nullptr;
}

bool FileJob::RefusedAsAhead(const FileTurn& turn, const std::string& name) const {
    if (!turn.refusedAhead) {
        return false;
    }
    if (!job_.dryRun) {
        return StillAsRead(name, turn.read);
    }
    struct stat st {};
    return rewrittenFiles_.empty() ||
           (::stat(name.c_str(), &st) == 0 && rewrittenFiles_.count(StampOf(st).id) == 0);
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
        journal_->Placed(*turn.journalEntry, turn.staged->ModifiedNs());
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
        unsorted_.push_back({turn.targetName, turn.chosen});
    }
}

// A binary file may fail to read as text, or read as text up to an end-of-file mark. A UTF-16
// one is never binary.
bool FileJob::ReadText(Staging& staging, std::size_t index, const std::string& name,
                       TextBytes& text) {
    staging.utf16.reset();
    if ((job_.charset == Charset::Auto || job_.charset == Charset::Utf16) &&
        ReadUtf16(staging, name, text)) {
        return true;
    }
    const bool skipBinary = index < job_.skipBinary.size() && job_.skipBinary[index];
    try {
        text = staging.reader.Read(name, name);
    } catch (const Failure&) {
        if (skipBinary && StartsBinary(name)) {
            return false;
        }
        throw;
    }
    return !(skipBinary && StartsBinary(text));
}

bool FileJob::ReadUtf16(Staging& staging, const std::string& name, TextBytes& text) {
    if (name.find('\0') != std::string::npos) {
        throw Failure("Cannot open file " + name);
    }
    UniqueFd fd(OpenToRead(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw Failure("Cannot open file " + name);
    }
    char head[2];
    const ssize_t got = ::pread(fd.get(), head, 2, 0);
    if (got < 0) {
        throw Failure("Cannot read file " + name);
    }
    std::optional<Utf16Form> form = Utf16MarkOf({head, static_cast<std::size_t>(got)});
    if (!form && job_.charset == Charset::Auto) {
        return false;
    }
    if (!form) {
        form = Utf16Form{ByteOrder::Big, false};  // as Unicode says, without a mark
    }
    // Twice the text's limit: the UTF-8 of a UTF-16 text is at most one and a half times as
    // long, and then checked by the same rules.
    const std::uint64_t most = 2 * kMaxUnlimitedText;
    if (static_cast<std::uint64_t>(st.st_size) > most) {
        throw Failure("File too large");
    }
    std::string bytes;
    const std::size_t total = ReadToEnd(fd.get(), name, [&](std::size_t have) {
        if (have >= most) {
            throw Failure("File too large");
        }
        if (bytes.size() - have < kReadPiece) {
            bytes.resize(std::max<std::size_t>(have + kReadPiece, 2 * bytes.size()));
        }
        return std::pair<char*, std::size_t>(bytes.data() + have, bytes.size() - have);
    });
    bytes.resize(total);
    const std::string_view units = std::string_view(bytes).substr(form->mark ? 2 : 0);
    std::optional<std::string> utf8 = Utf16ToUtf8(units, form->order);
    // The text written back must give the file's bytes where nothing was replaced.
    if (!utf8 || Utf8ToUtf16(*utf8, form->order) != units) {
        throw Failure("Cannot read file " + name + " as UTF-16");
    }
    Hasher hasher;
    hasher.Update(bytes);
    staging.utf16Read = {hasher.Digest(), bytes.size()};
    staging.utf16Stamp = StampOf(st);
    staging.utf16Text = std::move(*utf8);
    staging.utf16 = form;
    text = CheckText(staging.utf16Text, kReadPiece, job_.noLimits);
    return true;
}

FileTurn FileJob::Searched(Staging& staging, std::size_t index, const std::string& name,
                           const TextBytes& text, const FileStamp& read) {
    const Charset set = staging.utf16 ? Charset::Utf16 : matchers_.SetOf(text.text);
    const FileText file(text, matchers_.For(set));
    FileTurn turn;
    turn.index = index;
    turn.name = name;
    turn.read = read;
    if (matchers_.PerFile()) {
        turn.charset = set;
    }
    if (!file.HasReplacement()) {
        return turn;
    }
    if (const std::string* failure = matchers_.ReplaceFailure(set)) {
        throw Failure(*failure);
    }
    const std::string target = ResolveTarget(name);
    const std::string backup = job_.makeBackup ? BackupNameFor(target) : std::string();
    CheckWritable(target, name, &staging.folders);
    // A name ending in ".~~~" is its own backup name: the backup would keep nothing. A backup
    // over another file of the run would lose that file's text.
    if (job_.makeBackup && (backup == target || names_.Names(backup))) {
        throw Failure("Cannot create backup " + backup);
    }
    // Asked only now, so that no answer is given for a file that cannot be written.
    std::optional<std::vector<bool>> chosen;
    if (job_.chooser != nullptr) {
        Choice choice = Choose(index, name, text, set, file);
        turn.stopAfter = choice.stopAfter;
        if (choice.leaveOut) {
            turn.stage = Stage::Skipped;
            turn.skipped = SkipReason::ChangedSincePreview;
            return turn;
        }
        if (std::find(choice.chosen.begin(), choice.chosen.end(), true) == choice.chosen.end()) {
            return turn;  // none chosen: untouched, as a file without an occurrence
        }
        chosen = std::move(choice.chosen);
        // Removed while it was asked about: there is nothing to read again, nor to write over.
        struct stat now {};
        if (!job_.dryRun && ::stat(target.c_str(), &now) != 0 && errno == ENOENT) {
            throw Failure("Cannot open file " + name);
        }
    }
    const auto rewrite = [&](ByteSink& out) {
        return chosen ? file.WriteRewritten(job_.lineEnds, out, *chosen)
                      : file.WriteRewritten(job_.lineEnds, out);
    };
    turn.targetName = target;
    if (job_.makeBackup) {
        turn.backup = BackupPlan{backup, std::nullopt};
    }
    if (job_.diffContext) {
        turn.diff = chosen ? file.Diff(*job_.diffContext, job_.lineEnds, *chosen)
                           : file.Diff(*job_.diffContext, job_.lineEnds);
    }
    if (job_.dryRun) {
        turn.count =
            chosen ? static_cast<std::size_t>(std::count(chosen->begin(), chosen->end(), true))
                   : file.CountReplacements();
        turn.chosen = std::move(chosen);
        return turn;
    }
    const std::optional<Utf16Form> utf16 = staging.utf16;
    turn.staged = std::make_unique<StagedFile>(target, name, [&](ByteSink& out) {
        HashingSink hashed(out);
        if (utf16) {
            StringSink utf8;
            turn.count = rewrite(utf8);
            const std::optional<std::string> units = Utf8ToUtf16(utf8.text, utf16->order);
            if (!units) {
                throw Failure("Cannot encode text " + job_.replaceText);
            }
            if (utf16->mark) {
                hashed.Write(utf16->order == ByteOrder::Little ? "\xFF\xFE" : "\xFE\xFF");
            }
            hashed.Write(*units);
        } else {
            turn.count = rewrite(hashed);
        }
        turn.written = {hashed.Digest(), hashed.Size()};
    });
    turn.stage = Stage::Staged;
    if (journal_ != nullptr) {
        // For the journal, which keeps the file as it is now in the batch's flush.
        turn.replaced = utf16 ? staging.utf16Read : HashOfRead(text, target, name);
    }
    struct stat st {};
    if (turn.backup && ::stat(backup.c_str(), &st) == 0) {
        turn.backup->older =
            FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }
    return turn;
}

Choice FileJob::Choose(std::size_t index, const std::string& name, const TextBytes& text,
                       Charset set, const FileText& file) {
    std::vector<Occurrence> found = file.Occurrences();
    std::vector<ShownOccurrence> shown;
    shown.reserve(found.size());
    for (Occurrence& occurrence : found) {
        shown.push_back({occurrence.match.begin, occurrence.match.end, occurrence.line,
                         occurrence.match.pair, std::move(occurrence.replacement)});
    }
    const bool again = shown_[index];
    shown_[index] = true;
    Choice choice;
    try {
        const Charset textSet = set == Charset::Utf16 ? Charset::Utf8 : set;
        choice = job_.chooser->Choose({index, name, text.text, shown, again, textSet});
    } catch (const Failure&) {
        throw ChooserFailure{std::current_exception()};
    }
    choice.chosen.resize(shown.size(), false);
    return choice;
}

// The same file listed twice, or once more through a symbolic link. A second hard link is
// another name: the real run's rename leaves it on the previous version.
const std::vector<FileJob::Rewrite>* FileJob::RewritesOf(const std::string& name, FileId id) const {
    if (rewrittenFiles_.count(id) == 0) {
        return nullptr;
    }
    // A file met again: the rewrites waiting go under their canonical names, in list order.
    for (auto& [target, rewrite] : unsorted_) {
        rewrites_[CanonicalName(target)].push_back(std::move(rewrite));
    }
    unsorted_.clear();
    const auto it = rewrites_.find(CanonicalName(ResolveTarget(name)));
    return it == rewrites_.end() ? nullptr : &it->second;
}

}  // namespace br
