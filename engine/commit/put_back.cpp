/*
 * Replaces and removes files so that the change lasts: a new version is completed under a
 * temporary name, renamed over the target, and then the folder is flushed. WriteFileAtomically
 * does this through StagedFile, PutBack through a hard link or a flushed copy. PutBack and
 * RemoveFile flush the folder themselves or hand it to a FolderFlushes, whose Flush the caller
 * must then call, as its destructor flushes nothing.
 */
#include "engine/commit/put_back.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "batchreplace/replace.h"
#include "engine/base/path_names.h"
#include "engine/base/unique_fd.h"
#include "engine/commit/file_copy.h"
#include "engine/commit/staged_file.h"
#include "engine/commit/temp_names.h"
#include "engine/commit/writable.h"

namespace br {

// A rename or unlink changes the folder, not the file, so syncing the file alone would not make
// the name durable.
bool FlushFolder(const std::string& folder) {
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir && ::fsync(dir.get()) == 0;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
    const std::string target = ResolveTarget(path);
    // A new file is made empty first, so that it has the permissions the user's umask gives;
    // an empty settings file or list reads as a missing one.
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 && errno == ENOENT) {
        const UniqueFd created(
            ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
        if (!created) {
            throw Failure("Cannot create file " + path);
        }
    }
    // The last writer wins: a file that changed right before the rename is written again.
    for (bool placed = false; !placed;) {
        StagedFile staged(target, path, [bytes](ByteSink& out) { out.Write(bytes); });
        if (!staged.Flush()) {
            throw Failure("Stream write error");
        }
        struct stat now {};
        if (::stat(target.c_str(), &now) != 0) {
            throw Failure("Cannot create file " + path);
        }
        // The empty name asks for no backup. When Commit reports a change since the stamp taken
        // just above, the next round stages the bytes again and takes a fresh stamp.
        const StagedFile::Placed done = staged.Commit("", StampOf(now));
        for (const std::string& name : done.leftovers) {
            ::unlink(name.c_str());
        }
        placed = !done.changedMeanwhile;
    }
    if (!FlushFolder(FolderOf(target))) {
        throw Failure("Stream write error");
    }
}

void FolderFlushes::Flush() {
    bool ok = true;
    for (const std::string& folder : folders_) {
        // FlushFolder stands before ok, so one failure does not short-circuit the flushes of the
        // remaining folders.
        ok = FlushFolder(folder) && ok;
    }
    folders_.clear();
    if (!ok) {
        throw Failure("Stream write error");
    }
}

namespace {

// With flushes given, a failed flush shows only later, from FolderFlushes::Flush.
void FlushNowOrLater(const std::string& folder, FolderFlushes* flushes) {
    if (flushes != nullptr) {
        flushes->Add(folder);
    } else if (!FlushFolder(folder)) {
        throw Failure("Stream write error");
    }
}

}  // namespace

void PutBack(const KeptFile& kept, const std::string& target, const std::string& displayName,
             FolderFlushes* flushes) {
    const auto fail = [&] { return Failure("Cannot create file " + displayName); };
    const std::string folder = FolderOf(target);
    if (kept.sameFile) {
        // link cannot replace an existing name, so the kept file gets a hidden name beside target
        // first, and the rename then replaces target in one step.
        const std::string temp = MakeHidden(target, [&](const std::string& name) {
            return ::link(kept.path.c_str(), name.c_str()) == 0;
        });
        if (temp.empty()) {
            throw fail();
        }
        if (::rename(temp.c_str(), target.c_str()) != 0) {
            ::unlink(temp.c_str());
            throw fail();
        }
        FlushNowOrLater(folder, flushes);
        return;
    }
    const UniqueFd from(::open(kept.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (!from || ::fstat(from.get(), &st) != 0) {
        throw Failure("Cannot open file " + kept.path);
    }
    std::string temp;
    const UniqueFd to = CreateHeldTemporary(target, temp);
    if (!to) {
        throw fail();
    }
    // As a run does it: the contents, then owner and mode, then the extended attributes, which
    // writing and chown would clear (security.capability).
    const timespec times[2] = {{0, UTIME_OMIT},
                               {kept.mtimeNs / 1'000'000'000, kept.mtimeNs % 1'000'000'000}};
    const bool copied = CopyContents(from.get(), to.get());
    // The results of fchown and fchmod are ignored: a user who may not change the owner still gets
    // the contents back.
    if (copied) {
        (void)!::fchown(to.get(), kept.owner, kept.group);
        (void)::fchmod(to.get(), kept.mode);
        CopyExtendedAttributes(kept.path, to.get());
    }
    // The date is set after the copy, since writing would change it; an mtimeNs of 1'500'000'000
    // becomes 1 s and 500'000'000 ns, and the access time is left alone. The fsync comes before
    // the rename, so target never names contents that are not yet on disk.
    if (!copied || ::futimens(to.get(), times) != 0 || ::fsync(to.get()) != 0 ||
        ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw fail();
    }
    FlushNowOrLater(folder, flushes);
}

void RemoveFile(const std::string& path, FolderFlushes* flushes) {
    // A file that is already gone counts as removed, and its folder is still flushed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw Failure("Cannot delete file " + path);
    }
    FlushNowOrLater(FolderOf(path), flushes);
}

}  // namespace br
