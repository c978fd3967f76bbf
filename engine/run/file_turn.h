// One file's way through a run, as a value that moves from the thread that reads it to the
// thread that puts it in place: a named stage, what each stage made, and how its turn ended.
//
// The stages, in their order:
//   Read       the file is read, checked and searched (its count is known);
//   Staged     its new version is in a temporary file beside it (only files with a new version
//              that a real run writes; the others go from Read to Placed in their turn);
//   Durable    that new version is on disk (flushed with the rest of its batch);
//   Journaled  the run's journal durably keeps the version it replaces (without a journal the
//              file passes this stage in its turn, with nothing to keep);
//   Placed     in its turn, every file before it done: the new version has the file's name and
//              the backup is made (a dry run or a file without a replacement: its turn came);
//   Logged     its line is in the log.
// or, instead of going on:
//   Failed     it cannot be done as read: done again in its turn, when it fails for good;
//   Skipped    left out (as binary, or by the run's chooser): not written, no count.
//
// A turn carries its own index in the list and owns its temporary file, so that turns staged on
// any thread can be handed over and put in place in list order.
#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batchreplace/replace.h"
#include "engine/base/content_hash.h"
#include "engine/commit/safe_write.h"
#include "engine/text/text_file.h"

namespace br {

enum class Stage { Read, Staged, Durable, Journaled, Placed, Logged, Failed, Skipped };

// Where a file's previous version goes when it is put in place.
struct BackupPlan {
    std::string name;
    // The older backup there, which the new one replaces.
    std::optional<FileId> older;
};

struct FileTurn {
    std::size_t index = 0;
    std::string name;  // as listed, for the log
    Stage stage = Stage::Read;
    std::size_t count = 0;
    FileStamp read;          // the file as it was read; putting it in place replaces read.id
    std::string targetName;  // where the new version goes; set once there is a replacement
    std::optional<BackupPlan> backup;
    std::unique_ptr<StagedFile> staged;       // the new version, from Staged until the turn ends
    HashedFile written;                       // what the new version holds
    HashedFile replaced;                      // what the version it replaces holds, for the journal
    std::optional<std::size_t> journalEntry;  // where the run's journal keeps that
    std::optional<FileDiff> diff;    // made while the file's bytes were at hand, when asked
    std::optional<Charset> charset;  // the set the file was taken in, when chosen per file
    SkipReason skipped = SkipReason::Binary;  // why, at Skipped
    bool stopAfter = false;                   // the run's chooser ends the run after this file
    // In a dry run with a chooser: the occurrences chosen, which the files after it that lead
    // to the same file see replaced (none: all of them).
    std::optional<std::vector<bool>> chosen;
    // Failed where it was read ahead, refused for its text (RefusedForItsText): what that threw.
    std::exception_ptr refusedAhead;

    // The backup's name, or empty without one (as the commit and the journal take it).
    const std::string& BackupName() const {
        static const std::string none;
        return backup ? backup->name : none;
    }
    // Whether putting this file in place changes the file id (the file read, or its old backup).
    bool WillChange(const FileId& id) const {
        return staged && (read.id == id || (backup && backup->older == id));
    }
};

// How a file's turn ended: Placed, Skipped or Failed.
struct Outcome {
    Stage stage = Stage::Placed;
    std::string failure;  // Failed, and the run goes on: the message for the log
    // The run ends with this: after the file's line when it is placed, instead of it otherwise.
    std::exception_ptr endsRun;
};

}  // namespace br
