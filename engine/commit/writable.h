// What a replacement needs to know about a file before it starts: where the file really is,
// whether it may be replaced there, and how its metadata go over to the new version.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace br {

// Gives the file open at toFd the owner, group, permission bits and extended attributes of the
// file at from (st is its status), as far as the user and the file system allow; what cannot be
// copied is left at its default.
void CopyMetadata(const std::string& from, const struct stat& st, int toFd);

// Gives the file open at toFd the extended attributes of the file at from, as far as allowed.
// Last, after the contents and the owner: writing or chown clears security.capability.
void CopyExtendedAttributes(const std::string& from, int toFd);

// Where a listed name's text really lives: a symbolic link is followed to its file, so that the
// file is rewritten and the link stays a link. Other names are kept as they are.
std::string ResolveTarget(const std::string& listedName);

// The name in a form that compares equal for the same file: the folder resolved, the file's own
// name kept. Used to see two names of one run meet.
std::string CanonicalName(const std::string& name);

// CanonicalName with one look-up of each folder, for the names of a whole run: long lists hold
// many files of each folder. A folder renamed while the run goes keeps the name it had.
class CanonicalNames {
  public:
    std::string operator()(const std::string& name);

  private:
    std::unordered_map<std::string, std::string> folders_;  // "" where it did not resolve
};

// What CheckWritable finds out about folders, kept for the run's next file in the same folder:
// a folder rarely changes while a run goes, and where one does, staging or renaming the file
// there still fails.
class FolderChecks {
  public:
    struct Verdict {
        bool usable = false;  // the user may make and remove names in it
        bool sticky = false;
        std::uint32_t owner = 0;
    };
    const Verdict& Of(const std::string& folder);

  private:
    std::unordered_map<std::string, Verdict> verdicts_;
};

// Throws Failure("Cannot create file DISPLAY") unless target may be rewritten: the user may
// write the file (a file without write permission is refused also for root) and its folder,
// and may replace the file there (no append-only or immutable flag on either, no other user's
// file in a sticky folder).
// folders, when given, keeps what it finds out about a folder for the next file in it.
void CheckWritable(const std::string& target, const std::string& displayName,
                   FolderChecks* folders = nullptr);

}  // namespace br
