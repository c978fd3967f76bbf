// Folders walked into the files a run takes, by git's rules.
#pragma once

#include <string>
#include <vector>

namespace br {

// Which files of a folder a run takes in. By default every regular file whose name does not
// start with "."; never one named as a run's backups are (an extension that starts with "~",
// as in "unit1.~pa" and "Makefile.~") or as its temporary files.
struct WalkRules {
    bool hidden = false;  // names starting with "." too
    // Inside a git work tree, leave out what git ignores there: the patterns of the .gitignore
    // files, of info/exclude and of the global excludes file, as libgit2 reads them. A folder
    // git ignores is not walked.
    bool gitIgnores = false;
    // Globs as rg -g and .gitignore write them, for a walked file's path below the walked
    // folder ("src/x.c"): "*" and "?" stop at "/", "**" spans folders, "{a,b}" alternatives,
    // "[...]" classes; a glob without "/" matches a name at any depth. With any glob that does
    // not start with "!", only files that one takes are taken; the last glob that matches a
    // file decides, and a folder whose last matching glob starts with "!" is not walked.
    std::vector<std::string> globs = {};
    // Read the start of each walked file and leave out the binary ones (a NUL byte in the first
    // 8 KiB): for a list shown before any run reads the files. A run finds them without reading
    // twice (ReplaceJob::skipBinary).
    bool leaveOutBinary = false;
};

// The files a folder holds, recursively, for a run over a whole tree. Within each folder the
// files come first, then the folders below it, each sorted by name (byte order), so the order is
// the same from run to run. Symbolic links met on the way are not followed, and a ".git" folder
// is never walked. A folder that cannot be read adds nothing.
std::vector<std::string> FilesBelow(const std::string& folder, const WalkRules& rules);

// A list of names with its folders walked.
struct WalkedNames {
    std::vector<std::string> files;  // the names, each folder replaced by its files
    // For each of files: whether a walk found it. Binary files are left for the run to find
    // (ReplaceJob::skipBinary), which reads them anyway.
    std::vector<bool> walked;
    // What the walks left out, in walk order. Folders end with "/".
    std::vector<std::string> binaryFiles;     // with WalkRules::leaveOutBinary
    std::vector<std::string> backupFiles;     // named as a run names its backups
    std::vector<std::string> temporaryFiles;  // named as a run names its temporary files
    std::vector<std::string> ignoredFiles;
    std::vector<std::string> ignoredFolders;
    std::vector<std::string> unreadableFolders;
};

// Replaces each name that leads to a folder (following a symbolic link) by the files FilesBelow
// gives for it. Other names stay as they are, for the run to take or refuse as always, and so
// does a folder that cannot be opened. A folder met again, by another name or inside a folder
// walked before, adds nothing; a named folder that git ignores adds nothing either. Throws
// Failure when git's rules cannot be read. Names handed over (std::move) are not copied: a list
// of a million files is held once.
WalkedNames WalkFolders(std::vector<std::string> names, const WalkRules& rules);

}  // namespace br
