/*
 * Turns a folder into a sorted map from names to text, so that a test can compare its state before
 * and after a run. TakeSnapshot records contents, TakeSnapshotWithMetadata appends attributes to
 * those same entries, and Changes reports where two maps differ. Compare only snapshots taken by
 * the same function, since the added text would make entries differ.
 */
#include "tests/support/snapshot.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tests/support/temp_dir.h"

namespace br::test {

Snapshot TakeSnapshot(const std::string& folder) {
    namespace fs = std::filesystem;
    Snapshot snap;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // Asked first, because is_directory and is_regular_file follow links and would describe
        // the target.
        if (entry.is_symlink()) {
            snap[name] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
        } else if (entry.is_directory()) {
            snap[name] = "<folder>";
        } else if (entry.is_regular_file()) {
            snap[name] = ReadFile(entry.path().string());
        } else {
            snap[name] = "<special>";
        }
    }
    return snap;
}

Snapshot TakeSnapshotWithMetadata(const std::string& folder) {
    Snapshot snap = TakeSnapshot(folder);
    for (auto& [name, entry] : snap) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            // An entry that lstat cannot reach keeps its text without the metadata.
            continue;
        }
        // st_mode is written in decimal with the file type in it: a regular file of mode 0644
        // shows as 33188.
        entry += "\n[mode " + std::to_string(st.st_mode) + " owner " + std::to_string(st.st_uid) +
                 ":" + std::to_string(st.st_gid) + " mtime " + std::to_string(st.st_mtim.tv_sec) +
                 "." + std::to_string(st.st_mtim.tv_nsec);
        // 65536 bytes is Linux's limit for a list of attribute names, and for one value.
        std::vector<char> names(1 << 16);
        const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
        // The names stand one after another, each ended by a NUL: "user.a" takes 7 bytes, so the
        // next starts 7 further. An error or an empty list skips the loop.
        for (const char* attr = names.data(); size > 0 && attr < names.data() + size;
             attr += std::strlen(attr) + 1) {
            std::vector<char> value(1 << 16);
            const ssize_t got = ::lgetxattr(path.c_str(), attr, value.data(), value.size());
            // A value that cannot be read gives -1, which becomes length 0: the name is shown with
            // nothing after it.
            entry += std::string(" ") + attr + "=" +
                     std::string(value.data(), static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        }
        entry += "]";
    }
    return snap;
}

// Returns an empty string when the snapshots are equal, else something like "a missing, b differs,
// c unexpected".
std::string Changes(const Snapshot& want, const Snapshot& got) {
    std::string out;
    const auto add = [&](const std::string& name, const char* what) {
        out += (out.empty() ? "" : ", ") + name + " " + what;
    };
    for (const auto& [name, bytes] : want) {
        const auto it = got.find(name);
        if (it == got.end()) {
            add(name, "missing");
        } else if (it->second != bytes) {
            add(name, "differs");
        }
    }
    // Names in both maps were compared above, so only extra ones are left to find.
    for (const auto& [name, bytes] : got) {
        if (want.count(name) == 0) {
            add(name, "unexpected");
        }
    }
    return out;
}

}  // namespace br::test
