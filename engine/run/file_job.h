// What a run does to each of its files, stage by stage (file_turn.h); the pipeline decides when,
// and on which thread.
//
// Calling sequence, per file: Read (any time ahead, on the staging thread) → Keep (with its
// batch, on any thread) → in its turn, on the thread that puts files in place: NeedsAgain, and
// ReadAgain when it does → Admit → Commit (again from ReadAgain while another program changed
// the file right before the rename) → Remember.
//
// With the job's chooser, Read and ReadAgain ask it, for a file with occurrences, which of them
// the file's new version replaces; they are then called in the file's turn only, on the caller's
// thread.
//
// Error handling: Read, ReadAgain, Admit and Commit throw Failure with the file's message,
// JournalFailure when the journal fails (the run must end), ChooserFailure for the chooser's,
// std::bad_alloc and std::system_error as they come; the turn is then left at the stage it
// reached. Keep reports a failure through the
// journal (RunJournal::Fail), which Commit then throws.
#pragma once

#include <cstddef>
#include <exception>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/commit/commit_observer.h"
#include "engine/commit/run_names.h"
#include "engine/commit/safe_write.h"
#include "engine/commit/stale_temporaries.h"
#include "engine/journal/journal.h"
#include "engine/match/file_charsets.h"
#include "engine/match/file_rewrite.h"
#include "engine/match/matcher.h"
#include "engine/run/file_turn.h"
#include "engine/text/text_file.h"
#include "engine/text/utf16.h"

namespace br {

// A Failure that the job's chooser threw: it ends the run as it is, also one that keeps going,
// and it is no failure of the file being asked about.
struct ChooserFailure {
    std::exception_ptr failure;
};

class FileJob {
  public:
    // journal, when not null, is the run's: each file kept in it is durable there before the
    // file is put in place.
    FileJob(const ReplaceJob& job, RunJournal* journal, CommitObserver* observer);

    // What reading a file ahead uses and keeps from file to file: each thread that stages files
    // needs its own.
    struct Staging {
        FileReader reader;
        FolderChecks folders;
        std::string staleFreeFolder = {};  // StaleTemporaries::RemoveFor's cleanFolder
        // The last file read, when it was UTF-16: its form, its bytes as read (for the journal)
        // and its text as UTF-8, which the TextBytes read view.
        std::optional<Utf16Form> utf16 = std::nullopt;
        HashedFile utf16Read = {};
        FileStamp utf16Stamp = {};
        std::string utf16Text = {};
    };
    Staging NewStaging() const;

    // Reads, checks and searches the file at index in the list and writes its new version to a
    // temporary file, ahead of its turn, with the staging thread's own staging: a turn at Read,
    // Staged or Skipped.
    FileTurn Read(Staging& staging, std::size_t index, const std::string& name);
    // The same on the thread that puts files in place, with its own staging.
    FileTurn Read(std::size_t index, const std::string& name) {
        return Read(staging_, index, name);
    }
    // Whether a turn ever writes a new version (not in a dry run).
    bool Writes() const { return !job_.dryRun; }
    // The file once more, in its turn: every file before it is done.
    FileTurn ReadAgain(std::size_t index, const std::string& name);
    // In its turn: true when the file must be read again, since it changed after it was read or
    // since what the files before it did changes it.
    bool NeedsAgain(const FileTurn& turn) const;
    // In its turn, for a file refused for its text where it was read ahead: true when reading
    // it again would be refused the same, since no file before it rewrote it (in a run that
    // writes: since it is still the version read).
    bool RefusedAsAhead(const FileTurn& turn, const std::string& name) const;
    // The stamp of the file the last ReadText read, also of one that it refused for its text.
    static FileStamp LastStamp(const Staging& staging);
    // Whether the run keeps a journal.
    bool Journaled() const { return journal_ != nullptr; }
    // Keeps the file's previous version in the journal (without one: nothing), once. Any thread.
    void Keep(FileTurn& turn);
    // Keeps those of a batch and makes the journal durable, on a thread that cannot throw: a
    // failure goes to the journal, and Commit throws it in each file's turn.
    void KeepAll(const std::vector<FileTurn*>& turns);
    // In its turn, right before the file is put in place: throws the failure that the files
    // before it decide.
    void Admit(const FileTurn& turn);
    // Puts a staged, durable file in place (Placed), or finds that another program changed it
    // right before the rename (the file is as that program left it; the turn stays where it
    // was). The names of the folders changed go to folders; returns the hidden names of
    // versions nothing needs any more, for the caller to remove when it likes.
    std::vector<std::string> Commit(FileTurn& turn, std::set<std::string>& folders);
    // Makes the journal's own folder durable, ahead of its first flush. True without a journal.
    bool SyncJournalFolder() { return journal_ == nullptr || journal_->SyncFolder(); }
    // Makes the journal's placed lines so far durable, with the flush of the folders they were
    // placed in. True without a journal.
    bool SyncPlaced() { return journal_ == nullptr || journal_->SyncPlaced(); }
    // Remembers what the file, now in place (in a dry run: would be), changes for the files
    // after it.
    void Remember(const FileTurn& turn);

  private:
    // Reads the file as text. False for a file that the job leaves out when it is binary and
    // that is.
    bool ReadText(Staging& staging, std::size_t index, const std::string& name, TextBytes& text);
    // With a set per file or UTF-16: reads the file as UTF-16 into the staging's UTF-8 text when
    // its mark (or the job) says it is. False for a file of another set.
    bool ReadUtf16(Staging& staging, const std::string& name, TextBytes& text);
    FileTurn Searched(Staging& staging, std::size_t index, const std::string& name,
                      const TextBytes& text, const FileStamp& read);
    // Asks the job's chooser about the file's occurrences; chosen has one entry for each.
    Choice Choose(std::size_t index, const std::string& name, const TextBytes& text, Charset set,
                  const FileText& file);
    // The rewrites the files before this one made of the file name leads to, in order (a dry
    // run only): each the occurrences chosen then, or none for all of them.
    using Rewrite = std::optional<std::vector<bool>>;
    const std::vector<Rewrite>* RewritesOf(const std::string& name, FileId id) const;

    struct FileIdHash {
        std::size_t operator()(const FileId& id) const { return id.inode * 31 + id.device; }
    };

    const ReplaceJob& job_;
    RunJournal* const journal_;
    CommitObserver* const observer_;
    const RunMatchers matchers_;  // compiled once for the run, one per set of its files
    const RunNames names_;
    // Shared by the staging threads: each folder is looked through once.
    StaleTemporaries stale_;
    // Only on the thread that puts files in place, for the files done again in their turn.
    Staging staging_;
    // Only on the thread that puts files in place.
    std::set<std::string> backups_;  // made by the files done, canonical
    std::unordered_set<FileId, FileIdHash> rewrittenFiles_;
    // The rewrites by canonical target, each in list order (RewritesOf). Those of files not
    // met again yet wait in list order under the names they were written by: most never come
    // again, and a canonical name costs a look-up of each folder on the way.
    mutable std::unordered_map<std::string, std::vector<Rewrite>> rewrites_;
    mutable std::vector<std::pair<std::string, Rewrite>> unsorted_;
    std::vector<bool> shown_;  // by index: the chooser was asked about the file
};

}  // namespace br
