#include "tests/support/snapshot.h"

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace br::test {

Snapshot TakeSnapshot(const std::string& folder) {
    namespace fs = std::filesystem;
    Snapshot snap;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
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
    for (const auto& [name, bytes] : got) {
        if (want.count(name) == 0) {
            add(name, "unexpected");
        }
    }
    return out;
}

}  // namespace br::test
