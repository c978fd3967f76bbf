// A temporary folder for tests that work on real files, removed with everything in it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace br::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view leaf) const { return path_ + "/" + std::string(leaf); }

  private:
    std::string path_;
};

// Whole-file helpers for test fixtures.
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// The names in a folder that a run gives its temporary files and hidden versions
// (".NAME.batchreplace-XXXXXX"), sorted.
std::vector<std::string> HiddenVersions(const std::string& path);
// Names in a folder, sorted.
std::string ListFolder(const std::string& path);

}  // namespace br::test
