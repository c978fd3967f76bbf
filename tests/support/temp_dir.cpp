/*
 * Gives tests a scratch folder that is removed with its TempDir object, and small helpers to
 * write, read and list files. The helpers take plain paths and share no state with TempDir.
 * Listings are sorted, because a directory iterator promises no order, and tests can then compare
 * them directly.
 */
#include "tests/support/temp_dir.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace br::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "batchreplace-test-XXXXXX");
    // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards; the folder
    // is made with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // Errors go here and are dropped, since an exception leaving a destructor would end the
    // program.
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory follows links, so links are ruled out: chmod would change the folder they
        // point to. The mode is set before increment steps into the folder.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            ::chmod(it->path().c_str(), 0700);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream bytes;
    // An empty file inserts nothing and sets failbit on bytes, but str() still returns an empty
    // string.
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat, so a symbolic link counts as existing even when its target does not.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> HiddenVersions(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        const std::string name = entry.path().filename().string();
        // The text may stand anywhere in the name. Subfolders are not searched.
        if (name.find(".batchreplace-") != std::string::npos) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ListFolder(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& name : names) {
        // Files "b" and "a" give "a b"; an empty folder gives an empty string.
        out += (out.empty() ? "" : " ") + name;
    }
    return out;
}

}  // namespace br::test
