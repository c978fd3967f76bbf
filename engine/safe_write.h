// Replacing a file on disk so that it is never lost, half-written or silently damaged.
//
// The new bytes go to a temporary file beside the target (".NAME.batchreplace-XXXXXX"), are
// flushed to disk, get the target's permissions, owner and extended attributes, and then take
// the target's place by rename. At every moment the target's name holds either the old or the
// new version. This is the only code that writes, renames or deletes the user's files.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace br {

// Buffered output to a temporary file. Write throws Failure("Stream write error") when fewer
// bytes than asked could be written.
class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual void Write(std::string_view bytes) = 0;
};

// Where a listed name's text really lives: a symbolic link is followed to its file, so that the
// file is rewritten and the link stays a link. Other names are kept as they are.
std::string ResolveTarget(const std::string& listedName);

// The name in a form that compares equal for the same file: the folder resolved, the file's own
// name kept. Used to see two names of one run meet.
std::string CanonicalName(const std::string& name);

// Throws Failure("Cannot create file DISPLAY") unless target may be rewritten: the user may
// write the file (a file without write permission is refused also for root) and its folder,
// and may replace the file there (no append-only or immutable flag on either, no other user's
// file in a sticky folder).
void CheckWritable(const std::string& target, const std::string& displayName);

// Replaces target's contents with what produce writes. With a non-empty backupName the previous
// version is kept under that name, with its bytes, permissions and dates. Failures:
// "Cannot create file DISPLAY", "Stream write error", "Cannot create backup BACKUP"; after any of
// them target and its backup are as they were and no temporary file is left.
void ReplaceFile(const std::string& target, const std::string& displayName,
                 const std::string& backupName, const std::function<void(ByteSink&)>& produce);

// The prefix of the temporary files beside a file being replaced, for recognising them.
inline constexpr std::string_view kTempInfix = ".batchreplace-";

}  // namespace br
